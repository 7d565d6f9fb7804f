#include "HookFinder.h"

#include <algorithm>
#include <utility>

#include "FeatureCache.h"
#include "NativePath.h"

namespace {

// A ringtone longer than an iPhone takes is never offered: every format can
// then save every candidate whole.
constexpr double LongestHookS = 40.0;
constexpr int HookCount = 3;

}  // namespace

THookFinder::THookFinder(QObject* parent)
    : QObject(parent),
      analyser_(&THookFinder::CachedAnalysis),
      search_([](const TSongFeatures& song, double lengthS) {
        return FindHooks(song, lengthS, LongestHookS, HookCount);
      }) {
  qRegisterMetaType<TAnalysisError>();
  connect(
      this, &THookFinder::ProgressMade, this,
      [this](int percent, quint64 generation) {
        if (generation == generation_ && generation > cancelledUpTo_) emit Progress(percent);
      },
      Qt::QueuedConnection);
  connect(this, &THookFinder::Ended, this, &THookFinder::Finish, Qt::QueuedConnection);
}

THookFinder::~THookFinder() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

TFeaturesResult THookFinder::CachedAnalysis(const std::string& path,
                                            const TAnalysisOptions& options) {
  const std::string cacheDir = DefaultFeatureCacheDir();
  if (std::optional<TSongFeatures> cached = LoadCachedFeatures(cacheDir, path))
    return {std::move(*cached), TAnalysisError::None, {}};
  TFeaturesResult result = AnalyseSong(path, options);
  // A cache that cannot be written costs the next run a decode, nothing more.
  if (result.Error == TAnalysisError::None) StoreCachedFeatures(cacheDir, path, result.Features);
  return result;
}

bool THookFinder::Searching() const {
  return (worker_.joinable() || pending_) && generation_ > cancelledUpTo_;
}

void THookFinder::Find(const QString& path, double lengthS) {
  if (Searching() && path == jobPath_) {
    wantedLengthS_ = lengthS;
    return;
  }
  Cancel();
  TJob job{++generation_, path, lengthS, std::nullopt, std::nullopt};
  if (path == featuresPath_) {
    job.Features = features_;
    job.Failure = failure_;
  }
  jobPath_ = path;
  wantedLengthS_ = lengthS;
  // The cancelled worker ends within moments; its end starts this one, so
  // the window never waits for a join.
  if (worker_.joinable())
    pending_ = std::move(job);
  else
    Launch(std::move(job));
}

void THookFinder::Cancel() {
  cancelledUpTo_ = generation_;
  pending_.reset();
  if (cancel_) cancel_->Cancel();
}

void THookFinder::Forget() {
  Cancel();
  jobPath_.clear();
  featuresPath_.clear();
  features_.reset();
  failure_.reset();
}

void THookFinder::Launch(TJob job) {
  cancel_ = std::make_unique<TCancelSignal>();
  const std::string ffmpeg =
      ffmpeg_.isEmpty() ? std::string("ffmpeg") : NativePath(ffmpeg_).toStdString();
  worker_ = std::thread([this, job = std::move(job), analyser = analyser_, search = search_, ffmpeg,
                         cancel = cancel_.get()] {
    outcome_ = Run(job, analyser, search, ffmpeg, *cancel);
    emit Ended(QPrivateSignal());
  });
}

THookFinder::TOutcome THookFinder::Run(const TJob& job, const TAnalyser& analyser,
                                       const TSearch& search, const std::string& ffmpeg,
                                       const TCancelSignal& cancel) {
  TOutcome outcome;
  outcome.Generation = job.Generation;
  outcome.LengthS = job.LengthS;
  if (job.Failure) {
    outcome.Features = *job.Failure;
    return outcome;
  }
  if (job.Features) {
    outcome.Features.Features = *job.Features;
  } else {
    TAnalysisOptions options;
    options.Ffmpeg = ffmpeg;
    options.Cancel = &cancel;
    int reported = -1;
    options.Progress = [this, &reported, generation = job.Generation](int percent) {
      percent = std::clamp(percent, 0, 100);
      if (percent == reported) return;
      reported = percent;
      emit ProgressMade(percent, generation, QPrivateSignal());
    };
    outcome.Features = analyser(NativePath(job.Path).toStdString(), options);
    outcome.Analysed = true;
    if (outcome.Features.Error != TAnalysisError::None) return outcome;
  }
  if (cancel.Cancelled()) {
    outcome.Hooks.Error = TAnalysisError::Cancelled;
    return outcome;
  }
  outcome.Hooks = search(outcome.Features.Features, job.LengthS);
  if (outcome.Hooks.Error == TAnalysisError::None && outcome.Hooks.Hooks.empty())
    outcome.Hooks.Error = TAnalysisError::NoRepetition;
  return outcome;
}

void THookFinder::Finish() {
  worker_.join();
  cancel_.reset();
  TOutcome outcome = std::move(outcome_);
  const bool current = outcome.Generation == generation_ && outcome.Generation > cancelledUpTo_;
  if (!current) {
    if (pending_) Launch(*std::exchange(pending_, std::nullopt));
    return;
  }
  const TFeaturesResult& analysis = outcome.Features;
  if (outcome.Analysed && analysis.Error != TAnalysisError::Cancelled) {
    featuresPath_ = jobPath_;
    features_.reset();
    failure_.reset();
    if (analysis.Error == TAnalysisError::None)
      features_ = analysis.Features;
    else
      failure_ = analysis;
  }
  // The length changed while the song was analysed: its features are searched again.
  if (analysis.Error == TAnalysisError::None && outcome.LengthS != wantedLengthS_) {
    Launch(TJob{++generation_, jobPath_, wantedLengthS_, analysis.Features, std::nullopt});
    return;
  }
  if (analysis.Error != TAnalysisError::None)
    emit Failed(analysis.Error, QString::fromStdString(analysis.Reason));
  else if (outcome.Hooks.Error != TAnalysisError::None)
    emit Failed(outcome.Hooks.Error, QString::fromStdString(outcome.Hooks.Reason));
  else
    emit Found(outcome.Hooks.Hooks, outcome.LengthS);
}
