/*
 * Runs one decoding job at a time on a worker thread, and a single pass of the analyser gives both
 * the timeline's column peaks and the song's features. All state belongs to this object's thread.
 * The worker hands results over by pushing them into the mailboxes under mailLock_ and emitting a
 * queued private signal, and the handlers drop anything whose job number is not runningJob_. A job
 * ends with Ended, after which JobEnded joins the thread and Kick starts whatever the current
 * requests still need, so a cancel never makes the window wait. When the disk cache holds the
 * features, a decode runs only if peaks are wanted.
 */
#include "SongDecoding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "FeatureCache.h"
#include "NativePath.h"
#include "TimelineModel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Peaks held back for the next report at most, whatever the time: a long
// song decodes thousands of columns a second.
constexpr std::size_t MaxPendingPeaks = std::size_t{1} << 16;

// Splits the decoded samples into timeline columns and keeps each one's
// peak. Column n covers samples [n * rate / perSecond, (n + 1) * rate / perSecond).
class TPeakColumns {
public:
  TPeakColumns(int rate, int perSecond) : rate_(rate), perSecond_(perSecond) {
    left_ = SamplesOf(0);
  }

  // Takes samples until the pending peaks number most; returns how many it took.
  std::size_t Add(const float* samples, std::size_t count, std::size_t most) {
    std::size_t taken = 0;
    // Stops early once most peaks are pending, leaving samples untaken: the caller must report,
    // which empties pending_, and call again with the rest.
    while (taken < count && pending_.size() < most) {
      // Takes no more than the current column still needs, so one pass of the inner loop never
      // crosses a column boundary.
      const std::size_t take = std::min<std::size_t>(count - taken, left_);
      for (std::size_t i = 0; i < take; ++i) peak_ = std::max(peak_, std::fabs(samples[taken + i]));
      taken += take;
      left_ -= take;
      any_ = true;
      if (left_ == 0) Close();
    }
    return taken;
  }
  // The column in progress, if it holds any sample, counts as a whole one.
  void Finish() {
    // any_ keeps a song whose last sample exactly closed a column from getting an empty extra
    // column.
    if (any_) Close();
  }

  bool HasPending() const { return !pending_.empty(); }
  std::size_t PendingCount() const { return pending_.size(); }
  // column_ counts closed columns, and the pending ones are the last closed. With column_ 10 and 3
  // pending, the first is column 7.
  std::int64_t PendingFirst() const { return column_ - static_cast<std::int64_t>(pending_.size()); }
  // Leaves pending_ empty, so the next PendingFirst starts right after this batch.
  std::vector<float> TakePending() { return std::exchange(pending_, {}); }

private:
  // Integer division of the cumulative bounds spreads the remainder. With rate 1000 and perSecond
  // 3, the columns hold 333, 333 and 334 samples. The floor of 1 keeps a column from ever being
  // given zero samples.
  std::size_t SamplesOf(std::int64_t n) const {
    return static_cast<std::size_t>(
        std::max<std::int64_t>((n + 1) * rate_ / perSecond_ - n * rate_ / perSecond_, 1));
  }
  void Close() {
    // Clamped so a sample above full scale still leaves the peak in 0..1.
    pending_.push_back(std::min(peak_, 1.0f));
    ++column_;
    peak_ = 0;
    any_ = false;
    left_ = SamplesOf(column_);
  }

  const int rate_;
  const int perSecond_;
  std::int64_t column_ = 0;
  std::size_t left_ = 0;
  float peak_ = 0;
  bool any_ = false;
  std::vector<float> pending_;
};

}  // namespace

