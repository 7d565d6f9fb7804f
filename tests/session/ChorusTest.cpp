// Finding the chorus in the session, with an analyser and a search that the
// tests control: the first call analyses and selects the best candidate,
// later calls step through them; progress, cancel, another song, failures
// and another ringtone length.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "FakeChorus.h"
#include "FakeMediaPlayer.h"
#include "SongSession.h"

namespace {

class ChorusTest : public testing::Test {
protected:
  // Declaration order matters: `player` must exist before `session` is built on it, and the spies
  // must come after `session` to attach to its signals.
  TFakeMediaPlayer player;
  TSongSession session{player};
  TFakeAnalyser analyser;
  TFakeSearch search;
  QSignalSpy shown{&session, &TSongSession::ChorusShown};
  QSignalSpy failed{&session, &TSongSession::ChorusFailed};
  QSignalSpy progress{&session, &TSongSession::ChorusProgress};

  void SetUp() override {
    // The fakes are installed before the first song opens, so every analysis and search in a test
    // goes through them.
    UseFakes(session, analyser, search);
    Open(QStringLiteral("/music/song.wav"));
  }

  // As the window opens a song: its facts, then its timeline.
  void Open(const QString& path) {
    // Open is also called mid-test to switch songs. It resets the player's length and mode each
    // time before the session analyses the new path.
    player.length = 120000;
    player.mode = TMPModes::mpStopped;
    session.Analyse(path);
    session.Timeline().SetTimelineLength(TimelineColumns(120));
  }

  void ExpectShown(int number, double startS, double lengthS) {
    ASSERT_FALSE(shown.isEmpty());
    // Argument 0 is the candidate's number, and argument 1 is the count, which is 3 for the fake
    // search. For example, a start of 62.5 s with a length of 30 s must give a fine selection of
    // 62500–92500 ms, with the cursor on the column of 62500.
    EXPECT_EQ(shown.last().at(0).toInt(), number);
    EXPECT_EQ(shown.last().at(1).toInt(), 3);
    const TTimelineModel& timeline = session.Timeline();
    const auto startMs = static_cast<std::int64_t>(startS * 1000);
    EXPECT_EQ(timeline.FineStartMs(), startMs);
    EXPECT_EQ(timeline.FineEndMs(), startMs + static_cast<std::int64_t>(lengthS * 1000));
    EXPECT_EQ(timeline.CursorCol(), ColumnOfMs(startMs));
  }

  void ExpectSelectionUntouched() {
    // The columns the selection has after Open, with no fine start and no candidates. A cancel or
    // a failure must leave these exactly as they were.
    EXPECT_EQ(session.Timeline().StartCol(), 100);
    EXPECT_EQ(session.Timeline().EndCol(), 150);
    EXPECT_EQ(session.Timeline().CursorCol(), 20);
    EXPECT_FALSE(session.Timeline().FineStartMs());
    EXPECT_TRUE(session.Timeline().CandidateStartsMs().empty());
  }
};

TEST_F(ChorusTest, TheFirstCallAnalysesAndSelectsTheBestThenEachNextInTurn) {
  session.FindChorus();
  // The analysis runs in the background, so the session reports it is still finding until
  // ChorusShown arrives.
  EXPECT_TRUE(session.FindingChorus());
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  ExpectShown(1, 62.5, 30);
  // The candidates are kept best first, and the first call selects number 1. Progress goes 0, 45,
  // 100.
  EXPECT_EQ(session.Timeline().CandidateStartsMs(),
            (std::vector<std::int64_t>{62500, 10250, 91000}));
  EXPECT_EQ(analyser.paths, std::vector<std::string>{"/music/song.wav"});
  std::vector<int> percents;
  for (const QList<QVariant>& signal : progress) percents.push_back(signal.at(0).toInt());
  EXPECT_EQ(percents, (std::vector<int>{0, 45, 100}));

  const struct {
    int number;
    double startS;
  } presses[] = {{2, 10.25}, {3, 91.0}, {1, 62.5}, {2, 10.25}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.number);
    session.FindChorus();
    ExpectShown(press.number, press.startS, 30);
  }
  EXPECT_EQ(analyser.calls, 1);
  EXPECT_EQ(search.calls, 1);
  EXPECT_TRUE(failed.isEmpty());
}

