/*
 * Ties the opened song's player and timeline model to the workers that read it: TSongAnalysis for
 * an MP3's facts, THookFinder for chorus candidates, TMarkSnapper for beat snapping, and
 * TSongDecoding, which the finder, the snapper and loop fitting share. It also owns the ringtone
 * preview and the TCutMp3Thread save job. Opening goes through Analyse, which resets the chorus,
 * snapper and decoding before any facts arrive. songPath_ changes only once facts are in, and the
 * chorus, save and preview all work on songPath_. A save is two calls, CheckSave filling cutInfo_
 * and StartSave running a job on it, and playback commands go to the preview first so that a
 * running preview is only stopped.
 */
#include "SongSession.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "BarGrid.h"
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
    // songPath_ moves to the new file only here, so until the facts arrive, calls keyed on
    // songPath_ still see the previous song.
    songPath_ = analysedPath_;
    emit SongAnalysed(analysedPath_, facts, true);
  });
  connect(&finder_, &THookFinder::Progress, this, &TSongSession::ChorusProgress);
  connect(&finder_, &THookFinder::Found, this, [this](const std::vector<THook>& hooks) {
    hooks_ = hooks;
    std::vector<std::int64_t> starts;
    // Hook times in seconds become rounded milliseconds: 12.3456 s gives 12346 ms.
    for (const THook& hook : hooks_) starts.push_back(std::llround(hook.StartS * 1000));
    timeline_.SetCandidateStartsMs(std::move(starts));
    ShowChorus(0);
  });
  connect(&finder_, &THookFinder::Failed, this,
          [this](TAnalysisError error, const QString& reason) {
            hooks_.clear();
            chorusIndex_ = -1;
            timeline_.SetCandidateStartsMs({});
            emit ChorusFailed(error, reason);
          });
  connect(&snapper_, &TMarkSnapper::Progress, this, &TSongSession::BeatProgress);
  connect(&snapper_, &TMarkSnapper::Done, this, [this] {
    // A loop still waiting for the bars keeps the indicator, and its own wait clears it later.
    if (!loopWaiting_) emit BeatProgress(-1);
  });
  connect(&decoding_, &TSongDecoding::Progress, this, [this](int percent) {
    // Decoding progress counts as beat progress only for a waiting loop, and only while the
    // snapper is not waiting.
    if (loopWaiting_ && !snapper_.Waiting()) emit BeatProgress(percent);
  });
  connect(&decoding_, &TSongDecoding::FeaturesKnown, this, [this] {
    // exchange clears the wait, and the indicator is cleared only if a loop was waiting.
    if (std::exchange(loopWaiting_, false) && !snapper_.Waiting()) emit BeatProgress(-1);
  });
  connect(&preview_, &TRingtonePreview::Encoding, this, &TSongSession::PreviewEncoding);
  connect(&preview_, &TRingtonePreview::Ringing, this, &TSongSession::PreviewRinging);
  connect(&preview_, &TRingtonePreview::Ended, this, &TSongSession::PreviewEnded);
  connect(&preview_, &TRingtonePreview::Failed, this, &TSongSession::PreviewFailed);
  connect(&preview_, &TRingtonePreview::SongFailed, this, &TSongSession::PlayerFailed);
}

QString TSongSession::RingtoneName(TRingtoneKind kind) { return FormatOf(kind).Name; }

void TSongSession::FindChorus() {
  if (songPath_.isEmpty() || !InEditSet(player_.Mode())) return;
  if (!hooks_.empty()) {
    // Cycles through the candidates: with 3 of them, index 2 is followed by 0.
    ShowChorus((chorusIndex_ + 1) % ChorusCount());
    return;
  }
  // chorusAsked_ makes SetChorusLength search again for the new length.
  chorusAsked_ = true;
  // A search under way shows the best candidate when it ends.
  if (!finder_.Searching()) finder_.Find(songPath_, chorusLengthS_);
}

