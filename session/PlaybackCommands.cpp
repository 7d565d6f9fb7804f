/*
 * Turns window actions into player and timeline calls, each guarded by the player's mode.
 * InPlaySet guards starting playback, and InEditSet, which adds playing, guards the marks and the
 * cursor. Play starts at the cursor's whole second, Play Selected reopens the file and plays the
 * cut in milliseconds, and the timer tick moves the cursor with the player. PositionTexts builds
 * the four labels, to the millisecond when either mark is fine.
 */
#include "PlaybackCommands.h"

#include <QCoreApplication>
#include <algorithm>

#include "TimeText.h"

bool InPlaySet(TMPModes mode) {
  switch (mode) {
    case TMPModes::mpStopped:
    case TMPModes::mpSeeking:
    case TMPModes::mpPaused:
    case TMPModes::mpOpen:
      return true;
    default:
      return false;
  }
}

bool InEditSet(TMPModes mode) { return mode == TMPModes::mpPlaying || InPlaySet(mode); }

void PlayCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  // Playing is outside the set, so Play never restarts a playback under way.
  if (!InPlaySet(player.Mode())) return;
  player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  // CursorSecond times 1000: playback starts on the cursor's whole second.
  player.SetStartPos(timeline.CursorSecond() * 1000);
  player.Play();
}

void PauseCommand(IMediaPlayer& player) {
  if (player.Mode() == TMPModes::mpPlaying) player.Stop();
}

void PlaySelectedCommand(IMediaPlayer& player, TTimelineModel& timeline,
                         const std::function<void(const std::string&)>& failed) {
  if (!InEditSet(player.Mode())) return;
  // failed is copied into the callback, since the open completes after this call returns.
  player.OpenAsync([&player, &timeline, failed](std::optional<std::string> error) {
    if (error) {
      if (failed) failed(*error);
      return;
    }
    player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    // Fine marks (the chorus finder's) are played as they will be cut.
    player.SetStartPos(static_cast<std::int32_t>(timeline.CutStartMs()));
    player.SetEndPos(static_cast<std::int32_t>(timeline.CutEndMs()));
    player.Play();
  });
}

void MarkStartCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  if (!InEditSet(player.Mode())) return;
  const std::int32_t cursor = timeline.CursorCol();
  // A cursor past the selection makes a one-column selection at the cursor rather than an inverted
  // one: 10..20 with the cursor at 30 becomes 30..31.
  if (timeline.SelectionHigh() < cursor) {
    timeline.SetStartCol(cursor);
    timeline.SetEndCol(cursor + 1);
  } else {
    timeline.SetStartCol(cursor);
  }
}

void MarkEndCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  if (!InEditSet(player.Mode())) return;
  const std::int32_t cursor = timeline.CursorCol();
  // Likewise before the selection: 10..20 with the cursor at 4 becomes 4..5.
  if (timeline.SelectionLow() > cursor) {
    timeline.SetStartCol(cursor);
    timeline.SetEndCol(cursor + 1);
  } else {
    timeline.SetEndCol(cursor);
  }
}

void MoveLeftCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  // Only the start moves, one second's worth of columns earlier.
  if (InEditSet(player.Mode())) timeline.SetStartCol(timeline.SelectionLow() - ColumnsPerSecond);
}

void MoveRightCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  if (InEditSet(player.Mode())) timeline.SetEndCol(timeline.SelectionHigh() + ColumnsPerSecond);
}

// Playing on from the new cursor drops the end of an earlier Play the selection.
static void MoveCursor(IMediaPlayer& player, TTimelineModel& timeline, std::int32_t column) {
  const bool wasPlaying = player.Mode() == TMPModes::mpPlaying;
  // Stopped first, so the position can be set and playback restarted from the new column.
  if (wasPlaying) player.Stop();
  timeline.SetCursorCol(column);
  if (wasPlaying) {
    // 64 bits: a column past 5 days is past 32-bit milliseconds times 1000.
    const std::int64_t ms = std::int64_t{timeline.CursorCol()} * 1000 / ColumnsPerSecond;
    player.SetPosition(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX)));
    player.Play();
  }
}

// The cursor goes one column right of the pointer.
void TimelineClickCommand(IMediaPlayer& player, TTimelineModel& timeline, int x) {
  MoveCursor(player, timeline, x + 1);
}

void CursorToCommand(IMediaPlayer& player, TTimelineModel& timeline, std::int32_t column) {
  if (InEditSet(player.Mode())) MoveCursor(player, timeline, column);
}

void TimerTickCommand(IMediaPlayer& player, TTimelineModel& timeline) {
  if (player.Mode() == TMPModes::mpPlaying)
    timeline.SetCursorCol(player.Position() / 1000 * ColumnsPerSecond);
}

TPositionTexts PositionTexts(const IMediaPlayer& player, const TTimelineModel& timeline) {
  // The current position is always shown in whole seconds.
  const QString current =
      QCoreApplication::translate("TMainForm", "当前位置: ") + TimeText(player.Position() / 1000);
  // A mark finer than a column (a chorus candidate's, a nudged one) shows
  // the selection to the millisecond; whole columns keep their seconds.
  if (timeline.FineStartMs() || timeline.FineEndMs()) {
    const std::int64_t start = timeline.CutStartMs(), end = timeline.CutEndMs();
    return {QCoreApplication::translate("TMainForm", "起始点: ") + MillisecondTimeText(start),
            QCoreApplication::translate("TMainForm", "结束点: ") + MillisecondTimeText(end),
            QCoreApplication::translate("TMainForm", "时长: ") + MillisecondTimeText(end - start),
            current};
  }
  // Whole-column marks: start, end and length in seconds.
  const std::int32_t start = timeline.StartSecond(), end = timeline.EndSecond();
  return {QCoreApplication::translate("TMainForm", "起始点: ") + TimeText(start),
          QCoreApplication::translate("TMainForm", "结束点: ") + TimeText(end),
          QCoreApplication::translate("TMainForm", "时长: ") + TimeText(end - start), current};
}
