// The chorus candidates of a song, found on a thread of their own so the
// window never waits for a decode. A song's features are analysed once (and
// cached on disk); another ringtone length searches them again without
// decoding. Only the newest request is ever reported.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CancelSignal.h"
#include "MusicAnalysis.h"

Q_DECLARE_METATYPE(TAnalysisError)

class THookFinder : public QObject {
  Q_OBJECT
public:
  // Both run on the finder's thread; tests put in songs made by hand.
  using TAnalyser =
      std::function<TFeaturesResult(const std::string& path, const TAnalysisOptions& options)>;
  using TSearch = std::function<THookResult(const TSongFeatures& song, double lengthS)>;

  explicit THookFinder(QObject* parent = nullptr);
  // Cancels a running search and waits for its thread (a cancel ends an
  // analysis within 100 ms).
  ~THookFinder() override;

  // The feature cache first, then the analysis, whose result is cached.
  static TFeaturesResult CachedAnalysis(const std::string& path, const TAnalysisOptions& options);
  void SetAnalyser(TAnalyser analyser) { analyser_ = std::move(analyser); }
  void SetSearch(TSearch search) { search_ = std::move(search); }
  // The decoder the default analyser runs; "ffmpeg" from PATH until set.
  void SetFfmpeg(const QString& program) { ffmpeg_ = program; }

  // Candidates lengthS long of the song at path (bytes as NativePath gives
  // them); Found or Failed follows. The same song again: its features are
  // searched again, or its failure reported again, without decoding. While
  // the same song is being analysed, only the length changes.
  void Find(const QString& path, double lengthS);
  // A search reports only once a request is waiting for it.
  bool Searching() const;
  // Nothing is reported of the running search any more; it ends soon.
  void Cancel();
  // Cancels, and drops what is known of the last song.
  void Forget();
  // The features of the song analysed last, for tests and tools.
  bool HasFeatures(const QString& path) const { return features_ && featuresPath_ == path; }

signals:
  // 0..100 while decoding.
  void Progress(int percent);
  void Found(const std::vector<THook>& hooks, double lengthS);
  void Failed(TAnalysisError error, const QString& reason);
  // From the worker: its progress; its end.
  void ProgressMade(int percent, quint64 generation, QPrivateSignal);
  void Ended(QPrivateSignal);

private:
  struct TJob {
    std::uint64_t Generation = 0;
    QString Path;
    double LengthS = 0;
    // Known from an earlier analysis of the same song: no decode.
    std::optional<TSongFeatures> Features;
    std::optional<TFeaturesResult> Failure;
  };
  struct TOutcome {
    std::uint64_t Generation = 0;
    double LengthS = 0;
    bool Analysed = false;  // Features were measured by this job
    TFeaturesResult Features;
    THookResult Hooks;
  };
  void Launch(TJob job);
  TOutcome Run(const TJob& job, const TAnalyser& analyser, const TSearch& search,
               const std::string& ffmpeg, const TCancelSignal& cancel);
  void Finish();

  TAnalyser analyser_;
  TSearch search_;
  QString ffmpeg_;

  // Joined when its end comes back; a request meanwhile waits in pending_.
  // The outcome crosses after the join, not through Qt's event queue.
  std::thread worker_;
  std::unique_ptr<TCancelSignal> cancel_;  // the running job's
  TOutcome outcome_;
  std::optional<TJob> pending_;
  QString jobPath_;  // of the newest request
  double wantedLengthS_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t cancelledUpTo_ = 0;

  QString featuresPath_;
  std::optional<TSongFeatures> features_;
  std::optional<TFeaturesResult> failure_;  // an analysis of featuresPath_ that failed
};