void TSongSession::ShowChorus(int index) {
  chorusIndex_ = index;
  // index must lie within hooks_.
  const THook& hook = hooks_[index];
  const std::int64_t startMs = std::llround(hook.StartS * 1000);
  timeline_.SetStartMs(startMs);
  timeline_.SetEndMs(std::llround(hook.EndS * 1000));
  // CursorTo also ends a ringing preview.
  CursorTo(ColumnOfMs(startMs));
  emit ChorusShown(index + 1, ChorusCount());
}

void TSongSession::CancelChorus() {
  if (!finder_.Searching()) return;
  finder_.Cancel();
  chorusAsked_ = false;
  emit ChorusFailed(TAnalysisError::Cancelled, {});
}

void TSongSession::ForgetChorus() {
  finder_.Forget();
  hooks_.clear();
  chorusIndex_ = -1;
  chorusAsked_ = false;
  timeline_.SetCandidateStartsMs({});
}

void TSongSession::SetChorusLength(int seconds) {
  if (seconds == chorusLengthS_) return;
  chorusLengthS_ = seconds;
  // Clearing hooks_ makes a FindChorus during the new search wait for it rather than cycle through
  // stale candidates.
  if (songPath_.isEmpty() || !chorusAsked_) return;
  hooks_.clear();
  chorusIndex_ = -1;
  finder_.Find(songPath_, chorusLengthS_);
}

void TSongSession::Analyse(const QString& path) {
  ForgetChorus();
  // A loop waiting for the old song's bars no longer waits, so its indicator is cleared.
  if (std::exchange(loopWaiting_, false)) emit BeatProgress(-1);
  snapper_.Forget();
  snapper_.SetSong(path);
  // Even the same file again: it may have changed on disk.
  decoding_.Forget();
  analysedPath_ = path;
  // The extension comes from the last path segment: "a.tar.mp3" gives ".mp3", and a name without a
  // dot gives none. The comparison is case-sensitive, so "a.MP3" goes the player's way.
  const QString name = path.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : name.mid(dot);
  // A song named .mp3 may hold other audio (a WAV, an M4A), where the frame
  // search finds false frames; the player has looked at the content.
  const std::string mediaType = player_.MediaType();
  // An empty media type means the player named none, and the file still goes to the analyser.
  if (extension == QLatin1String(".mp3") && (mediaType.empty() || IsMpegAudioType(mediaType))) {
    analysing_ = true;
    analysis_.Start(path);
    return;
  }
  // Once cancelled, an analysis of an earlier file reports nothing, so it cannot overwrite this
  // song's facts.
  analysis_.Cancel();
  analysing_ = false;
  TSongFacts facts;
  // Length is in milliseconds and is truncated: 183999 gives 183 s.
  facts.Seconds = player_.Length() / 1000;
  songPath_ = path;
  emit SongAnalysed(path, facts, false);
}

void TSongSession::PrepareSaving(const QString& tempDir) {
  workFolder_ = ChooseWorkFolder(tempDir).Folder;
  // The converter path goes to the decoding and the snapper, so they run the same ffmpeg as the
  // save; PrepareConverter's refusal is acted on only in StartSave and StartPreview.
  PrepareConverter(workFolder_, converter_);
  decoding_.SetFfmpeg(converter_);
  snapper_.SetFfmpeg(converter_);
  TTempTarget::RemoveInterrupted();
}

TSongSession::TSaveCheck TSongSession::CheckSave(const QString& target,
                                                 const TRingtoneOptions& options) {
  TCutMp3ThreadInfo info;
  if (std::optional<QString> refusal =
          PrepareCutInfoMs(songPath_, target, timeline_.CutStartMs(), timeline_.CutEndMs(), info))
    return {refusal, std::nullopt};
  info.Options = options;
  // A loop whose bars are not known yet comes back as a refusal, and the user tries again later.
  if (std::optional<QString> waiting = FitLoop(info)) return {waiting, std::nullopt};
  struct stat st {};
  // stat is given the native bytes, and an existing target means the user chose to replace it.
  info.Replace = ::stat(NativePath(target).constData(), &st) == 0;
  // Stored even when over the limit, so StartSave(true) can clamp it.
  cutInfo_ = info;
  if (ExceedsFormatLimit(info)) return {std::nullopt, info.DurationMs};
  return {};
}

