/*
 * Reads a song's facts on a worker thread, and lets that thread ask the user questions through the
 * window. Start cancels and joins any earlier run, then starts a worker under a new generation.
 * The analyser checks for cancellation at each pump and asks through Ask, which hands a promise
 * across with the queued Asking signal and blocks until Answer fulfils it. The queued Ended joins
 * the worker and emits Finished unless its run was cancelled.
 */
#include "SongAnalysis.h"

#include <algorithm>
#include <climits>

#include "MPGTools.h"
#include "NativePath.h"

namespace {

// Thrown from the analyser's pump to end a cancelled search at once.
struct TCancelled {};

}  // namespace

TSongAnalysis::TSongAnalysis(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TSongFacts>();
  connect(
      this, &TSongAnalysis::Asking, this,
      [this] {
        QString shown;
        {
          const std::lock_guard<std::mutex> guard(lock_);
          // The question was answered already, or its run was cancelled before the queued signal
          // arrived, so no dialog is shown.
          if (!answer_ || questionFrom_ <= cancelledUpTo_) return;
          shown = question_;
        }
        emit ErrorAsked(shown);
      },
      Qt::QueuedConnection);
  connect(
      this, &TSongAnalysis::Ended, this,
      [this] {
        {
          // An earlier analysis, joined by the Start that followed it.
          const std::lock_guard<std::mutex> guard(lock_);
          if (!worker_.joinable() || endedGeneration_ != generation_) return;
        }
        Join();
        if (generation_ > cancelledUpTo_) emit Finished(facts_);
      },
      Qt::QueuedConnection);
}

TSongAnalysis::~TSongAnalysis() {
  Cancel();
  Join();
}

void TSongAnalysis::Join() {
  if (worker_.joinable()) worker_.join();
}

void TSongAnalysis::Start(const QString& path) {
  Cancel();
  Join();
  const std::uint64_t generation = ++generation_;
  worker_ = std::thread([this, bytes = NativePath(path), generation] {
    facts_ = Run(bytes, generation);
    {
      const std::lock_guard<std::mutex> guard(lock_);
      endedGeneration_ = generation;
    }
    emit Ended(QPrivateSignal());
  });
}

void TSongAnalysis::Answer(TErrorBoxAnswer answer) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (!answer_) return;
  answer_->set_value(answer);
  answer_.reset();
}

void TSongAnalysis::Cancel() {
  cancelledUpTo_ = generation_;
  // Releases a worker blocked in Ask, which otherwise waits on its future with no one left to
  // answer.
  Answer(TErrorBoxAnswer::Cancel);
}

TErrorBoxAnswer TSongAnalysis::Ask(const std::string& text, std::uint64_t generation) {
  const QString shown = DisplayPath(PathFromNative(text));
  std::future<TErrorBoxAnswer> answer;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // A cancelled run gets Cancel without a question being shown.
    if (generation <= cancelledUpTo_) return TErrorBoxAnswer::Cancel;
    answer_.emplace();
    answer = answer_->get_future();
    question_ = shown;
    questionFrom_ = generation;
  }
  emit Asking(QPrivateSignal());
  return answer.get();
}

TSongFacts TSongAnalysis::Run(const QByteArray& path, std::uint64_t generation) {
  TMPEGAudio analyser;
  analyser.OnPump = [this, generation] {
    // The throw ends the analysis at the next pump after a cancel.
    if (generation <= cancelledUpTo_) throw TCancelled{};
  };
  analyser.ErrorBox = [this, generation](const std::string& text) { return Ask(text, generation); };
  TSongFacts facts;
  try {
    analyser.SetFileName(path.toStdString());
  } catch (const TCancelled&) {
    // Empty facts; Ended still fires, but the cancelled generation keeps Finished from being
    // emitted.
    return facts;
  }
  facts.Info = analyser.Info;
  facts.Measured = analyser.Measured();
  facts.BitRateText = QString::fromStdString(analyser.BitRateText());
  facts.StereoText = QString::fromStdString(analyser.StereoText());
  facts.Seconds = analyser.Info.Duration;
  // If the recorded duration is far from the measured length, the measured milliseconds win,
  // truncated to seconds and clamped: 185432 ms gives 185.
  if (FarFromRecord(analyser.Info.Duration, facts.Measured))
    facts.Seconds = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(facts.Measured.Milliseconds / 1000, 0, INT32_MAX));
  return facts;
}
