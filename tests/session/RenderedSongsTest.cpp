// Ringing right on songs rendered from scores, whose beats and bars are
// known: marks snapped anywhere land on the beat, and a looped ringtone is
// whole bars long with no jump where the phone starts it again.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "FakeMediaPlayer.h"
#include "SongSession.h"
#include "SongTruth.h"
#include "TestFiles.h"

namespace {

// Each wait, for analysis, snapping, features or a save, gives up after one minute.
constexpr int WaitMs = 60000;

// Returns the smallest distance from t to any of the times. An empty list gives 1e9, which fails
// every bound below.
double Nearest(const std::vector<double>& times, double t) {
  double best = 1e9;
  for (double s : times) best = std::min(best, std::abs(s - t));
  return best;
}

// One rendered song open in a session over a player that plays nothing.
struct RenderedSong : testing::Test {
  TFakeMediaPlayer player;
  TSongSession session{player};
  QTemporaryDir dir;
  TSongTruth truth;

  // Rendered by the analysis tests' fixture.
  static QString Folder() { return QStringLiteral(CHIMORA_SHORT_SONGS); }

  // Reads the score's truth file beside the MP3 and sizes the fake player from its end. It then
  // waits for SongAnalysed before sizing the timeline to the song's whole seconds.
  void Open(const char* name) {
    const QString song = Folder() + '/' + name + ".mp3";
    std::string error;
    const auto read = ReadSongTruth((Folder() + '/' + name + ".json").toStdString(), &error);
    ASSERT_TRUE(read) << error;
    truth = *read;
    player.mode = TMPModes::mpStopped;
    // truth.EndS is in seconds, while the player's length is in milliseconds.
    player.length = std::int32_t(truth.EndS * 1000);
    QSignalSpy analysed(&session, &TSongSession::SongAnalysed);
    session.Analyse(song);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analysed.isEmpty(); }, WaitMs));
    session.Timeline().SetTimelineLength(TimelineColumns(std::int64_t(truth.EndS)));
  }
  // Waits until the decoding holds analysed features, and is true only if they arrive within the
  // wait.
  bool FeaturesKnown() {
    return QTest::qWaitFor([&] { return session.Decoding().Features().has_value(); }, WaitMs);
  }
};

TEST_F(RenderedSong, MarksSetAnywhereSnapOntoTheBeat) {
  // A fixed seed keeps the twenty cursor columns the same on every run.
  std::mt19937 random(7);
  for (const char* name : {"short1", "short2", "short3", "short4"}) {
    SCOPED_TRACE(name);
    Open(name);
    session.SetSnapToBeat(true);
    int onTheBeat = 0, marks = 0;
    double worst = 0;
    for (int i = 0; i < 20; ++i) {
      const bool downbeat = i % 2 == 1;
      // Anywhere between the first and last bar, marked at the cursor.
      std::uniform_int_distribution<std::int32_t> column(
          std::int32_t(truth.Downbeats.front() * 5) + 1, std::int32_t(truth.EndS * 5) - 10);
      // The end goes to the timeline's last column, so a start marked at the cursor never lands
      // past it and cannot push the end.
      session.Timeline().SetEndCol(session.Timeline().TimelineLength());
      session.Timeline().SetCursorCol(column(random));
      // Odd passes snap to a downbeat and even passes to any beat. The snap finishes later, hence
      // the wait on the snapper.
      session.MarkStart(downbeat);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !session.Snapper().Waiting(); }, WaitMs));
      const double at = double(session.Timeline().CutStartMs()) / 1000.0;
      // On one of the analysis's beats, exactly.
      std::vector<double> found;
      // Beat times are rounded to the millisecond because the cut start is whole milliseconds, so
      // an exact snap lies within 0.5 ms.
      for (const TBeat& beat : session.Decoding().Features()->Features.Beats)
        if (!downbeat || beat.BeatInBar == 1)
          found.push_back(std::round(beat.Seconds * 1000) / 1000);
      EXPECT_LT(Nearest(found, at), 0.0005) << at;
      // And so within 70 ms of the score's.
      const double off = Nearest(downbeat ? truth.Downbeats : truth.Beats, at);
      worst = std::max(worst, off);
      // Every mark must fall within 70 ms of the score's beat; the printout reports the count and
      // the worst distance.
      onTheBeat += off <= 0.070;
      ++marks;
    }
    std::printf("%s: %d of %d marks within 70 ms of the score's beat, worst %.0f ms\n", name,
                onTheBeat, marks, worst * 1000);
    EXPECT_EQ(onTheBeat, marks);
  }
}

