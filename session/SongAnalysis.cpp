#include "SongAnalysis.h"

#include <QtConcurrent/QtConcurrentRun>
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
  connect(&watcher_, &QFutureWatcher<TSongFacts>::finished, this, [this] {
    const QFuture<TSongFacts> done = watcher_.future();
    if (generation_ > cancelledUpTo_ && done.resultCount() > 0) emit Finished(done.result());
  });
}

TSongAnalysis::~TSongAnalysis() {
  Cancel();
  watcher_.waitForFinished();
}

void TSongAnalysis::Start(const QString& path) {
  Cancel();
  watcher_.waitForFinished();
  const std::uint64_t generation = ++generation_;
  watcher_.setFuture(QtConcurrent::run(
      [this, bytes = NativePath(path), generation] { return Run(bytes, generation); }));
}

void TSongAnalysis::Answer(TErrorBoxAnswer answer) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (!answer_) return;
  answer_->set_value(answer);
  answer_.reset();
}

void TSongAnalysis::Cancel() {
  cancelledUpTo_ = generation_;
  Answer(TErrorBoxAnswer::Cancel);
}

TErrorBoxAnswer TSongAnalysis::Ask(const std::string& text, std::uint64_t generation) {
  std::future<TErrorBoxAnswer> answer;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (generation <= cancelledUpTo_) return TErrorBoxAnswer::Cancel;
    answer_.emplace();
    answer = answer_->get_future();
  }
  const QString shown = DisplayPath(PathFromNative(text));
  QMetaObject::invokeMethod(
      this,
      [this, shown, generation] {
        if (generation > cancelledUpTo_) emit ErrorAsked(shown);
      },
      Qt::QueuedConnection);
  return answer.get();
}

TSongFacts TSongAnalysis::Run(const QByteArray& path, std::uint64_t generation) {
  TMPEGAudio analyser;
  analyser.OnPump = [this, generation] {
    if (generation <= cancelledUpTo_) throw TCancelled{};
  };
  analyser.ErrorBox = [this, generation](const std::string& text) { return Ask(text, generation); };
  TSongFacts facts;
  try {
    analyser.SetFileName(path.toStdString());
  } catch (const TCancelled&) {
    return facts;
  }
  facts.Info = analyser.Info;
  facts.Measured = analyser.Measured();
  facts.BitRateText = QString::fromStdString(analyser.BitRateText());
  facts.StereoText = QString::fromStdString(analyser.StereoText());
  facts.Seconds = analyser.Info.Duration;
  if (FarFromRecord(analyser.Info.Duration, facts.Measured))
    facts.Seconds = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(facts.Measured.Milliseconds / 1000, 0, INT32_MAX));
  return facts;
}