TSongDecoding::TSongDecoding(QObject* parent)
    : QObject(parent), analyser_(&AnalyseSong), cacheDir_(DefaultFeatureCacheDir()) {
  qRegisterMetaType<TFeaturesResult>();
  // Each handler swaps its mailbox out under the lock, then works outside it on this thread.
  connect(
      this, &TSongDecoding::PeaksMade, this,
      [this] {
        std::vector<TPeakBatch> batches;
        {
          std::lock_guard guard(mailLock_);
          batches.swap(mailPeaks_);
        }
        for (const TPeakBatch& batch : batches) {
          // Drops batches from an older job, and batches that do not continue peaks_ exactly
          // (after Forget cleared it, say), so peaks_ stays a gap-free run from column 0.
          if (batch.Job != runningJob_ || batch.First != static_cast<qint64>(peaks_.size()))
            continue;
          peaks_.insert(peaks_.end(), batch.Peaks.begin(), batch.Peaks.end());
          emit PeaksDecoded(batch.First, batch.Peaks);
        }
      },
      Qt::QueuedConnection);
  connect(
      this, &TSongDecoding::ProgressMade, this,
      [this](quint64 job, int percent) {
        if (job != runningJob_) return;
        percent_ = percent;
        emit Progress(percent);
      },
      Qt::QueuedConnection);
  connect(
      this, &TSongDecoding::FeaturesMade, this,
      [this] {
        std::vector<std::pair<quint64, TFeaturesResult>> mail;
        {
          std::lock_guard guard(mailLock_);
          mail.swap(mailFeatures_);
        }
        for (auto& [job, features] : mail) {
          if (job != runningJob_) continue;
          features_ = std::move(features);
          emit FeaturesKnown(*features_);
        }
      },
      Qt::QueuedConnection);
  // Queued, so JobEnded runs on this object's thread, which owns worker_ and may join it.
  connect(this, &TSongDecoding::Ended, this, &TSongDecoding::JobEnded, Qt::QueuedConnection);
}

TSongDecoding::~TSongDecoding() {
  CancelJob();
  if (worker_.joinable()) worker_.join();
}

void TSongDecoding::WantPeaks(const QString& path) {
  SwitchTo(path);
  wantPeaks_ = true;
  Kick();
}

void TSongDecoding::WantFeatures(const QString& path) {
  SwitchTo(path);
  wantFeatures_ = true;
  Kick();
}

void TSongDecoding::DropPeaks() {
  wantPeaks_ = false;
  CancelIfUnwanted();
}

void TSongDecoding::DropFeatures() {
  wantFeatures_ = false;
  CancelIfUnwanted();
}

void TSongDecoding::Forget() {
  CancelJob();
  song_.clear();
  // A new serial tells listeners that the peaks and features they showed are gone.
  ++songSerial_;
  wantPeaks_ = false;
  wantFeatures_ = false;
  peaks_.clear();
  peaksEnded_ = false;
  features_.reset();
}

void TSongDecoding::SwitchTo(const QString& path) {
  if (path == song_) return;
  // Forget only cancels. worker_ stays joinable until the old job's end arrives, and that end's
  // Kick starts the new song's job.
  Forget();
  song_ = path;
}

void TSongDecoding::Kick() {
  // A cancelled job ends within moments; its end kicks again, so the window
  // never waits for a join.
  if (worker_.joinable() || song_.isEmpty()) return;
  // Work is needed only for peaks wanted but not complete, or features wanted but unknown. With
  // the features known and peaks wanted, the job decodes with FeaturesKnown set, so the analyser
  // does not measure.
  const bool decode = wantPeaks_ && !peaksEnded_;
  if (!decode && !(wantFeatures_ && !features_)) return;
  // jobs_ starts at 0, so the first job is 1, and 0 stays free to mean "none" in runningJob_.
  const TJob job{++jobs_, NativePath(song_).toStdString(), decode, features_.has_value()};
  // A new decode reports from column 0, and the handler accepts only batches with First ==
  // peaks_.size(), so a cancelled job's partial peaks must go.
  if (!peaksEnded_) peaks_.clear();  // of a cancelled decoding: this one starts over
  percent_ = -1;
  runningJob_ = job.Number;
  // One signal per job. The thread keeps a raw pointer, which stays valid because cancel_ is reset
  // only in JobEnded, after the join.
  cancel_ = std::make_unique<TCancelSignal>();
  // Captured by value: a later SetAnalyser, SetFfmpeg or SetCacheDir does not reach a running job.
  TSetup setup{analyser_, cacheDir_,
               ffmpeg_.isEmpty() ? std::string("ffmpeg") : NativePath(ffmpeg_).toStdString(),
               reportEvery_};
  worker_ = std::thread(
      [this, job, setup = std::move(setup), cancel = cancel_.get()] { Run(job, setup, *cancel); });
}

