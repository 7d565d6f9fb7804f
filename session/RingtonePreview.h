// Hearing a ringtone before it is saved: the save's own job writes it into
// the work folder, and the player plays it as a phone rings, Rings times in a
// row; then the song is the player's file again. Nothing is written beside
// the song, and the preview's file is gone once the preview has ended.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "CutMp3ThreadInfo.h"

class IMediaPlayer;
class TCutMp3Thread;
struct TConversionResult;

class TRingtonePreview : public QObject {
  Q_OBJECT
public:
  static constexpr int Rings = 3;

  explicit TRingtonePreview(IMediaPlayer& player, QObject* parent = nullptr);
  // Ends a preview as Forget does.
  ~TRingtonePreview() override;

  // Where the preview of a ringtone of kind is written: in the work folder,
  // one name per running program.
  static QString FileFor(const QString& workFolder, TRingtoneKind kind);

  // Makes info's ringtone (its target FileFor's) with the converter that
  // workFolder's "av" links to, then rings it. The player's file, the song,
  // is stopped meanwhile and opened again after the last ring.
  void Start(const TCutMp3ThreadInfo& info, const QString& workFolder, const QString& converter);
  // The player's mode, seen by the timer's tick: a ring that has ended is
  // followed by the next one, the last by the song.
  void Tick();
  // Ends the preview and removes its file; the player gets the song back
  // when it had the preview. Whether one was running.
  bool Stop();
  // Ends the preview and removes its file without touching the player:
  // another song is about to open, or the window closes.
  void Forget();

  bool Active() const { return state_ != TState::Idle; }
  // The player holds the preview's file (opening or playing it).
  bool HoldsPlayer() const { return state_ == TState::Opening || state_ == TState::Ringing; }
  const QString& File() const { return file_; }

signals:
  void Encoding();
  // Ring number (from 1) of count is playing.
  void Ringing(TRingtoneKind kind, int number, int count);
  // After the last ring, or when stopped; the song's open is under way.
  void Ended();
  // The ringtone could not be made or opened; nothing is left of it.
  void Failed(const QString& reason);
  // The song's open after the preview failed, with the player's message.
  void SongFailed(const QString& message);

private:
  enum class TState { Idle, Encoding, Opening, Ringing };
  void Encoded(const TConversionResult& result);
  void Ring();
  // Back to idle: the job ended, the file removed, the song reopened when
  // asked and the player had the preview.
  void End(bool reopenSong);

  IMediaPlayer& player_;
  TState state_ = TState::Idle;
  std::unique_ptr<TCutMp3Thread> job_;
  TRingtoneKind kind_ = TRingtoneKind::Mp3;
  QString file_;
  std::string song_;  // the player's file when the preview began
  int ring_ = 0;
  unsigned run_ = 0;  // numbers the previews, so a late answer finds its own
};
