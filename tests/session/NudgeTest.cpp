// Nudging the marks to the millisecond in the session: both marks, both
// steps, the song's ends and the other mark as bounds, the cursor after the
// mark, and the selection played and cut where the marks went.
#include <gtest/gtest.h>

#include <QDir>
#include <optional>
#include <string>
#include <vector>

#include "FakeMediaPlayer.h"
#include "SongSession.h"

namespace {

struct NudgeTest : testing::Test {
  TFakeMediaPlayer player;
  TSongSession session{player};

  // A minute's song, open and stopped; the marks at 20 s and 30 s, the
  // cursor at 4 s.
  void SetUp() override {
    // 60000 ms matches TimelineColumns(60). SetUp never places the marks or cursor, so their
    // columns 100, 150 and 20 (20 s, 30 s and 4 s at 200 ms a column) are the session's own
    // starting values.
    player.length = 60000;
    player.mode = TMPModes::mpStopped;
    player.openAsyncAtOnce = true;
    session.Analyse(QStringLiteral("/music/song.wav"));
    session.Timeline().SetTimelineLength(TimelineColumns(60));
  }
};

TEST_F(NudgeTest, AMarkMovesByTheStepWithinItsBoundsAndTheCursorFollows) {
  enum TMark { Start, End };
  struct Case {
    const char* name;
    std::optional<std::int64_t> startMs, endMs;  // fine marks before; else 20 s and 30 s
    std::int32_t lengthMs;
    TMark mark;
    std::int64_t delta;
    std::int64_t cutStart, cutEnd;
    // The expected cursor column is the column holding the nudged mark's millisecond, rounded
    // down, so 19990 ms gives 99. It stays 20 when the mark did not move, and it is 50, the 10000
    // ms song's end, when the song ends before the start.
    std::int32_t cursor;
    bool fine;  // the nudged mark carries a finer time afterwards
  };
  // The start is held to 0 and to one millisecond before the end. The end is held to the song's
  // length and to one millisecond after the start, and the start bound wins when the song ends
  // before it (length 10000, end held at 20001). A step on leaves an end that is already past the
  // song's end where it was.
  const Case cases[] = {
      {"start on 10 ms", {}, {}, 60000, Start, 10, 20010, 30000, 100, true},
      {"start back 10 ms", {}, {}, 60000, Start, -10, 19990, 30000, 99, true},
      {"start on 100 ms", {}, {}, 60000, Start, 100, 20100, 30000, 100, true},
      {"start back 100 ms", {}, {}, 60000, Start, -100, 19900, 30000, 99, true},
      {"end on 10 ms", {}, {}, 60000, End, 10, 20000, 30010, 150, true},
      {"end back 10 ms", {}, {}, 60000, End, -10, 20000, 29990, 149, true},
      {"end on 100 ms", {}, {}, 60000, End, 100, 20000, 30100, 150, true},
      {"end back 100 ms", {}, {}, 60000, End, -100, 20000, 29900, 149, true},
      {"a fine start moves from its millisecond", 65250, 95500, 120000, Start, -10, 65240, 95500,
       326, true},
      {"start stops at 0", 50, {}, 60000, Start, -100, 0, 30000, 0, true},
      {"start at 0 stays", 0, {}, 60000, Start, -10, 0, 30000, 20, true},
      {"end stops at the song's end", {}, 59950, 60000, End, 100, 20000, 60000, 300, true},
      {"end at the song's end stays", {}, 60000, 60000, End, 10, 20000, 60000, 20, true},
      {"start stops short of the end", 29995, {}, 60000, Start, 100, 29999, 30000, 149, true},
      {"start just short of the end stays", 29999, {}, 60000, Start, 10, 29999, 30000, 20, true},
      {"end stops short of the start", {}, 20005, 60000, End, -100, 20000, 20001, 100, true},
      {"end past a short song comes back to its end",
       {},
       {},
       25000,
       End,
       -10,
       20000,
       25000,
       125,
       true},
      {"end past a short song is not pulled in by a step on",
       {},
       {},
       25000,
       End,
       10,
       20000,
       30000,
       20,
       false},
      {"a song shorter than the start: the end stays after the start",
       {},
       {},
       10000,
       End,
       -10,
       20000,
       20001,
       50,
       true},
  };
  // Each case builds its own player and session, so every case starts from the default marks and
  // cursor. No song is analysed; the stopped mode alone lets the nudges act.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeMediaPlayer songPlayer;
    songPlayer.length = c.lengthMs;
    songPlayer.mode = TMPModes::mpStopped;
    TSongSession song(songPlayer);
    TTimelineModel& timeline = song.Timeline();
    // The timeline is sized to the song's whole seconds, so a 25000 ms song gets
    // TimelineColumns(25), shorter than the 30 s end mark.
    timeline.SetTimelineLength(TimelineColumns(c.lengthMs / 1000));
    if (c.startMs) timeline.SetStartMs(*c.startMs);
    if (c.endMs) timeline.SetEndMs(*c.endMs);
    if (c.mark == Start)
      song.NudgeStart(c.delta);
    else
      song.NudgeEnd(c.delta);
    EXPECT_EQ(timeline.CutStartMs(), c.cutStart);
    EXPECT_EQ(timeline.CutEndMs(), c.cutEnd);
    EXPECT_EQ(timeline.CursorCol(), c.cursor);
    // A mark left on its column reports no fine time; the one case expecting false is the refused
    // step on.
    EXPECT_EQ((c.mark == Start ? timeline.FineStartMs() : timeline.FineEndMs()).has_value(),
              c.fine);
    // A nudge while stopped issues no play, so the mode is unchanged.
    EXPECT_EQ(song.Player().Mode(), TMPModes::mpStopped);
  }
}

