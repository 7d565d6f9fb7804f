/*
 * Tests the playback commands and position texts against a fake player that logs every call, on a
 * timeline of 200 ms columns, five to a second. Each case builds a fresh TFixture from a TState,
 * runs one command through ExpectCases, and compares the player's log and the three columns with a
 * TOutcome. Play and timer ticks work in whole seconds of the cursor, while clicks and seeks use a
 * column's exact 200 ms. Most commands do nothing outside the modes InPlaySet or InEditSet accept,
 * though a click still moves the cursor. A failed reopen leaves every later command without
 * effect.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeMediaPlayer.h"
#include "PlaybackCommands.h"
#include "TimeText.h"

namespace {

using enum TMPModes;
using TLog = std::vector<std::string>;

// The starting state holds the mode, the three timeline columns and the player's position in ms,
// which is 0 unless given.
struct TState {
  TMPModes mode;
  int start, end, cursor;
  int position = 0;
};

// The expected result is the exact, ordered log of player calls and the three columns afterwards.
struct TOutcome {
  TLog told;
  int start, end, cursor;
};

struct Case {
  const char* name;
  TState in;
  TOutcome out;
};

struct TFixture {
  explicit TFixture(const TState& in) {
    player.openAsyncAtOnce = true;
    player.mode = in.mode;
    player.position = in.position;
    render.SetStartCol(in.start);
    render.SetEndCol(in.end);
    render.SetCursorCol(in.cursor);
  }
  TFakeMediaPlayer player;
  TTimelineModel render;
};

// Every case gets a new fixture, so no log or column carries over between cases, and the case's
// name labels any failure.
void ExpectCases(const std::function<void(IMediaPlayer&, TTimelineModel&)>& command,
                 const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    TFixture f(c.in);
    command(f.player, f.render);
    EXPECT_EQ(f.player.log, c.out.told) << c.name;
    EXPECT_EQ(f.render.StartCol(), c.out.start) << c.name;
    EXPECT_EQ(f.render.EndCol(), c.out.end) << c.name;
    EXPECT_EQ(f.render.CursorCol(), c.out.cursor) << c.name;
  }
}

// Play from cursor column 20 starts at 20 / 5 = 4 s, so 4000 ms, with no Open. The selection play
// reopens the file and sets both ends.
const TLog PlayAt4s = {"TimeFormat=ms", "StartPos=4000", "Play"};
const TLog PlayInitialSelection = {"Open", "TimeFormat=ms", "StartPos=20000", "EndPos=30000",
                                   "Play"};

// 360000000 ms is 100 hours: hours are not wrapped at 24 and grow past two digits.
TEST(TimeText, MillisecondsAfterTheSeconds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00:00:00.000"},       {65250, "00:01:05.250"},      {999, "00:00:00.999"},
      {3725001, "01:02:05.001"}, {360000000, "100:00:00.000"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(MillisecondTimeText(ms).toStdString(), text) << ms;
}

// The labels' time form, with C's truncating division for what lies left of 0.
TEST(TimeText, HoursMinutesSeconds) {
  // -61 s truncates to -1 minute and -1 second, and each part is printed with its own sign.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "00:00:00"},     {59, "00:00:59"},      {61, "00:01:01"},  {3725, "01:02:05"},
      {86399, "23:59:59"}, {360000, "100:00:00"}, {-1, "00:00:-01"}, {-61, "00:-01:-01"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(TimeText(seconds).toStdString(), text) << seconds;
}

// InEditSet is InPlaySet plus mpPlaying; neither accepts mpNotReady or mpRecording.
TEST(PlaybackCommands, ModeSets) {
  struct Row {
    TMPModes mode;
    bool play, edit;
  };
  const Row rows[] = {{mpNotReady, false, false}, {mpStopped, true, true},
                      {mpPlaying, false, true},   {mpRecording, false, false},
                      {mpSeeking, true, true},    {mpPaused, true, true},
                      {mpOpen, true, true}};
  for (const Row& r : rows) {
    EXPECT_EQ(InPlaySet(r.mode), r.play) << static_cast<int>(r.mode);
    EXPECT_EQ(InEditSet(r.mode), r.edit) << static_cast<int>(r.mode);
  }
}

// Play starts at the whole second of the cursor. Column 24 is 4.8 s yet starts at 4000, and column
// -5 gives -1000. Play does nothing while already playing.
TEST(PlaybackCommands, Play) {
  ExpectCases(
      PlayCommand,
      {{"first play starts at second 4", {mpStopped, 100, 150, 20}, {PlayAt4s, 100, 150, 20}},
       {"from the start of the cursor's second",
        {mpPaused, 100, 150, 24},
        {PlayAt4s, 100, 150, 24}},
       {"open", {mpOpen, 100, 150, 25}, {{"TimeFormat=ms", "StartPos=5000", "Play"}, 100, 150, 25}},
       {"seeking", {mpSeeking, 100, 150, 20}, {PlayAt4s, 100, 150, 20}},
       {"cursor left of column 0",
        {mpStopped, 100, 150, -5},
        {{"TimeFormat=ms", "StartPos=-1000", "Play"}, 100, 150, -5}},
       {"while playing", {mpPlaying, 100, 150, 20}, {{}, 100, 150, 20}},
       {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 20}},
       {"recording", {mpRecording, 100, 150, 20}, {{}, 100, 150, 20}}});
}

TEST(PlaybackCommands, Pause) {
  ExpectCases([](IMediaPlayer& p, TTimelineModel&) { PauseCommand(p); },
              {{"playing", {mpPlaying, 100, 150, 20}, {{"Stop"}, 100, 150, 20}},
               {"stopped", {mpStopped, 100, 150, 20}, {{}, 100, 150, 20}},
               {"paused", {mpPaused, 100, 150, 20}, {{}, 100, 150, 20}},
               {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 20}}});
}

// Both ends become whole seconds, so columns 104 and 154 still give 20000 and 30000, and the
// one-column selection 152–153 plays 30000 to 30000. The command reopens and restarts even while
// playing.
TEST(PlaybackCommands, PlaySelectedPlaysWhatASaveCuts) {
  ExpectCases(
      [](IMediaPlayer& p, TTimelineModel& t) { PlaySelectedCommand(p, t); },
      {{"initial selection", {mpStopped, 100, 150, 20}, {PlayInitialSelection, 100, 150, 20}},
       {"while playing: restarts with the selection",
        {mpPlaying, 100, 150, 20},
        {PlayInitialSelection, 100, 150, 20}},
       {"paused", {mpPaused, 100, 150, 20}, {PlayInitialSelection, 100, 150, 20}},
       {"whole seconds of both ends", {mpOpen, 104, 154, 20}, {PlayInitialSelection, 104, 154, 20}},
       {"one column",
        {mpStopped, 152, 153, 152},
        {{"Open", "TimeFormat=ms", "StartPos=30000", "EndPos=30000", "Play"}, 152, 153, 152}},
       {"start left of column 0",
        {mpStopped, -5, 150, 20},
        {{"Open", "TimeFormat=ms", "StartPos=-1000", "EndPos=30000", "Play"}, -5, 150, 20}},
       {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 20}},
       {"recording", {mpRecording, 100, 150, 20}, {{}, 100, 150, 20}}});
}

// The start takes the cursor. Only a cursor past the end pushes the end to cursor + 1 (152 gives
// 152–153), while a cursor on the end leaves 150–150. No player call is ever made.
TEST(PlaybackCommands, MarkStart) {
  ExpectCases(MarkStartCommand,
              {{"cursor right of the selection", {mpStopped, 100, 150, 152}, {{}, 152, 153, 152}},
               {"cursor inside", {mpStopped, 100, 150, 120}, {{}, 120, 150, 120}},
               {"cursor left", {mpPaused, 100, 150, 50}, {{}, 50, 150, 50}},
               {"cursor on the end", {mpOpen, 100, 150, 150}, {{}, 150, 150, 150}},
               {"while playing", {mpPlaying, 100, 150, 120}, {{}, 120, 150, 120}},
               {"no file open", {mpNotReady, 100, 150, 120}, {{}, 100, 150, 120}},
               {"recording", {mpRecording, 100, 150, 120}, {{}, 100, 150, 120}}});
}

// When the cursor is before the start, both marks move: the start to the cursor and the end to
// cursor + 1, so 50 gives 50–51. A cursor on the start leaves 100–100.
TEST(PlaybackCommands, MarkEnd) {
  ExpectCases(MarkEndCommand,
              {{"cursor left of the selection", {mpStopped, 100, 150, 50}, {{}, 50, 51, 50}},
               {"cursor inside", {mpStopped, 100, 150, 120}, {{}, 100, 120, 120}},
               {"cursor right", {mpPlaying, 100, 150, 200}, {{}, 100, 200, 200}},
               {"cursor on the start", {mpSeeking, 100, 150, 100}, {{}, 100, 100, 100}},
               {"no file open", {mpNotReady, 100, 150, 50}, {{}, 100, 150, 50}}});
}

// A widen moves its mark five columns, one second, with no clamp at column 0 (2 gives -3).
TEST(PlaybackCommands, ExtendLeftAndRight) {
  ExpectCases(MoveLeftCommand,
              {{"one second earlier", {mpStopped, 100, 150, 20}, {{}, 95, 150, 20}},
               {"while playing", {mpPlaying, 100, 150, 20}, {{}, 95, 150, 20}},
               {"past column 0", {mpStopped, 2, 150, 20}, {{}, -3, 150, 20}},
               {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 20}}});
  ExpectCases(MoveRightCommand,
              {{"one second later", {mpStopped, 100, 150, 20}, {{}, 100, 155, 20}},
               {"paused", {mpPaused, 100, 150, 20}, {{}, 100, 155, 20}},
               {"recording", {mpRecording, 100, 150, 20}, {{}, 100, 150, 20}}});
}

// A click at pixel x puts the cursor at x + 1, even with no file open. Only while playing does it
// seek, to cursor × 200 ms, so x = 101 gives column 102 and 20400.
TEST(PlaybackCommands, TimelineClick) {
  struct ClickCase {
    int x;
    Case c;
  };
  // The last case's 2147483000 ms is LongestTimelineColumns × 200; the same column times 1000
  // would not fit in 32 bits.
  const ClickCase cases[] = {
      {0, {"stopped: right of the pointer", {mpStopped, 100, 150, 20}, {{}, 100, 150, 1}}},
      {99,
       {"playing: seeks there",
        {mpPlaying, 100, 150, 20},
        {{"Stop", "Position=20000", "Play"}, 100, 150, 100}}},
      {101,
       {"playing: to 200 ms",
        {mpPlaying, 100, 150, 20},
        {{"Stop", "Position=20400", "Play"}, 100, 150, 102}}},
      {-3,
       {"released left of the image",
        {mpPlaying, 100, 150, 20},
        {{"Stop", "Position=-400", "Play"}, 100, 150, -2}}},
      {275, {"last pixel column", {mpPaused, 100, 150, 20}, {{}, 100, 150, 276}}},
      {LongestTimelineColumns - 1,
       {"playing: the longest timeline's end, past 32-bit milliseconds times 1000",
        {mpPlaying, 100, 150, 20},
        {{"Stop", "Position=2147483000", "Play"}, 100, 150, LongestTimelineColumns}}},
      {10, {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 11}}},
  };
  for (const ClickCase& click : cases)
    ExpectCases([&](IMediaPlayer& p, TTimelineModel& r) { TimelineClickCommand(p, r, click.x); },
                {click.c});
}

// Unlike a click, CursorTo changes nothing outside InEditSet. While playing it seeks to column 25,
// which is 5000 ms.
TEST(PlaybackCommands, CursorTo) {
  auto to = [](std::int32_t column) {
    return [column](IMediaPlayer& p, TTimelineModel& r) { CursorToCommand(p, r, column); };
  };
  ExpectCases(to(25), {{"stopped", {mpStopped, 100, 150, 20}, {{}, 100, 150, 25}},
                       {"playing: seeks there",
                        {mpPlaying, 100, 150, 20},
                        {{"Stop", "Position=5000", "Play"}, 100, 150, 25}},
                       {"no file open", {mpNotReady, 100, 150, 20}, {{}, 100, 150, 20}},
                       {"recording", {mpRecording, 100, 150, 20}, {{}, 100, 150, 20}}});
}

// While playing, the cursor follows the position's whole seconds: 4999 ms gives column 20 and 5000
// gives 25.
TEST(PlaybackCommands, TimerTick) {
  ExpectCases(
      TimerTickCommand,
      {{"whole seconds of the position", {mpPlaying, 100, 150, 0, 4999}, {{}, 100, 150, 20}},
       {"next second", {mpPlaying, 100, 150, 0, 5000}, {{}, 100, 150, 25}},
       {"stopped", {mpStopped, 100, 150, 20, 9000}, {{}, 100, 150, 20}},
       {"paused", {mpPaused, 100, 150, 20, 9000}, {{}, 100, 150, 20}}});
}

// The tick at 7300 ms sets the cursor to column 35 (7 s). Play then goes by the cursor, not by the
// player's 7900 ms position, so it starts at 7000.
TEST(PlaybackCommands, PauseThenPlayRestartsAtTheCursorsSecond) {
  TFixture f({mpPlaying, 100, 150, 20, 7300});
  TimerTickCommand(f.player, f.render);
  f.player.position = 7900;
  PauseCommand(f.player);
  PlayCommand(f.player, f.render);
  EXPECT_EQ(f.player.log, (TLog{"Stop", "TimeFormat=ms", "StartPos=7000", "Play"}));
  EXPECT_EQ(f.render.CursorCol(), 35);
}

TEST(PlaybackCommands, FailedReopenLeavesEveryCommandWithoutEffect) {
  TFixture f({mpPlaying, 100, 150, 20});
  f.player.openError = "Resource not found.";
  std::vector<std::string> failures;
  // The failure callback receives the player's open error text unchanged.
  PlaySelectedCommand(f.player, f.render,
                      [&](const std::string& message) { failures.push_back(message); });
  EXPECT_EQ(failures, std::vector<std::string>{"Resource not found."});
  // After the failed Open, the play, edit and tick commands alike leave the log at that single
  // Open and the columns as they were.
  PlayCommand(f.player, f.render);
  PlaySelectedCommand(f.player, f.render);
  MarkStartCommand(f.player, f.render);
  MoveRightCommand(f.player, f.render);
  TimerTickCommand(f.player, f.render);
  EXPECT_EQ(f.player.log, TLog{"Open"});
  EXPECT_EQ(f.render.StartCol(), 100);
  EXPECT_EQ(f.render.EndCol(), 150);
  EXPECT_EQ(f.render.CursorCol(), 20);
}

// The length is the end's seconds minus the start's seconds. Columns 152–153 both fall in second
// 30 and give 00:00:00, and start -5 (-1 s) gives 31. The current position is truncated to whole
// seconds.
TEST(PlaybackCommands, PositionTexts) {
  struct Row {
    TState in;
    QString begin, end, length, current;
  };
  const Row rows[] = {
      {{mpNotReady, 100, 150, 20},
       "起始点: 00:00:20",
       "结束点: 00:00:30",
       "时长: 00:00:10",
       "当前位置: 00:00:00"},
      {{mpStopped, 152, 153, 152},
       "起始点: 00:00:30",
       "结束点: 00:00:30",
       "时长: 00:00:00",
       "当前位置: 00:00:00"},
      {{mpPlaying, 100, 150, 20, 3'725'999},
       "起始点: 00:00:20",
       "结束点: 00:00:30",
       "时长: 00:00:10",
       "当前位置: 01:02:05"},
      {{mpStopped, -5, 150, 20},
       "起始点: 00:00:-01",
       "结束点: 00:00:30",
       "时长: 00:00:31",
       "当前位置: 00:00:00"},
  };
  for (const Row& r : rows) {
    TFixture f(r.in);
    const TPositionTexts texts = PositionTexts(f.player, f.render);
    EXPECT_EQ(texts.BeginPos, r.begin);
    EXPECT_EQ(texts.EndPos, r.end);
    EXPECT_EQ(texts.SelectedLength, r.length);
    EXPECT_EQ(texts.CurrentPos, r.current);
  }
}

// Either mark finer than a column shows the whole selection to the
// millisecond; whole columns set again bring back the seconds.
TEST(PlaybackCommands, PositionTextsOfFineMarks) {
  struct Row {
    const char* name;
    std::optional<std::int64_t> startMs, endMs;  // else columns 100 and 150
    QString begin, end, length;
  };
  // Once either mark is fine, both are shown to the millisecond, and a column mark is shown at its
  // column's start (150 gives 30.000).
  const Row rows[] = {
      {"both fine", 65250, 95500, "起始点: 00:01:05.250", "结束点: 00:01:35.500",
       "时长: 00:00:30.250"},
      {"start fine",
       20010,
       {},
       "起始点: 00:00:20.010",
       "结束点: 00:00:30.000",
       "时长: 00:00:09.990"},
      {"end fine", {}, 29990, "起始点: 00:00:20.000", "结束点: 00:00:29.990", "时长: 00:00:09.990"},
      {"past an hour", 3725999, 3756000, "起始点: 01:02:05.999", "结束点: 01:02:36.000",
       "时长: 00:00:30.001"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The position of 4500 ms stays in whole seconds in CurrentPos, whatever the marks are.
    TFixture f({mpStopped, 100, 150, 20, 4500});
    if (r.startMs) f.render.SetStartMs(*r.startMs);
    if (r.endMs) f.render.SetEndMs(*r.endMs);
    TPositionTexts texts = PositionTexts(f.player, f.render);
    EXPECT_EQ(texts.BeginPos, r.begin);
    EXPECT_EQ(texts.EndPos, r.end);
    EXPECT_EQ(texts.SelectedLength, r.length);
    EXPECT_EQ(texts.CurrentPos, "当前位置: 00:00:04");
    // Setting each mark back to its own column drops its fine time, and with it every millisecond
    // in the texts.
    f.render.SetStartCol(f.render.StartCol());
    f.render.SetEndCol(f.render.EndCol());
    texts = PositionTexts(f.player, f.render);
    EXPECT_FALSE(texts.BeginPos.contains('.'));
    EXPECT_FALSE(texts.EndPos.contains('.'));
    EXPECT_FALSE(texts.SelectedLength.contains('.'));
  }
}

// 100 − 21 × 5 = -5, which is one second left of 0.
TEST(PlaybackCommands, TwentyOneExtensionsLeftShowMinusOne) {
  TFixture f({mpStopped, 100, 150, 20});
  for (int i = 0; i < 21; ++i) MoveLeftCommand(f.player, f.render);
  EXPECT_EQ(f.render.StartCol(), -5);
  EXPECT_EQ(PositionTexts(f.player, f.render).BeginPos, "起始点: 00:00:-01");
}

}  // namespace
