// Everything that belongs to the opened song, below the window: the player,
// the timeline's selection and cursor and the commands on them. The window
// maps its clicks and keys to these calls and shows what they report.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CutMp3ThreadInfo.h"
#include "ErrorBoxAnswer.h"
#include "HookFinder.h"
#include "MarkSnap.h"
#include "PlaybackCommands.h"
#include "RingtonePreview.h"
#include "SongAnalysis.h"
#include "SongDecoding.h"
#include "TimelineModel.h"
#include "workThread.h"

class IMediaPlayer;

class TSongSession : public QObject {
  Q_OBJECT
public:
  explicit TSongSession(IMediaPlayer& player, QObject* parent = nullptr);

  // A ringtone format's short name for messages: "MP3", "AMR", "iPhone".
  static QString RingtoneName(TRingtoneKind kind);

  IMediaPlayer& Player() { return player_; }
  const IMediaPlayer& Player() const { return player_; }
  TTimelineModel& Timeline() { return timeline_; }
  const TTimelineModel& Timeline() const { return timeline_; }

  // The pad's commands, the timeline click and the timer's tick.
  void Play();
  void Pause();
  // Reopens the file and plays the selection; a failed open is told by
  // PlayerFailed.
  void PlaySelected();
  void MarkStart() { MarkStart(false); }
  void MarkEnd() { MarkEnd(false); }
  // downbeat: with snapping on, to the nearest downbeat rather than beat.
  void MarkStart(bool downbeat);
  void MarkEnd(bool downbeat);
  // Both marks to the millisecond (typed times), while a file is open; the
  // cursor goes to the start. With snapping on, each then snaps.
  void SetMarksMs(std::int64_t startMs, std::int64_t endMs);
  // Marks set by the commands above move to the music's beats once known
  // (SnapProgress while the song is analysed for it); off until set.
  void SetSnapToBeat(bool on) { snapToBeat_ = on; }
  bool SnapToBeat() const { return snapToBeat_; }
  TMarkSnapper& Snapper() { return snapper_; }
  void MoveLeft();
  void MoveRight();
  void TimelineClick(int x);
  // The cursor to column, kept on the timeline, while a file is open.
  void CursorTo(std::int32_t column);
  // A mark moved by deltaMs to the millisecond, while a file is open: no
  // further than the song's ends and always short of the other mark; where
  // that leaves no room it stays. The cursor goes to the moved mark.
  void NudgeStart(std::int64_t deltaMs);
  void NudgeEnd(std::int64_t deltaMs);
  void TimerTick();
  // The right panel's texts.
  TPositionTexts PositionTexts() const;

  // The facts of the song the player has just opened: the analyser's, on a
  // worker, for content named .mp3 that the player found to be MPEG audio
  // (or did not name); the player's length for anything else, at once.
  // SongAnalysed follows, after any AnalysisQuestion has been answered.
  void Analyse(const QString& path);
  bool Analysing() const { return analysing_; }
  // The answer to the analyser's error box.
  void AnswerAnalysis(TErrorBoxAnswer answer) { analysis_.Answer(answer); }

  // Finding the chorus: the first call analyses the song off this thread
  // (ChorusProgress meanwhile) and selects the best candidate; each next call
  // selects the next one, and after the last the best again. A candidate's
  // marks are set to the millisecond and the cursor goes to its start; the
  // ruler shows where all of them start. A failure leaves the selection.
  void FindChorus();
  // Ends a running analysis; ChorusFailed says it was cancelled.
  void CancelChorus();
  bool FindingChorus() const { return finder_.Searching(); }
  // Drops the song's candidates and any search for them, without a word:
  // another song is about to open.
  void ForgetChorus();
  // The ringtone length the candidates are found for, in seconds (30 until
  // set). Once candidates were asked for, the song's features are searched
  // again for the new length, without decoding, and the best is selected.
  void SetChorusLength(int seconds);
  int ChorusLength() const { return chorusLengthS_; }
  int ChorusCount() const { return static_cast<int>(hooks_.size()); }
  // The search behind FindChorus, replaceable for tests.
  THookFinder& HookFinder() { return finder_; }
  // The song's one decoding, for the chorus and the timeline's waveform
  // alike; its analyser is replaceable for tests.
  TSongDecoding& Decoding() { return decoding_; }