// A loop is whole bars long, so the phone's repeat keeps the beat. The bars
// come from the song's analysis; a song without a steady beat loops as cut.
std::optional<QString> TSongSession::FitLoop(TCutMp3ThreadInfo& info) {
  if (!info.Options.Loop) return std::nullopt;
  // The features must belong to songPath_. Otherwise they are asked for, and loopWaiting_ routes
  // the decoding's progress to BeatProgress.
  if (decoding_.Song() != songPath_ || !decoding_.Features()) {
    loopWaiting_ = true;
    decoding_.WantFeatures(songPath_);
    return QCoreApplication::translate(
        "TMainForm", "无缝循环要按歌曲的小节剪切：正在分析歌曲，完成后请再试一次。");
  }
  const TFeaturesResult& features = *decoding_.Features();
  // A failed analysis loops the selection as cut.
  if (features.Error != TAnalysisError::None) return std::nullopt;
  const std::optional<long long> longest = FormatOf(info.Kind).LongestMs;
  const auto fitted =
      FitToBars(features.Features, double(info.StartMs) / 1000.0,
                double(info.StartMs + info.DurationMs) / 1000.0, false, true,
                longest ? double(*longest) / 1000.0 : std::numeric_limits<double>::max());
  // Only the duration changes and the start stays, never below ShortestRingtoneMs. Bars at
  // 12.0–27.5 s give 15500 ms.
  if (const THook* bars = std::get_if<THook>(&fitted))
    info.DurationMs =
        std::max<long long>(ShortestRingtoneMs, std::llround((bars->EndS - bars->StartS) * 1000.0));
  return std::nullopt;
}

std::optional<QString> TSongSession::StartSave(bool clampToLimit) {
  // A save ends any preview.
  preview_.Stop();
  if (clampToLimit) ClampToFormat(cutInfo_);
  // Checked again here: the work folder may have changed hands since the start.
  if (std::optional<QString> unsafe = PrepareConverter(workFolder_, converter_)) return unsafe;
  // Assigning replaces the previous job, whose late Finished the sender check then ignores.
  job_ = std::make_unique<TCutMp3Thread>(cutInfo_, workFolder_, converter_);
  connect(job_.get(), &TCutMp3Thread::StatusChanged, this, &TSongSession::SaveStatus);
  connect(job_.get(), &TCutMp3Thread::Finished, this, [this](const TConversionResult& result) {
    // A report queued before the job was stopped has nobody left to tell.
    if (job_ && sender() == job_.get()) emit SaveFinished(result);
  });
  job_->start();
  // The next preview uses the format of the save started last.
  previewKind_ = cutInfo_.Kind;
  return std::nullopt;
}

void TSongSession::StartPreview(const TRingtoneOptions& options) {
  preview_.Stop();
  if (Saving()) {
    emit PreviewFailed(
        QCoreApplication::translate("TMainForm", "正在保存铃声，保存完成后才能试听。"));
    return;
  }
  TCutMp3ThreadInfo info;
  if (std::optional<QString> refusal =
          PrepareCutInfoMs(songPath_, TRingtonePreview::FileFor(workFolder_, previewKind_),
                           timeline_.CutStartMs(), timeline_.CutEndMs(), info)) {
    emit PreviewFailed(*refusal);
    return;
  }
  info.Options = options;
  if (std::optional<QString> waiting = FitLoop(info)) {
    emit PreviewFailed(*waiting);
    return;
  }
  // The file is ours alone: one that a killed run left is replaced.
  info.Replace = true;
  // As much as the phone takes, as the save cuts it when the user agrees.
  ClampToFormat(info);
  if (std::optional<QString> unsafe = PrepareConverter(workFolder_, converter_)) {
    emit PreviewFailed(*unsafe);
    return;
  }
  preview_.Start(info, workFolder_, converter_);
}