// Playing on from the candidate, as a click on the timeline would.
TEST_F(ChorusTest, WhilePlayingTheCursorMovesAndPlaybackFollows) {
  player.mode = TMPModes::mpPlaying;
  session.FindChorus();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  ExpectShown(1, 62.5, 30);
  // While playing, the session stops, sets the position and plays again, in that order. The
  // position is the logged 62400, not the candidate's 62500.
  EXPECT_EQ(player.log, (std::vector<std::string>{"Stop", "Position=62400", "Play"}));
}

// What is heard and what is saved is the candidate to the millisecond, not
// the whole seconds the columns show.
TEST_F(ChorusTest, TheCandidateIsPlayedAndCutToTheMillisecond) {
  session.FindChorus();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  // The second press selects candidate 2, starting at 10250 ms.
  session.FindChorus();  // 10.25 s
  player.log.clear();
  // The fake player completes its open at once, so the whole play sequence is logged
  // synchronously.
  player.openAsyncAtOnce = true;
  session.PlaySelected();
  // Play runs from 10250 to 10250 + 30000 = 40250 ms, and the cut uses the same start and length.
  EXPECT_EQ(player.log, (std::vector<std::string>{"Open", "TimeFormat=ms", "StartPos=10250",
                                                  "EndPos=40250", "Play"}));
  const TSongSession::TSaveCheck check =
      session.CheckSave(QDir::tempPath() + QStringLiteral("/ring.mp3"), {});
  ASSERT_FALSE(check.Refusal) << check.Refusal->toStdString();
  EXPECT_EQ(session.CutInfo().StartMs, 10250);
  EXPECT_EQ(session.CutInfo().DurationMs, 30000);
}

TEST_F(ChorusTest, NothingHappensWithoutASong) {
  TSongSession closed(player);
  // The analyser is forwarded to the fixture's fake so its call count shows that nothing ran for a
  // session that never opened a song.
  closed.Decoding().SetAnalyser([this](const std::string& path, const TAnalysisOptions& options) {
    return analyser(path, options);
  });
  QSignalSpy closedShown(&closed, &TSongSession::ChorusShown);
  closed.FindChorus();
  EXPECT_FALSE(closed.FindingChorus());
  // A short wait lets any queued work run before the count is checked.
  QTest::qWait(20);
  EXPECT_EQ(analyser.calls, 0);
  EXPECT_TRUE(closedShown.isEmpty());
}

TEST_F(ChorusTest, ACancelEndsTheAnalysisAndSelectsNothing) {
  analyser.waitForCancel = true;
  session.FindChorus();
  // Two progress signals (0 and 45) mean the analysis is running and blocked waiting for the
  // cancel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() >= 2; }, ChorusWaitMs));
  QElapsedTimer clock;
  clock.start();
  // The cancel takes effect at once: the session stops finding and reports Cancelled before the
  // worker has even returned. The worker must then see the cancel and return within the wait.
  session.CancelChorus();
  EXPECT_FALSE(session.FindingChorus());
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.first().at(0).value<TAnalysisError>(), TAnalysisError::Cancelled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return analyser.returned.load(); }, ChorusWaitMs));
  EXPECT_LT(clock.elapsed(), ChorusWaitMs);
  EXPECT_TRUE(analyser.sawCancel);
  QTest::qWait(20);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(progress.size(), 2) << "no progress after the cancel";
  ExpectSelectionUntouched();

  // Asked again, it analyses again.
  analyser.waitForCancel = false;
  // A cancelled analysis leaves nothing behind, so asking again decodes the song a second time.
  session.FindChorus();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  EXPECT_EQ(analyser.calls, 2);
  ExpectShown(1, 62.5, 30);
}

// The first song's analysis ends after the second song opened: it is
// cancelled, and what it returns all the same selects nothing.
TEST_F(ChorusTest, AnotherSongCancelsAndTheOldResultIsIgnored) {
  // `hold` keeps the analyser waiting on `release`, so the second song opens while the first
  // analysis is still running.
  analyser.hold = true;
  session.FindChorus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() >= 2; }, ChorusWaitMs));
  Open(QStringLiteral("/music/other.wav"));
  EXPECT_FALSE(session.FindingChorus());
  analyser.release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return analyser.returned.load(); }, ChorusWaitMs));
  EXPECT_TRUE(analyser.sawCancel);
  QTest::qWait(20);
  EXPECT_TRUE(shown.isEmpty());
  // The old result arrives after the switch and is dropped. No failure is reported for it either.
  EXPECT_TRUE(failed.isEmpty()) << "a new song says nothing of the old one";
  ExpectSelectionUntouched();

  session.FindChorus();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  EXPECT_EQ(analyser.paths, (std::vector<std::string>{"/music/song.wav", "/music/other.wav"}));
}