  // The save. The work folder is chosen and the converter made ready once,
  // and the records of saves a killed run left are cleared; a folder that
  // is not safe is never used, and a save then says why.
  void PrepareSaving(const QString& tempDir);
  const QString& WorkFolder() const { return workFolder_; }
  struct TSaveCheck {
    std::optional<QString> Refusal;  // one line for the error box
    // The stretch is longer than the format takes (an iPhone's 40 s): the
    // user is asked before StartSave.
    std::optional<long long> OverLimitMs;
  };
  // Checks a save of the selection of the song opened last to target (the
  // dialog's name; an existing name means the user chose to replace it).
  TSaveCheck CheckSave(const QString& target, const TRingtoneOptions& options);
  // Starts the save CheckSave accepted, cut to the format's longest when
  // asked; a refusal comes back instead when the work folder is not safe.
  std::optional<QString> StartSave(bool clampToLimit);
  // From StartSave until EndSave: the prompt after the job still counts.
  bool Saving() const { return job_ != nullptr; }
  const TCutMp3ThreadInfo& CutInfo() const { return cutInfo_; }
  void EndSave() { job_.reset(); }

  // Hearing the ringtone before it is saved: the selection made as a save in
  // the format saved last (MP3 before any save) would make it, with options,
  // into the work folder, then rung TRingtonePreview::Rings times. Refused
  // (PreviewFailed) while a save runs, and with no song or a selection that
  // a save refuses, in the save's words. Playback commands end it, and so
  // does a save.
  void StartPreview(const TRingtoneOptions& options);
  // Whether one was running; the player gets the song back.
  bool StopPreview() { return preview_.Stop(); }
  // Another song is about to open, or the window closes.
  void ForgetPreview() { preview_.Forget(); }
  bool Previewing() const { return preview_.Active(); }
  TRingtoneKind PreviewKind() const { return previewKind_; }
  const QString& PreviewFile() const { return preview_.File(); }

signals:
  void SaveStatus(const QString& text);
  // Once per save, unless EndSave came first.
  void SaveFinished(const TConversionResult& result);
  // The player's own message of an open that failed.
  void PlayerFailed(const QString& message);
  void AnalysisQuestion(const QString& text);
  // byAnalyser: facts holds the analyser's record; else only Seconds.
  void SongAnalysed(const QString& path, const TSongFacts& facts, bool byAnalyser);
  // 0..100 while the song is decoded for its chorus.
  void ChorusProgress(int percent);
  // 0..100 while the song is decoded for its beats (snapping, a loop's
  // bars); -1 once nothing waits for them.
  void BeatProgress(int percent);
  // Candidate number (from 1) of count is selected.
  void ChorusShown(int number, int count);
  void ChorusFailed(TAnalysisError error, const QString& reason);
  void PreviewEncoding();
  // Ring number (from 1) of count is playing.
  void PreviewRinging(TRingtoneKind kind, int number, int count);
  void PreviewEnded();
  // Refused or failed: one line for the status line.
  void PreviewFailed(const QString& reason);

private:
  void ShowChorus(int index);
  // A loop's length to whole bars; while the song's bars are not known, they
  // are asked for and the save waits for the user to try again (the reason).
  std::optional<QString> FitLoop(TCutMp3ThreadInfo& info);

  IMediaPlayer& player_;
  TTimelineModel timeline_;
  TSongAnalysis analysis_;
  QString analysedPath_;
  QString songPath_;  // the song whose facts came last
  bool analysing_ = false;
  QString workFolder_;
  QString converter_;  // the ffmpeg that "av" links to
  TCutMp3ThreadInfo cutInfo_;
  std::unique_ptr<TCutMp3Thread> job_;
  TSongDecoding decoding_;  // outlives the finder, which waits for it
  THookFinder finder_{decoding_};
  TMarkSnapper snapper_{decoding_, timeline_};
  bool snapToBeat_ = false;
  bool loopWaiting_ = false;  // a save or preview of a loop waits for the bars
  std::vector<THook> hooks_;  // of songPath_, for chorusLengthS_
  int chorusIndex_ = -1;
  bool chorusAsked_ = false;  // since the song opened, and not cancelled
  int chorusLengthS_ = 30;
  TRingtonePreview preview_{player_};
  TRingtoneKind previewKind_ = TRingtoneKind::Mp3;  // the last save's
};