// In mpNotReady neither nudge changes a column or leaves a fine time.
TEST_F(NudgeTest, NothingMovesWithoutASong) {
  player.mode = TMPModes::mpNotReady;
  session.NudgeStart(10);
  session.NudgeEnd(-100);
  const TTimelineModel& timeline = session.Timeline();
  EXPECT_EQ(timeline.StartCol(), 100);
  EXPECT_EQ(timeline.EndCol(), 150);
  EXPECT_EQ(timeline.CursorCol(), 20);
  EXPECT_FALSE(timeline.FineStartMs());
  EXPECT_FALSE(timeline.FineEndMs());
}

TEST_F(NudgeTest, TheNudgedSelectionIsPlayedAndCutToTheMillisecond) {
  // The start goes to 19900 and the end to 30010. The played range and the cut both use these
  // exact milliseconds, giving a duration of 30010 − 19900 = 10110.
  session.NudgeStart(-100);
  session.NudgeEnd(10);
  session.PlaySelected();
  EXPECT_EQ(player.log, (std::vector<std::string>{"Open", "TimeFormat=ms", "StartPos=19900",
                                                  "EndPos=30010", "Play"}));
  const TSongSession::TSaveCheck check =
      session.CheckSave(QDir::tempPath() + QStringLiteral("/ring.mp3"), {});
  // The streamed message is built only when the assertion fails, so Refusal is dereferenced only
  // when it holds a value.
  ASSERT_FALSE(check.Refusal) << check.Refusal->toStdString();
  EXPECT_EQ(session.CutInfo().StartMs, 19900);
  EXPECT_EQ(session.CutInfo().DurationMs, 10110);
}

// Playing on from the cursor, as a click there would.
TEST_F(NudgeTest, WhilePlayingTheCursorFollowsAndPlaysOnFromThere) {
  // While playing, the nudge seeks. 19990 ms puts the cursor in column 99, and play resumes from
  // that column's start, 99 × 200 = 19800, not from the mark's millisecond.
  player.mode = TMPModes::mpPlaying;
  session.NudgeStart(-10);
  EXPECT_EQ(session.Timeline().CursorCol(), 99);
  EXPECT_EQ(player.log, (std::vector<std::string>{"Stop", "Position=19800", "Play"}));
}

// The marks' own commands set whole columns: the texts are the seconds again.
TEST_F(NudgeTest, TheMarkCommandsReturnToWholeColumnsAndTheirTexts) {
  // Each command must drop the fine time of the mark it sets and keep the other mark's.
  const struct {
    const char* name;
    void (TSongSession::*command)();
    bool startFine, endFine;
  } cases[] = {
      {"mark start", &TSongSession::MarkStart, false, true},
      {"mark end", &TSongSession::MarkEnd, true, false},
      {"widen left", &TSongSession::MoveLeft, false, true},
      {"widen right", &TSongSession::MoveRight, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeMediaPlayer songPlayer;
    songPlayer.length = 60000;
    songPlayer.mode = TMPModes::mpStopped;
    TSongSession song(songPlayer);
    // Both marks become fine first (start 20010, end 29990). Cursor 120 lies inside the selection,
    // so each command moves only its own mark.
    song.NudgeStart(10);
    song.NudgeEnd(-10);
    song.Timeline().SetCursorCol(120);
    (song.*c.command)();
    EXPECT_EQ(song.Timeline().FineStartMs().has_value(), c.startFine);
    EXPECT_EQ(song.Timeline().FineEndMs().has_value(), c.endFine);
  }
  // On the fixture's opened session, cursor 105 is 21 s and 145 is 29 s. Both marks return to
  // whole columns and the texts lose their milliseconds, with a length of 29 − 21 = 8 s.
  session.NudgeStart(10);
  session.NudgeEnd(-10);
  session.Timeline().SetCursorCol(105);
  session.MarkStart();
  session.Timeline().SetCursorCol(145);
  session.MarkEnd();
  const TPositionTexts texts = session.PositionTexts();
  EXPECT_EQ(texts.BeginPos, QStringLiteral("起始点: 00:00:21"));
  EXPECT_EQ(texts.EndPos, QStringLiteral("结束点: 00:00:29"));
  EXPECT_EQ(texts.SelectedLength, QStringLiteral("时长: 00:00:08"));
}

}  // namespace
