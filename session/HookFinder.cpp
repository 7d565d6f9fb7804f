/*
 * Runs chorus searches for the newest request on one worker thread at a time, taking features from
 * the shared decoding. Find searches features that are already known at once, or waits for
 * FeaturesKnown. A queued Ended brings each worker's end back to Finish, which joins it, drops
 * stale outcomes, starts a parked job or searches again for a changed length.
 */
#include "HookFinder.h"

#include <utility>

namespace {

// A ringtone longer than an iPhone takes is never offered: every format can
// then save every candidate whole.
constexpr double LongestHookS = 40.0;
constexpr int HookCount = 3;

}  // namespace

THookFinder::THookFinder(TSongDecoding& decoding, QObject* parent)
    : QObject(parent), decoding_(decoding), search_([](const TSongFeatures& song, double lengthS) {
        // Each search asks for HookCount candidates, none longer than LongestHookS.
        return FindHooks(song, lengthS, LongestHookS, HookCount);
      }) {
  qRegisterMetaType<TAnalysisError>();
  connect(&decoding_, &TSongDecoding::Progress, this, [this](int percent) {
    if (waiting_) emit Progress(percent);
  });
  connect(&decoding_, &TSongDecoding::FeaturesKnown, this, [this](const TFeaturesResult& analysis) {
    // Features for another song, or arriving after Cancel, are ignored.
    if (!waiting_ || decoding_.Song() != jobPath_) return;
    waiting_ = false;
    Search(analysis);
  });
  // Queued, so Finish runs on this object's thread and its join waits only for the worker's last
  // steps.
  connect(this, &THookFinder::Ended, this, &THookFinder::Finish, Qt::QueuedConnection);
}

THookFinder::~THookFinder() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

bool THookFinder::Searching() const {
  // A worker still running after Cancel no longer counts, because cancelledUpTo_ then equals
  // generation_.
  return (waiting_ || worker_.joinable() || pending_) && generation_ > cancelledUpTo_;
}

void THookFinder::Find(const QString& path, double lengthS) {
  // Finish sees the new length differ from the outcome's and searches again.
  if (Searching() && path == jobPath_) {
    wantedLengthS_ = lengthS;
    return;
  }
  // Cancel first, so an older worker's outcome fails the generation test in Finish.
  Cancel();
  ++generation_;
  jobPath_ = path;
  wantedLengthS_ = lengthS;
  if (decoding_.Song() == path && decoding_.Features()) {
    Search(*decoding_.Features());
    return;
  }
  waiting_ = true;
  decoding_.WantFeatures(path);
  // A decoding that was under way already (for the waveform) shows how far it is.
  if (decoding_.Percent() >= 0) emit Progress(decoding_.Percent());
}

void THookFinder::Search(const TFeaturesResult& analysis) {
  TJob job{generation_, wantedLengthS_, analysis};
  // The cancelled search ends within moments; its end starts this one, so
  // the window never waits for a join.
  if (worker_.joinable())
    pending_ = std::move(job);
  else
    Launch(std::move(job));
}

void THookFinder::Cancel() {
  // Marks every generation issued so far as stale.
  cancelledUpTo_ = generation_;
  pending_.reset();
  if (std::exchange(waiting_, false)) decoding_.DropFeatures();
}

void THookFinder::Forget() {
  Cancel();
  jobPath_.clear();
}

void THookFinder::Launch(TJob job) {
  worker_ = std::thread([this, job = std::move(job), search = search_] {
    outcome_ = Run(job, search);
    emit Ended(QPrivateSignal());
  });
}

THookFinder::TOutcome THookFinder::Run(const TJob& job, const TSearch& search) {
  TOutcome outcome;
  outcome.Generation = job.Generation;
  outcome.LengthS = job.LengthS;
  outcome.Analysis = job.Analysis;
  // A failed analysis comes back unsearched, so Finish reports its error.
  if (job.Analysis.Error != TAnalysisError::None) return outcome;
  outcome.Hooks = search(job.Analysis.Features, job.LengthS);
  // Found is therefore emitted only with at least one candidate.
  if (outcome.Hooks.Error == TAnalysisError::None && outcome.Hooks.Hooks.empty())
    outcome.Hooks.Error = TAnalysisError::NoRepetition;
  return outcome;
}

void THookFinder::Finish() {
  worker_.join();
  TOutcome outcome = std::move(outcome_);
  const bool current = outcome.Generation == generation_ && outcome.Generation > cancelledUpTo_;
  if (!current) {
    // A stale outcome is dropped, and the job Search parked while this worker ran starts now.
    if (pending_) Launch(*std::exchange(pending_, std::nullopt));
    return;
  }
  const TFeaturesResult& analysis = outcome.Analysis;
  // The length changed while the song was analysed: its features are searched again.
  if (analysis.Error == TAnalysisError::None && outcome.LengthS != wantedLengthS_) {
    Launch(TJob{generation_, wantedLengthS_, analysis});
    return;
  }
  if (analysis.Error != TAnalysisError::None)
    emit Failed(analysis.Error, QString::fromStdString(analysis.Reason));
  else if (outcome.Hooks.Error != TAnalysisError::None)
    emit Failed(outcome.Hooks.Error, QString::fromStdString(outcome.Hooks.Reason));
  else
    emit Found(outcome.Hooks.Hooks, outcome.LengthS);
}
