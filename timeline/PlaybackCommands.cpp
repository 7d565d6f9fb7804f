/*
 * Turns the window's commands into calls on the media player and the wave renderer, each first
 * checking the player's mode so it acts only where allowed. Positions cross between the two by
 * unit: the renderer gives seconds or columns, the player takes milliseconds once its time format
 * is set. Cursor moves share one helper that stops playback, moves the cursor and resumes from the
 * cursor's new time.
 */
#include "PlaybackCommands.h"

#include <QCoreApplication>
#include <algorithm>

#include "TimeText.h"
#include "WaveRender.h"

// True for exactly the four modes listed; every other mode falls to the default and is outside the
// set.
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

// The edit set is the play set plus playing, so marks and cursor moves also work during playback.
bool InEditSet(TMPModes mode) { return mode == TMPModes::mpPlaying || InPlaySet(mode); }

void PlayCommand(IMediaPlayer& player, TWaveRender& render) {
  if (!InPlaySet(player.Mode())) return;
  // The format is set before the positions so that the seconds times 1000 are read as
  // milliseconds.
  player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  player.SetStartPos(render.CursorSecond() * 1000);
  player.Play();
}

void PauseCommand(IMediaPlayer& player) {
  if (player.Mode() == TMPModes::mpPlaying) player.Stop();
}

void PlaySelectedCommand(IMediaPlayer& player, TWaveRender& render) {
  if (!InEditSet(player.Mode())) return;
  player.Open();
  player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  player.SetStartPos(render.StartSecond() * 1000);
  player.SetEndPos(render.EndSecond() * 1000);
  player.Play();
}

void MarkStartCommand(IMediaPlayer& player, TWaveRender& render) {
  if (!InEditSet(player.Mode())) return;
  const std::int32_t cursor = render.CursorCol();
  // A cursor past the whole selection collapses it to the one column at the cursor, e.g. selection
  // 10..20 and cursor 25 give 25..26.
  if (render.SelectionHigh() < cursor) {
    render.SetStartCol(cursor);
    render.SetEndCol(cursor + 1);
  } else {
    render.SetStartCol(cursor);
  }
}

void MarkEndCommand(IMediaPlayer& player, TWaveRender& render) {
  if (!InEditSet(player.Mode())) return;
  const std::int32_t cursor = render.CursorCol();
  // Mirror of MarkStartCommand: a cursor before the whole selection collapses it to the column at
  // the cursor.
  if (render.SelectionLow() > cursor) {
    render.SetStartCol(cursor);
    render.SetEndCol(cursor + 1);
  } else {
    render.SetEndCol(cursor);
  }
}

void MoveLeftCommand(IMediaPlayer& player, TWaveRender& render) {
  if (InEditSet(player.Mode())) render.SetStartCol(render.SelectionLow() - ColumnsPerSecond);
}

void MoveRightCommand(IMediaPlayer& player, TWaveRender& render) {
  if (InEditSet(player.Mode())) render.SetEndCol(render.SelectionHigh() + ColumnsPerSecond);
}

// Playing on from the new cursor drops the end of an earlier Play the selection.
static void MoveCursor(IMediaPlayer& player, TWaveRender& render, std::int32_t column) {
  const bool wasPlaying = player.Mode() == TMPModes::mpPlaying;
  if (wasPlaying) player.Stop();
  render.SetCursorCol(column);
  if (wasPlaying) {
    // 64 bits: a column past 5 days is past 32-bit milliseconds times 1000.
    const std::int64_t ms = std::int64_t{render.CursorCol()} * 1000 / ColumnsPerSecond;
    // The clamp keeps the narrowing cast in range.
    player.SetPosition(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX)));
    player.Play();
  }
}

// The cursor goes one column right of the pointer.
void TimelineClickCommand(IMediaPlayer& player, TWaveRender& render, int x) {
  // Unlike CursorToCommand, this runs in any player mode.
  MoveCursor(player, render, x + 1);
}

void CursorToCommand(IMediaPlayer& player, TWaveRender& render, std::int32_t column) {
  if (InEditSet(player.Mode())) MoveCursor(player, render, column);
}

void TimerTickCommand(IMediaPlayer& player, TWaveRender& render) {
  if (player.Mode() == TMPModes::mpPlaying)
    render.SetCursorCol(player.Position() / 1000 * ColumnsPerSecond);
}

TPositionTexts PositionTexts(const IMediaPlayer& player, const TWaveRender& render) {
  const std::int32_t start = render.StartSecond(), end = render.EndSecond();
  return {
      QCoreApplication::translate("TMainForm", "起始点: ") + TimeText(start),
      QCoreApplication::translate("TMainForm", "结束点: ") + TimeText(end),
      QCoreApplication::translate("TMainForm", "时长: ") + TimeText(end - start),
      QCoreApplication::translate("TMainForm", "当前位置: ") + TimeText(player.Position() / 1000)};
}
