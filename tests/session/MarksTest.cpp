// Marks to the millisecond and on the music: typed times, snapping to the
// song's beats (or its quiet points), and loops cut to whole bars.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <variant>

#include "ExactTimes.h"
#include "FakeChorus.h"
#include "FakeMediaPlayer.h"
#include "QStringPrinter.h"
#include "SongSession.h"
#include "TestFiles.h"

namespace {

TEST(ExactTimes, WhatMayBeTyped) {
  const struct {
    const char* text;
    std::variant<std::int64_t, TTimeInputError> expected;
  } cases[] = {
      {"1:05.250", 65250},
      {"1:05.25", 65250},
      {"1:05", 65000},
      {"0:01:05.250", 65250},
      {"1:01:05.5", 3665500},
      {"65.25", 65250},
      {"65", 65000},
      {" 0.1 ", 100},
      {"1：05．250", 65250},  // an input method's full-width colon and stop
      {"", TTimeInputError::Empty},
      {"  ", TTimeInputError::Empty},
      {"1:5", TTimeInputError::Malformed},
      {"1:65", TTimeInputError::FieldTooLarge},
      {"1:60:00", TTimeInputError::FieldTooLarge},
      {"1:2:3:4", TTimeInputError::Malformed},
      {"-5", TTimeInputError::Malformed},
      {"1.", TTimeInputError::Malformed},
      {".5", TTimeInputError::Malformed},
      {"1.2.3", TTimeInputError::Malformed},
      {"1e3", TTimeInputError::Malformed},
      {"１:05", TTimeInputError::Malformed},  // full-width digits are not read
      {"1:05.2505", TTimeInputError::TooPrecise},
      {"999999999", TTimeInputError::TooLong},
      {"9999999999999999999", TTimeInputError::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTimeInput(QString::fromUtf8(c.text)), c.expected);
  }
  for (const std::int64_t ms : {0LL, 250LL, 65250LL, 3599999LL, 3600000LL, 3665500LL}) {
    const auto back = ParseTimeInput(TimeInputText(ms));
    EXPECT_EQ(back, (std::variant<std::int64_t, TTimeInputError>(ms))) << ms;
  }
  EXPECT_EQ(TimeInputText(65250), "1:05.250");
  EXPECT_EQ(TimeInputText(3665500), "1:01:05.500");
}

TEST(ExactTimes, AnyTwoGiveTheThird) {
  using F = TTimesField;
  const struct {
    const char *start, *end, *length;
    F derived;
    TTimesError error;
    F field;  // at fault
    std::int64_t startMs, endMs;
  } cases[] = {
      {"1:05.250", "1:35.250", "", F::Length, TTimesError::None, F::Start, 65250, 95250},
      {"1:05.250", "", "30", F::End, TTimesError::None, F::Start, 65250, 95250},
      {"", "1:35.250", "30", F::Start, TTimesError::None, F::Start, 65250, 95250},
      // The derived field's text is not read, whatever it holds.
      {"1:05", "1:35", "nonsense", F::Length, TTimesError::None, F::Start, 65000, 95000},
      {"x", "1:35", "", F::Length, TTimesError::BadField, F::Start, 0, 0},
      {"1:05", "", "1:2", F::End, TTimesError::BadField, F::Length, 0, 0},
      {"1:35", "1:05", "", F::Length, TTimesError::EndNotAfterStart, F::End, 95000, 65000},
      {"1:05", "1:05", "", F::Length, TTimesError::EndNotAfterStart, F::End, 65000, 65000},
      {"", "0:10", "20", F::Start, TTimesError::EndNotAfterStart, F::Length, -10000, 10000},
      {"2:50", "3:01", "", F::Length, TTimesError::BeyondSong, F::End, 170000, 181000},
      {"2:50", "", "11", F::End, TTimesError::BeyondSong, F::Length, 170000, 181000},
      {"2:59.950", "3:00", "", F::Length, TTimesError::TooShort, F::End, 179950, 180000},
      {"0", "3:00", "", F::Length, TTimesError::None, F::Start, 0, 180000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " | " + c.end + " | " + c.length);
    const TTimesResult result = ResolveTimes({QString::fromUtf8(c.start), QString::fromUtf8(c.end),
                                              QString::fromUtf8(c.length), c.derived},
                                             180000);
    EXPECT_EQ(result.Error, c.error);
    if (c.error != TTimesError::None) {
      EXPECT_EQ(result.Field, c.field);
    }
    if (c.error != TTimesError::BadField) {
      EXPECT_EQ(result.StartMs, c.startMs);
      EXPECT_EQ(result.EndMs, c.endMs);
    }
  }
}

// A two-minute song open and stopped, whose analysis (made by hand) has a
// beat every half second and a downbeat every two.
struct SnapTest : testing::Test {
  TFakeMediaPlayer player;
  TSongSession session{player};
  TFakeAnalyser analyser;
  TFakeSearch search;