TEST_F(RenderedSong, ALoopIsWholeBarsWithoutAJumpAtTheSeam) {
  Open("short1");
  session.PrepareSaving(dir.path());
  TRingtoneOptions options;
  options.Loop = true;
  options.FadeOutSeconds = 2;  // a loop has no end to fade
  // The marks start on the fifth downbeat of the score and run 13.7 s. The saves below are checked
  // for a whole number of bars, not for 13.7 s.
  session.SetMarksMs(std::llround(truth.Downbeats[4] * 1000),
                     std::llround(truth.Downbeats[4] * 1000) + 13700);
  // This first check must refuse. Only after it does the test wait for the features, and the same
  // marks must then pass the checks below.
  ASSERT_TRUE(session.CheckSave(dir.filePath("wait.mp3"), options).Refusal.has_value());
  ASSERT_TRUE(FeaturesKnown());
  std::vector<double> downbeats;
  for (const TBeat& beat : session.Decoding().Features()->Features.Beats)
    if (beat.BeatInBar == 1) downbeats.push_back(beat.Seconds);
  // The mean bar length is the span from the first to the last analysed downbeat divided by the
  // number of gaps.
  const double bar = (downbeats.back() - downbeats.front()) / double(downbeats.size() - 1);

  const struct {
    const char* target;
    int rate;
    double slack;  // samples
  } formats[] = {{"loop.mp3", 44100, 44.1}, {"loop.ogg", 44100, 44.1}, {"loop.amr", 8000, 160}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.target);
    const TSongSession::TSaveCheck check = session.CheckSave(dir.filePath(f.target), options);
    ASSERT_FALSE(check.Refusal.has_value()) << check.Refusal->toStdString();
    const double bars = double(session.CutInfo().DurationMs) / 1000.0 / bar;
    // The cut's duration must be within 1 ms of a whole number of bars.
    EXPECT_NEAR(bars, std::round(bars), 0.001 / bar);
    QSignalSpy finished(&session, &TSongSession::SaveFinished);
    ASSERT_FALSE(session.StartSave(false).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, WaitMs));
    const auto result = finished.first().at(0).value<TConversionResult>();
    ASSERT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    session.EndSave();

    const std::vector<float> pcm = DecodeMono(dir.filePath(f.target));
    const double expected = std::round(bars) * bar * f.rate;
    EXPECT_NEAR(double(pcm.size()), expected, f.slack);
    // The comparison stops at the expected length even if the file decodes longer.
    const std::size_t n = std::min(pcm.size(), std::size_t(expected));
    ASSERT_GT(n, 1000u);
    float inside = 0;
    for (std::size_t i = 1; i < n; ++i) inside = std::max(inside, std::abs(pcm[i] - pcm[i - 1]));
    // The seam is the jump from the last counted sample back to the first, where playback starts
    // again. It must not exceed the largest jump between neighbouring samples inside.
    const float seam = std::abs(pcm[0] - pcm[n - 1]);
    std::printf(
        "%s: %.0f bars of %.3f s, %zu samples (%.0f expected), seam jump %.4f, largest "
        "inside %.4f\n",
        f.target, std::round(bars), bar, pcm.size(), expected, seam, inside);
    // AMR's decoder starts every file from silence: only its length is the loop's.
    if (f.rate != 8000) EXPECT_LE(seam, inside);
  }
}

}  // namespace
