#include "SongSession.h"

#include <algorithm>

#include "MediaPlayer.h"

TSongSession::TSongSession(IMediaPlayer& player, QObject* parent)
    : QObject(parent), player_(player) {}

void TSongSession::Play() { PlayCommand(player_, timeline_); }
void TSongSession::Pause() { PauseCommand(player_); }
void TSongSession::PlaySelected() { PlaySelectedCommand(player_, timeline_); }
void TSongSession::MarkStart() { MarkStartCommand(player_, timeline_); }
void TSongSession::MarkEnd() { MarkEndCommand(player_, timeline_); }
void TSongSession::MoveLeft() { MoveLeftCommand(player_, timeline_); }
void TSongSession::MoveRight() { MoveRightCommand(player_, timeline_); }
void TSongSession::TimelineClick(int x) { TimelineClickCommand(player_, timeline_, x); }
void TSongSession::TimerTick() { TimerTickCommand(player_, timeline_); }

void TSongSession::CursorTo(std::int32_t column) {
  column = std::clamp(column, 0, std::max(timeline_.TimelineLength(), 0));
  CursorToCommand(player_, timeline_, column);
}

TPositionTexts TSongSession::PositionTexts() const { return ::PositionTexts(player_, timeline_); }