// A request made while the cancelled analysis still runs starts once it ends.
TEST_F(ChorusTest, ASearchAskedWhileACancelledOneEndsWaitsForIt) {
  analyser.waitForCancel = true;
  session.FindChorus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() >= 2; }, ChorusWaitMs));
  session.CancelChorus();
  analyser.waitForCancel = false;
  // The old analysis is still ending. The new request already counts as finding, starts once the
  // old one is done, and shows exactly once.
  session.FindChorus();
  EXPECT_TRUE(session.FindingChorus());
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(analyser.calls, 2);
}

TEST_F(ChorusTest, AFailureLeavesTheSelectionAndSaysWhy) {
  const struct {
    TAnalysisError error;
    // Errors of the song itself come from the analyser, and errors of the length come from the
    // search. The other stage is reset to succeed.
    bool inSearch;  // else in the analysis
  } cases[] = {
      {TAnalysisError::NotDecodable, false},     {TAnalysisError::TooShort, false},
      {TAnalysisError::NoBeat, false},           {TAnalysisError::NoRepetition, true},
      {TAnalysisError::ShorterThanLength, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(AnalysisErrorText(c.error));
    Open(QStringLiteral("/music/song.wav"));
    failed.clear();
    analyser.calls = 0;
    analyser.result = {HandMadeSong(), TAnalysisError::None, {}};
    search.failure = {};
    if (c.inSearch)
      search.failure = {{}, c.error, "why"};
    else
      analyser.result = {{}, c.error, "why"};
    // Two presses per case: the second must report the same failure without analysing again.
    for (int time = 0; time < 2; ++time) {
      session.FindChorus();
      ASSERT_TRUE(failed.wait(ChorusWaitMs));
      EXPECT_EQ(failed.last().at(0).value<TAnalysisError>(), c.error);
      EXPECT_EQ(failed.last().at(1).toString(), QStringLiteral("why"));
      ExpectSelectionUntouched();
    }
    EXPECT_EQ(analyser.calls, 1) << "the song's analysis, failed or not, is done once";
  }
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ChorusTest, AnotherLengthSearchesAgainWithoutDecoding) {
  // Before the chorus is asked for, a length is only remembered.
  session.SetChorusLength(25);
  QTest::qWait(20);
  EXPECT_EQ(search.calls, 0);

  session.FindChorus();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  ExpectShown(1, 62.5, 25);
  session.FindChorus();
  ExpectShown(2, 10.25, 25);

  // With a chorus shown, a new length searches the kept analysis again and selects candidate 1 at
  // the new length. The song is not decoded again.
  session.SetChorusLength(20);
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  ExpectShown(1, 62.5, 20);
  EXPECT_EQ(session.ChorusLength(), 20);
  EXPECT_EQ(analyser.calls, 1);
  EXPECT_EQ(search.Lengths(), (std::vector<double>{25, 20}));

  // A length that the song is too short for, then one it takes.
  search.failure = {{}, TAnalysisError::ShorterThanLength, "too long"};
  // A length the song cannot hold fails and clears the candidates. A later length that fits brings
  // them back.
  session.SetChorusLength(40);
  ASSERT_TRUE(failed.wait(ChorusWaitMs));
  EXPECT_TRUE(session.Timeline().CandidateStartsMs().empty());
  search.failure = {};
  shown.clear();
  session.SetChorusLength(30);
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  ExpectShown(1, 62.5, 30);
  EXPECT_EQ(analyser.calls, 1);
}

// The length changes while the song is being decoded: the candidates shown
// are those of the new length, once.
TEST_F(ChorusTest, ALengthChosenDuringTheAnalysisIsTheOneShown) {
  analyser.hold = true;
  session.FindChorus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.size() >= 2; }, ChorusWaitMs));
  // The length set during decoding is the one the single search after the release uses, so exactly
  // one 40-second selection is shown.
  session.SetChorusLength(40);
  analyser.release.set_value();
  ASSERT_TRUE(shown.wait(ChorusWaitMs));
  QTest::qWait(20);
  EXPECT_EQ(shown.size(), 1);
  ExpectShown(1, 62.5, 40);
  EXPECT_EQ(analyser.calls, 1);
  EXPECT_EQ(search.Lengths().back(), 40);
}

}  // namespace
