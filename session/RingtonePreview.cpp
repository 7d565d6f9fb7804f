/*
 * Previews a ringtone: a TCutMp3Thread encodes it, then the shared player opens it and plays it
 * Rings times before the song returns. state_ goes from Idle to Encoding, Opening and Ringing, and
 * End sends it back to Idle. Each End also bumps run_, so a late open callback from an ended
 * preview does nothing. Tick, called from outside, starts the next ring once the player has
 * stopped.
 */
#include "RingtonePreview.h"

#include <unistd.h>

#include <QDir>
#include <QPointer>

#include "MediaPlayer.h"
#include "NativePath.h"
#include "RingtoneFormats.h"
#include "workThread.h"

TRingtonePreview::TRingtonePreview(IMediaPlayer& player, QObject* parent)
    : QObject(parent), player_(player) {}

TRingtonePreview::~TRingtonePreview() { End(false); }

// The work folder is shared by every copy of the program the user runs.
QString TRingtonePreview::FileFor(const QString& workFolder, TRingtoneKind kind) {
  return QDir(workFolder)
      .filePath(QStringLiteral("preview-%1.%2").arg(::getpid()).arg(FormatOf(kind).Extension));
}

void TRingtonePreview::Start(const TCutMp3ThreadInfo& info, const QString& workFolder,
                             const QString& converter) {
  // Stop first, so song_ below records the song and not an earlier preview's file.
  Stop();
  kind_ = info.Kind;
  file_ = info.TargetFile;
  song_ = player_.FileName();
  if (player_.Mode() == TMPModes::mpPlaying) player_.Stop();
  state_ = TState::Encoding;
  job_ = std::make_unique<TCutMp3Thread>(info, workFolder, converter);
  connect(job_.get(), &TCutMp3Thread::Finished, this, &TRingtonePreview::Encoded);
  job_->start();
  emit Encoding();
}

void TRingtonePreview::Encoded(const TConversionResult& result) {
  // A late result from a job that was replaced or ended is ignored.
  if (state_ != TState::Encoding || sender() != job_.get()) return;
  // Not deleted within its own signal.
  job_.release()->deleteLater();
  if (!result.Succeeded) {
    End(false);
    emit Failed(result.FailureReason);
    return;
  }
  state_ = TState::Opening;
  player_.SetFileName(NativePath(file_).toStdString());
  player_.OpenAsync([this, alive = QPointer<TRingtonePreview>(this),
                     run = run_](std::optional<std::string> error) {
    // alive covers a deleted preview, and run one that has ended or started again since.
    if (!alive || run != run_ || state_ != TState::Opening) return;
    if (error) {
      End(true);
      emit Failed(QString::fromStdString(*error));
      return;
    }
    ring_ = 0;
    Ring();
  });
}

void TRingtonePreview::Ring() {
  ++ring_;
  state_ = TState::Ringing;
  player_.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  player_.SetStartPos(0);
  player_.Play();
  emit Ringing(kind_, ring_, Rings);
}

void TRingtonePreview::Tick() {
  // Nothing happens until a tick finds the player stopped during a ring.
  if (state_ != TState::Ringing || player_.Mode() == TMPModes::mpPlaying) return;
  if (ring_ < Rings) {
    Ring();
    return;
  }
  End(true);
  emit Ended();
}

bool TRingtonePreview::Stop() {
  if (!Active()) return false;
  End(true);
  emit Ended();
  return true;
}

void TRingtonePreview::Forget() {
  if (!Active()) return;
  End(false);
  emit Ended();
}

void TRingtonePreview::End(bool reopenSong) {
  // Read before state_ becomes Idle, which would make HoldsPlayer false.
  const bool held = HoldsPlayer();
  state_ = TState::Idle;
  ++run_;
  job_.reset();  // a job under way takes its unfinished file with it
  if (held && player_.Mode() == TMPModes::mpPlaying) player_.Stop();
  if (!file_.isEmpty()) ::unlink(NativePath(file_).constData());
  file_.clear();
  // During encoding the player still has the song, so it is reopened only after the switch to the
  // preview's file.
  if (!held || !reopenSong) return;
  player_.SetFileName(song_);
  player_.OpenAsync([alive = QPointer<TRingtonePreview>(this)](std::optional<std::string> error) {
    if (alive && error) emit alive->SongFailed(QString::fromStdString(*error));
  });
}
