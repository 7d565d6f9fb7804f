// The chorus candidates of a song, searched on a thread of their own so the
// window never waits. The song's features come from its one decoding (which
// caches them on disk); another ringtone length searches them again without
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

#include "MusicAnalysis.h"
#include "SongDecoding.h"

Q_DECLARE_METATYPE(TAnalysisError)

class THookFinder : public QObject {
  Q_OBJECT
public:
  // Runs on the finder's thread; tests put in candidates made by hand.
  using TSearch = std::function<THookResult(const TSongFeatures& song, double lengthS)>;

  // decoding must outlive the finder.
  explicit THookFinder(TSongDecoding& decoding, QObject* parent = nullptr);
  // Waits for a running search's thread.
  ~THookFinder() override;

  void SetSearch(TSearch search) { search_ = std::move(search); }

  // Candidates lengthS long of the song at path (bytes as NativePath gives
  // them); Found or Failed follows. The same song again: its features are
  // searched again, or its failure reported again, without decoding. While
  // the same song is being analysed, only the length changes.
  void Find(const QString& path, double lengthS);
  // A search reports only once a request is waiting for it.
  bool Searching() const;
  // Nothing is reported of the running search any more; a decoding that
  // only it waited for ends soon.
  void Cancel();
  // Cancels, and forgets the song asked for last.
  void Forget();

signals:
  // 0..100 while decoding.
  void Progress(int percent);
  void Found(const std::vector<THook>& hooks, double lengthS);
  void Failed(TAnalysisError error, const QString& reason);
  // From the worker: its end.
  void Ended(QPrivateSignal);

private:
  struct TJob {
    std::uint64_t Generation = 0;
    double LengthS = 0;
    TFeaturesResult Analysis;  // a failed one is only reported
  };
  struct TOutcome {
    std::uint64_t Generation = 0;
    double LengthS = 0;
    TFeaturesResult Analysis;
    THookResult Hooks;
  };
  // Searches the features of the newest request, or reports their failure.
  void Search(const TFeaturesResult& analysis);
  void Launch(TJob job);
  static TOutcome Run(const TJob& job, const TSearch& search);
  void Finish();

  TSongDecoding& decoding_;
  TSearch search_;

  // Joined when its end comes back; a request meanwhile waits in pending_.
  // The outcome crosses after the join, not through Qt's event queue.
  std::thread worker_;
  TOutcome outcome_;
  std::optional<TJob> pending_;
  bool waiting_ = false;  // for the decoding's features
  QString jobPath_;       // of the newest request
  double wantedLengthS_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t cancelledUpTo_ = 0;
};
