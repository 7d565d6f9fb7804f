#include "SongSession.h"

#include <sys/stat.h>

#include <algorithm>

#include "ConverterDeploy.h"
#include "MediaPlayer.h"
#include "NativePath.h"
#include "RingtoneFormats.h"
#include "SaveRequest.h"
#include "TempTarget.h"
#include "WorkFolder.h"

TSongSession::TSongSession(IMediaPlayer& player, QObject* parent)
    : QObject(parent), player_(player) {
  connect(&analysis_, &TSongAnalysis::ErrorAsked, this, &TSongSession::AnalysisQuestion);
  connect(&analysis_, &TSongAnalysis::Finished, this, [this](const TSongFacts& facts) {
    analysing_ = false;
    songPath_ = analysedPath_;
    emit SongAnalysed(analysedPath_, facts, true);
  });
}

void TSongSession::Analyse(const QString& path) {
  analysedPath_ = path;
  const QString name = path.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : name.mid(dot);
  // A song named .mp3 may hold other audio (a WAV, an M4A), where the frame
  // search finds false frames; the player has looked at the content.
  const std::string mediaType = player_.MediaType();
  if (extension == QLatin1String(".mp3") && (mediaType.empty() || IsMpegAudioType(mediaType))) {
    analysing_ = true;
    analysis_.Start(path);
    return;
  }
  analysis_.Cancel();
  analysing_ = false;
  TSongFacts facts;
  facts.Seconds = player_.Length() / 1000;
  songPath_ = path;
  emit SongAnalysed(path, facts, false);
}

void TSongSession::PrepareSaving(const QString& tempDir) {
  workFolder_ = ChooseWorkFolder(tempDir).Folder;
  PrepareConverter(workFolder_, converter_);
  TTempTarget::RemoveInterrupted();
}

TSongSession::TSaveCheck TSongSession::CheckSave(const QString& target,
                                                 const TRingtoneOptions& options) {
  TCutMp3ThreadInfo info;
  if (std::optional<QString> refusal =
          PrepareCutInfo(songPath_, target, timeline_.StartSecond(), timeline_.EndSecond(), info))
    return {refusal, std::nullopt};
  info.Options = options;
  struct stat st {};
  info.Replace = ::stat(NativePath(target).constData(), &st) == 0;
  cutInfo_ = info;
  if (ExceedsFormatLimit(info)) return {std::nullopt, info.DurationMs};
  return {};
}

std::optional<QString> TSongSession::StartSave(bool clampToLimit) {
  if (clampToLimit) ClampToFormat(cutInfo_);
  // Checked again here: the work folder may have changed hands since the start.
  if (std::optional<QString> unsafe = PrepareConverter(workFolder_, converter_)) return unsafe;
  job_ = std::make_unique<TCutMp3Thread>(cutInfo_, workFolder_, converter_);
  connect(job_.get(), &TCutMp3Thread::StatusChanged, this, &TSongSession::SaveStatus);
  connect(job_.get(), &TCutMp3Thread::Finished, this, [this](const TConversionResult& result) {
    // A report queued before the job was stopped has nobody left to tell.
    if (job_ && sender() == job_.get()) emit SaveFinished(result);
  });
  job_->start();
  return std::nullopt;
}

void TSongSession::Play() { PlayCommand(player_, timeline_); }
void TSongSession::Pause() { PauseCommand(player_); }
void TSongSession::PlaySelected() {
  PlaySelectedCommand(player_, timeline_, [this](const std::string& message) {
    emit PlayerFailed(QString::fromStdString(message));
  });
}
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
