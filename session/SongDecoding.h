// The one decoding of the opened song, for the timeline's waveform and the
// chorus finder alike: an ffmpeg child decodes it on a thread of our own (a
// decoder that crashes on a damaged file stays out of the window), and the
// same samples give each timeline column's peak and the music's features.
// What one asked for first is there for the other without a second decode;
// the features are cached on disk as well.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CancelSignal.h"
#include "MusicAnalysis.h"

Q_DECLARE_METATYPE(TFeaturesResult)

class TSongDecoding : public QObject {
  Q_OBJECT
public:
  // Decodes (and, when options.Measure, analyses) a song, on the decoding's
  // thread; tests put in songs made by hand.
  using TAnalyser =
      std::function<TFeaturesResult(const std::string& path, const TAnalysisOptions& options)>;

  explicit TSongDecoding(QObject* parent = nullptr);
  // Cancels a running decoding and waits for its thread (a cancel ends a
  // decoding within 100 ms).
  ~TSongDecoding() override;

  void SetAnalyser(TAnalyser analyser) { analyser_ = std::move(analyser); }
  // The decoder the default analyser runs; "ffmpeg" from PATH until set.
  void SetFfmpeg(const QString& program) { ffmpeg_ = program; }
  // Where features are cached; DefaultFeatureCacheDir() until set.
  void SetCacheDir(std::string dir) { cacheDir_ = std::move(dir); }
  // How often new peaks are reported at most (100 ms until set); a batch
  // never waits for more than 65 536 columns, whatever the time.
  void SetReportEvery(std::chrono::milliseconds every) { reportEvery_ = every; }

  // Requests for the song at path (bytes as NativePath gives them); one for
  // another song forgets the last one first. Each starts a decoding unless
  // what it asks for is known or on its way.
  // Every column's peak: PeaksDecoded for each batch, left to right, then
  // PeaksFinished.
  void WantPeaks(const QString& path);
  // The features, from the cache where they are: FeaturesKnown follows.
  void WantFeatures(const QString& path);
  // Nobody waits for them any more: a decoding that nobody waits for ends.
  void DropPeaks();
  void DropFeatures();
  // Ends the decoding and drops all that is known of the song: another song
  // (or the same file again) is opened, or the window closes.
  void Forget();

  const QString& Song() const { return song_; }
  // Counts the songs: a change tells a listener that what it showed is gone.
  std::uint64_t SongSerial() const { return songSerial_; }
  // Each column's loudest sample magnitude (0..1), from column 0 as far as decoded.
  const std::vector<float>& Peaks() const { return peaks_; }
  // The whole song was decoded, or could not be: no more peaks come.
  bool PeaksEnded() const { return peaksEnded_; }
  // The features, or why the analysis failed, once known.
  const std::optional<TFeaturesResult>& Features() const { return features_; }
  bool Decoding() const { return runningJob_ != 0; }
  // The running decoding's progress, -1 before its first report.
  int Percent() const { return percent_; }

signals:
  void PeaksDecoded(qint64 first, const std::vector<float>& peaks);
  void PeaksFinished();
  // 0..100 while decoding.
  void Progress(int percent);
  void FeaturesKnown(const TFeaturesResult& features);
  // From the worker, each with its job's number. Peaks and features wait in
  // the mailbox, under its lock: Qt's event queue hands data over under locks
  // a race detector cannot see.
  void PeaksMade(QPrivateSignal);
  void ProgressMade(quint64 job, int percent, QPrivateSignal);
  void FeaturesMade(QPrivateSignal);
  // decoded: the song was decoded to its end or could not be; false for a
  // cancel and for features the cache gave without a decode.
  void Ended(quint64 job, bool decoded, QPrivateSignal);

private:
  struct TJob {
    quint64 Number = 0;
    std::string Path;
    bool Decode = false;         // the peaks are wanted: decode even if the cache has the features
    bool FeaturesKnown = false;  // only decode
  };
  void SwitchTo(const QString& path);
  // Starts what the requests need, once no thread runs.
  void Kick();
  void CancelJob();
  void CancelIfUnwanted();
  struct TSetup {
    TAnalyser Analyser;
    std::string CacheDir;
    std::string Ffmpeg;
    std::chrono::milliseconds ReportEvery;
  };
  void Run(const TJob& job, const TSetup& setup, const TCancelSignal& cancel);
  void JobEnded(quint64 job, bool decoded);

  struct TPeakBatch {
    quint64 Job = 0;
    qint64 First = 0;
    std::vector<float> Peaks;
  };
  std::mutex mailLock_;
  std::vector<TPeakBatch> mailPeaks_;
  std::vector<std::pair<quint64, TFeaturesResult>> mailFeatures_;

  TAnalyser analyser_;
  QString ffmpeg_;
  std::string cacheDir_;
  std::chrono::milliseconds reportEvery_{100};

  QString song_;
  std::uint64_t songSerial_ = 0;
  bool wantPeaks_ = false;
  bool wantFeatures_ = false;
  std::vector<float> peaks_;
  bool peaksEnded_ = false;
  std::optional<TFeaturesResult> features_;
  int percent_ = -1;

  // Joined when its end comes back; a cancelled one's reports are dropped.
  std::thread worker_;
  std::unique_ptr<TCancelSignal> cancel_;
  quint64 jobs_ = 0;        // numbers given so far
  quint64 runningJob_ = 0;  // the job whose reports count, 0 for none
};
