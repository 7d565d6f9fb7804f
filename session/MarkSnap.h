// Marks that land on the music: a mark just set moves to the song's nearest
// beat (or downbeat) once the song's beats are known, and where a song has
// none, to the quietest point near it, so a cut never starts mid-note.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MusicAnalysis.h"

class QProcess;
class TSongDecoding;
class TTimelineModel;

class TMarkSnapper : public QObject {
  Q_OBJECT
public:
  enum class TMark { Start, End };

  // Both must outlive the snapper.
  TMarkSnapper(TSongDecoding& decoding, TTimelineModel& timeline, QObject* parent = nullptr);
  ~TMarkSnapper() override;

  // The decoder that reads the sound around a mark; "ffmpeg" until set.
  void SetFfmpeg(const QString& program) { ffmpeg_ = program; }
  // The song the marks belong to; another one forgets what waits.
  void SetSong(const QString& path);
  // Moves mark, as the timeline holds it now, to the nearest beat (downbeat:
  // the nearest first beat of a bar), analysing the song first if needed. A
  // mark that has been moved again meanwhile, or that would pass the other
  // mark, stays where it is.
  void Snap(TMark mark, bool downbeat);
  // Nothing waits any more.
  void Forget();
  bool Waiting() const { return !pending_.empty() || probe_ != nullptr; }

signals:
  // 0..100 while the song is analysed for a snap.
  void Progress(int percent);
  // Nothing waits any more: every snap asked for is made or given up.
  void Done();

private:
  struct TRequest {
    TMark Mark;
    bool Downbeat;
    std::int64_t FromMs;  // where the mark was when asked
  };
  std::int64_t MarkMs(TMark mark) const;
  // Whether the mark is still where the request found it.
  bool Unmoved(const TRequest& request) const;
  void Apply(const TFeaturesResult& features);
  void Move(TMark mark, std::int64_t toMs);
  void ProbeNext();
  void ProbeFinished();
  void FinishIfIdle();

  TSongDecoding& decoding_;
  TTimelineModel& timeline_;
  QString ffmpeg_ = QStringLiteral("ffmpeg");
  QString song_;
  std::vector<TRequest> pending_;  // for the features
  std::vector<TRequest> quiet_;    // for the quiet points, one probe at a time
  std::unique_ptr<QProcess> probe_;
  std::optional<TRequest> probing_;
};