  void SetUp() override {
    player.length = 120000;
    player.mode = TMPModes::mpStopped;
    player.openAsyncAtOnce = true;
    UseFakes(session, analyser, search);
    session.Analyse(QStringLiteral("/music/song.wav"));
    session.Timeline().SetTimelineLength(TimelineColumns(120));
    session.SetSnapToBeat(true);
  }
  bool WaitForSnaps() {
    return QTest::qWaitFor([&] { return !session.Snapper().Waiting(); }, ChorusWaitMs);
  }
};

TEST_F(SnapTest, MarksMoveToTheNearestBeatOrWithShiftDownbeat) {
  const struct {
    const char* name;
    std::int32_t cursor;
    bool end, downbeat;
    std::int64_t expected;
  } cases[] = {
      {"start to a beat", 103, false, false, 20500},  // 20.6 s
      {"start to a downbeat", 103, false, true, 20000},
      {"end to a beat", 279, true, false, 56000},  // 55.8 s
      {"end to a downbeat", 279, true, true, 56000},
      {"end past the last beat", 600, true, false, 119500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.Timeline().SetStartCol(c.end ? 50 : 200);
    session.Timeline().SetEndCol(c.end ? 200 : 400);
    session.Timeline().SetCursorCol(c.cursor);
    if (c.end)
      session.MarkEnd(c.downbeat);
    else
      session.MarkStart(c.downbeat);
    ASSERT_TRUE(WaitForSnaps());
    EXPECT_EQ(c.end ? session.Timeline().CutEndMs() : session.Timeline().CutStartMs(), c.expected);
  }
  // The song was analysed once, for all of them.
  EXPECT_EQ(analyser.calls, 1);
}

TEST_F(SnapTest, TypedTimesSnapTooAndAMarkMovedMeanwhileStays) {
  QSignalSpy progress(&session, &TSongSession::BeatProgress);
  analyser.hold = true;
  session.SetMarksMs(10260, 19740);
  // Shown as typed until the beats are known.
  EXPECT_EQ(session.Timeline().CutStartMs(), 10260);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty(); }, ChorusWaitMs));
  session.NudgeEnd(10);  // the user moved it again: it is theirs now
  analyser.release.set_value();
  ASSERT_TRUE(WaitForSnaps());
  EXPECT_EQ(session.Timeline().CutStartMs(), 10500);
  EXPECT_EQ(session.Timeline().CutEndMs(), 19750);
  EXPECT_EQ(progress.last().at(0).toInt(), -1);

  // Never onto or past the other mark: both nearest beats are 20 s.
  session.SetMarksMs(19800, 20200);
  ASSERT_TRUE(WaitForSnaps());
  EXPECT_EQ(session.Timeline().CutStartMs(), 20000);
  EXPECT_EQ(session.Timeline().CutEndMs(), 20200);

  // Off: marks stay where they are set.
  session.SetSnapToBeat(false);
  session.SetMarksMs(10260, 19740);
  EXPECT_FALSE(session.Snapper().Waiting());
  EXPECT_EQ(session.Timeline().CutStartMs(), 10260);
}

// Without a beat the mark goes to the quietest point within 50 ms: here a
// gap of 20 ms in a tone, read from the real file by ffmpeg.
TEST_F(SnapTest, WithoutABeatAMarkFindsTheQuietPointNearIt) {
  QTemporaryDir dir;
  const QString song = dir.filePath("tone.wav");
  ASSERT_TRUE(MakeWithFfmpeg(
      song, {"-f", "lavfi", "-i",
             "aevalsrc=0.5*sin(2*PI*440*t)*(1-between(t\\,10.230\\,10.250)):s=44100:d=12"}));
  analyser.result = {{}, TAnalysisError::NoBeat, "no beat"};
  player.length = 12000;
  session.Analyse(song);
  session.Timeline().SetTimelineLength(TimelineColumns(12));
  session.Timeline().SetEndCol(59);
  for (const std::int32_t column : {51, 52}) {  // 10.2 s and 10.4 s: 40 and 160 ms away
    session.Timeline().SetStartCol(10);
    session.Timeline().SetCursorCol(column);
    session.MarkStart();
    ASSERT_TRUE(WaitForSnaps());
    const std::int64_t at = session.Timeline().CutStartMs();
    if (column == 51) {
      EXPECT_GE(at, 10235);
      EXPECT_LE(at, 10245);
    } else {
      // Nothing quiet within reach: somewhere within it, never further.
      EXPECT_LE(std::abs(at - 10400), 50);
    }
  }
}

// A loop's save is whole bars long: it waits for the bars, and then fits.
TEST_F(SnapTest, ALoopIsCutToWholeBars) {
  QTemporaryDir dir;
  session.SetSnapToBeat(false);
  session.PrepareSaving(dir.path());
  const QString song = QStringLiteral("/music/song.wav");
  TRingtoneOptions loop;
  loop.Loop = true;
  session.SetMarksMs(10000, 17300);  // 3.65 bars of 2 s
  const TSongSession::TSaveCheck first = session.CheckSave(dir.filePath("a.mp3"), loop);
  ASSERT_TRUE(first.Refusal.has_value());
  EXPECT_TRUE(first.Refusal->contains(QStringLiteral("小节")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return session.Decoding().Features().has_value(); }, ChorusWaitMs));
  const struct {
    const char* target;
    std::int64_t startMs, endMs;
    bool loop;
    long long durationMs;
    std::optional<long long> overLimit;
  } cases[] = {
      {"a.mp3", 10000, 17300, true, 8000, {}},
      {"a.mp3", 10000, 10200, true, 2000, {}},  // at least a bar
      {"a.mp3", 10000, 17300, false, 7300, {}},
      // An iPhone takes 40 s: as many bars as fit.
      {"a.m4r", 0, 47000, true, 40000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    session.SetMarksMs(c.startMs, c.endMs);
    TRingtoneOptions options;
    options.Loop = c.loop;
    const TSongSession::TSaveCheck check = session.CheckSave(dir.filePath(c.target), options);
    EXPECT_FALSE(check.Refusal.has_value());
    EXPECT_EQ(check.OverLimitMs, c.overLimit);
    EXPECT_EQ(session.CutInfo().DurationMs, c.durationMs);
    EXPECT_EQ(session.CutInfo().StartMs, c.startMs);
  }
}

}  // namespace
