// Everything that belongs to the opened song, below the window: the player,
// the timeline's selection and cursor and the commands on them. The window
// maps its clicks and keys to these calls and shows what they report.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "CutMp3ThreadInfo.h"
#include "ErrorBoxAnswer.h"
#include "PlaybackCommands.h"
#include "SongAnalysis.h"
#include "TimelineModel.h"
#include "workThread.h"

class IMediaPlayer;

class TSongSession : public QObject {
  Q_OBJECT
public:
  explicit TSongSession(IMediaPlayer& player, QObject* parent = nullptr);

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
  void MarkStart();
  void MarkEnd();
  void MoveLeft();
  void MoveRight();
  void TimelineClick(int x);
  // The cursor to column, kept on the timeline, while a file is open.
  void CursorTo(std::int32_t column);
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

signals:
  void SaveStatus(const QString& text);
  // Once per save, unless EndSave came first.
  void SaveFinished(const TConversionResult& result);
  // The player's own message of an open that failed.
  void PlayerFailed(const QString& message);
  void AnalysisQuestion(const QString& text);
  // byAnalyser: facts holds the analyser's record; else only Seconds.
  void SongAnalysed(const QString& path, const TSongFacts& facts, bool byAnalyser);

private:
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
};
