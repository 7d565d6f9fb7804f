// The playback and selection commands behind the window's buttons, the
// timeline click, the one-second timer and the idle refresh of the labels.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "MediaPlayer.h"
#include "TimelineModel.h"

// Every mode but not ready, playing and recording.
bool InPlaySet(TMPModes mode);
// Every mode but not ready and recording.
bool InEditSet(TMPModes mode);

// Plays from the start of the cursor's second to the end of the file.
void PlayCommand(IMediaPlayer& player, TTimelineModel& timeline);
void PauseCommand(IMediaPlayer& player);
// Reopens the file and, once the player has it, plays CutStartMs to
// CutEndMs, the stretch a save cuts; a failed open is told to failed, with
// the player's message. player and timeline must outlive the open.
void PlaySelectedCommand(IMediaPlayer& player, TTimelineModel& timeline,
                         const std::function<void(const std::string&)>& failed = {});
void MarkStartCommand(IMediaPlayer& player, TTimelineModel& timeline);
void MarkEndCommand(IMediaPlayer& player, TTimelineModel& timeline);
// Widen the selection by one second; nothing bounds them.
void MoveLeftCommand(IMediaPlayer& player, TTimelineModel& timeline);
void MoveRightCommand(IMediaPlayer& player, TTimelineModel& timeline);
// A mouse button released over the timeline at pixel column x.
void TimelineClickCommand(IMediaPlayer& player, TTimelineModel& timeline, int x);
// The cursor to column, as a timeline click puts it there, but only while a
// file is open (the edit set), like the marks.
void CursorToCommand(IMediaPlayer& player, TTimelineModel& timeline, std::int32_t column);
void TimerTickCommand(IMediaPlayer& player, TTimelineModel& timeline);

struct TPositionTexts {
  QString BeginPos, EndPos, SelectedLength, CurrentPos;
};
TPositionTexts PositionTexts(const IMediaPlayer& player, const TTimelineModel& timeline);