// A playback command during a preview only ends it: the player holds the
// preview's file, or soon will.
void TSongSession::Play() {
  // Stop reports whether a preview was running, and only otherwise does the command reach the
  // player.
  if (!preview_.Stop()) PlayCommand(player_, timeline_);
}
void TSongSession::Pause() {
  if (!preview_.Stop()) PauseCommand(player_);
}
void TSongSession::PlaySelected() {
  if (preview_.Stop()) return;
  PlaySelectedCommand(player_, timeline_, [this](const std::string& message) {
    emit PlayerFailed(QString::fromStdString(message));
  });
}
void TSongSession::MarkStart(bool downbeat) {
  MarkStartCommand(player_, timeline_);
  // Snapping runs only with the option on and the player in an edit mode, after the mark is
  // already set.
  if (snapToBeat_ && InEditSet(player_.Mode())) snapper_.Snap(TMarkSnapper::TMark::Start, downbeat);
}

void TSongSession::MarkEnd(bool downbeat) {
  MarkEndCommand(player_, timeline_);
  if (snapToBeat_ && InEditSet(player_.Mode())) snapper_.Snap(TMarkSnapper::TMark::End, downbeat);
}

void TSongSession::SetMarksMs(std::int64_t startMs, std::int64_t endMs) {
  if (!InEditSet(player_.Mode())) return;
  timeline_.SetStartMs(startMs);
  timeline_.SetEndMs(endMs);
  CursorTo(ColumnOfMs(startMs));
  if (!snapToBeat_) return;
  // Typed times snap to the nearest beat, never to a downbeat.
  snapper_.Snap(TMarkSnapper::TMark::Start, false);
  snapper_.Snap(TMarkSnapper::TMark::End, false);
}
void TSongSession::MoveLeft() { MoveLeftCommand(player_, timeline_); }
void TSongSession::MoveRight() { MoveRightCommand(player_, timeline_); }
void TSongSession::TimelineClick(int x) {
  if (preview_.HoldsPlayer()) preview_.Stop();
  TimelineClickCommand(player_, timeline_, x);
}
// The preview's positions are not the song's.
void TSongSession::TimerTick() {
  if (preview_.Active())
    preview_.Tick();
  else
    TimerTickCommand(player_, timeline_);
}

void TSongSession::CursorTo(std::int32_t column) {
  // The max with 0 covers a negative timeline length, giving a range of [0, length].
  column = std::clamp(column, 0, std::max(timeline_.TimelineLength(), 0));
  // A ringing preview ends, and the cursor moves while the song opens again.
  if (preview_.HoldsPlayer() && preview_.Stop()) {
    timeline_.SetCursorCol(column);
    return;
  }
  CursorToCommand(player_, timeline_, column);
}

// from moved by delta into [low, high], but never against the nudge: a mark
// already outside (past the song's end) is not pulled in by a step outwards.
static std::int64_t Nudged(std::int64_t from, std::int64_t delta, std::int64_t low,
                           std::int64_t high) {
  // From 500 with delta -100 and low 0 gives 400. From 70000 with high 60000, a step of +100 lands
  // on 60000, below from, so the mark stays at 70000; a step of -100 takes it to 60000.
  const std::int64_t to = std::max(low, std::min(from + delta, high));
  return (to > from) == (delta > 0) ? to : from;
}

void TSongSession::NudgeStart(std::int64_t deltaMs) {
  if (!InEditSet(player_.Mode())) return;
  const std::int64_t from = timeline_.CutStartMs();
  const std::int64_t to =
      Nudged(from, deltaMs, 0, std::min<std::int64_t>(player_.Length(), timeline_.CutEndMs() - 1));
  // Without a move, the cursor stays where it is.
  if (to == from) return;
  timeline_.SetStartMs(to);
  CursorTo(ColumnOfMs(to));
}

void TSongSession::NudgeEnd(std::int64_t deltaMs) {
  if (!InEditSet(player_.Mode())) return;
  const std::int64_t from = timeline_.CutEndMs();
  const std::int64_t to = Nudged(
      from, deltaMs, std::max<std::int64_t>(0, timeline_.CutStartMs() + 1), player_.Length());
  if (to == from) return;
  timeline_.SetEndMs(to);
  CursorTo(ColumnOfMs(to));
}

TPositionTexts TSongSession::PositionTexts() const { return ::PositionTexts(player_, timeline_); }