void TSongDecoding::CancelJob() {
  if (!runningJob_) return;
  // With runningJob_ at 0, every later report from this job is dropped.
  runningJob_ = 0;
  percent_ = -1;
  cancel_->Cancel();
}

void TSongDecoding::CancelIfUnwanted() {
  if (!(wantPeaks_ && !peaksEnded_) && !(wantFeatures_ && !features_)) CancelJob();
}

void TSongDecoding::Run(const TJob& job, const TSetup& setup, const TCancelSignal& cancel) {
  bool known = job.FeaturesKnown;
  if (!known) {
    // The cache is consulted only when the window does not already hold the features.
    if (std::optional<TSongFeatures> cached = LoadCachedFeatures(setup.CacheDir, job.Path)) {
      {
        std::lock_guard guard(mailLock_);
        mailFeatures_.emplace_back(job.Number,
                                   TFeaturesResult{std::move(*cached), TAnalysisError::None, {}});
      }
      emit FeaturesMade(QPrivateSignal());
      known = true;
      if (!job.Decode) {
        // decoded is false, so peaksEnded_ stays false and a later WantPeaks still decodes.
        emit Ended(job.Number, false, QPrivateSignal());
        return;
      }
    }
  }
  TPeakColumns columns(AnalysisRate, ColumnsPerSecond);
  Clock::time_point lastReport = Clock::now();
  const auto report = [&] {
    if (columns.HasPending()) {
      // Read before TakePending, since PendingFirst depends on how many are pending.
      const std::int64_t first = columns.PendingFirst();
      {
        std::lock_guard guard(mailLock_);
        mailPeaks_.push_back({job.Number, first, columns.TakePending()});
      }
      emit PeaksMade(QPrivateSignal());
    }
    lastReport = Clock::now();
  };
  TAnalysisOptions options;
  options.Ffmpeg = setup.Ffmpeg;
  options.Cancel = &cancel;
  options.Measure = !known;
  int reported = -1;
  options.Progress = [&](int percent) {
    // Only a change in whole percent crosses threads.
    percent = std::clamp(percent, 0, 100);
    if (percent == reported) return;
    reported = percent;
    emit ProgressMade(job.Number, percent, QPrivateSignal());
  };
  options.Samples = [&](const float* samples, std::size_t count) {
    // Add stops at MaxPendingPeaks, so a large block takes several rounds, and a report after each
    // full round makes room. A report also goes out once ReportEvery has passed.
    while (count > 0) {
      const std::size_t taken = columns.Add(samples, count, MaxPendingPeaks);
      samples += taken;
      count -= taken;
      if (columns.PendingCount() >= MaxPendingPeaks ||
          Clock::now() - lastReport >= setup.ReportEvery)
        report();
    }
  };
  TFeaturesResult result = setup.Analyser(job.Path, options);
  // A cancelled job reports nothing more and ends with decoded false, so its peaks are not marked
  // complete.
  if (cancel.Cancelled()) {
    emit Ended(job.Number, false, QPrivateSignal());
    return;
  }
  // A decoder that failed midway leaves its last column unfinished.
  if (result.Error != TAnalysisError::NotDecodable) columns.Finish();
  // Flushes the last columns, including the one Finish just closed.
  report();
  if (!known) {
    // A cache that cannot be written costs the next run a decode, nothing more.
    if (result.Error == TAnalysisError::None)
      StoreCachedFeatures(setup.CacheDir, job.Path, result.Features);
    {
      std::lock_guard guard(mailLock_);
      mailFeatures_.emplace_back(job.Number, std::move(result));
    }
    emit FeaturesMade(QPrivateSignal());
  }
  // decoded is true even after an analyser error: the song could not be decoded, and no more peaks
  // will come.
  emit Ended(job.Number, true, QPrivateSignal());
}

void TSongDecoding::JobEnded(quint64 job, bool decoded) {
  // Ended is the worker's last act, so this join returns promptly.
  worker_.join();
  cancel_.reset();
  // The end of a cancelled or superseded job only joins and then kicks.
  if (job == runningJob_) {
    runningJob_ = 0;
    percent_ = -1;
    if (decoded) {
      peaksEnded_ = true;
      emit PeaksFinished();
    }
  }
  Kick();
}
