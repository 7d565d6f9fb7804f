// The analyser's reading of an opened MP3, made on a thread of its own so
// the window never waits for a long search. Where the analyser asks its error
// box, the question comes out as a signal and the analysis waits for the
// answer; "retry" goes on exactly as the analyser's own loop does.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "ErrorBoxAnswer.h"
#include "MPEGAudioInfo.h"
#include "MeasuredDuration.h"

struct TSongFacts {
  TMPEGAudioInfo Info;
  TMeasuredDuration Measured;
  QString BitRateText;  // "VBR" or the kbit/s
  QString StereoText;   // "Mono" or "Stereo"
  // The record's whole seconds, unless the audio really there says the
  // record is plainly wrong (a cut-off download, a stream whose rate changes).
  std::int32_t Seconds = 0;
};
Q_DECLARE_METATYPE(TSongFacts)

class TSongAnalysis : public QObject {
  Q_OBJECT
public:
  explicit TSongAnalysis(QObject* parent = nullptr);
  // Cancels a running analysis and waits for its thread.
  ~TSongAnalysis() override;

  // Analyses path (bytes as NativePath gives them) on a thread of its own; an
  // analysis still running is cancelled and waited for first.
  void Start(const QString& path);
  // Until its end has come back to this object's thread.
  bool Running() const { return worker_.joinable(); }
  // The answer to the last ErrorAsked.
  void Answer(TErrorBoxAnswer answer);
  // Nothing is reported of the running analysis any more; it ends soon.
  void Cancel();

signals:
  // The analyser's error box text; Answer() lets the analysis go on.
  void ErrorAsked(const QString& text);
  void Finished(const TSongFacts& facts);
  // From the worker: its question is waiting under lock_; its end.
  void Asking(QPrivateSignal);
  void Ended(QPrivateSignal);

private:
  TSongFacts Run(const QByteArray& path, std::uint64_t generation);
  TErrorBoxAnswer Ask(const std::string& text, std::uint64_t generation);
  void Join();

  // Joined when its end comes back, or before the next one starts. Neither
  // the question nor the facts cross through Qt's event queue, whose locking
  // a race detector cannot see: the one under lock_, the other after the join.
  std::thread worker_;
  TSongFacts facts_;
  std::uint64_t generation_ = 0;  // of the analysis whose end is reported
  std::atomic<std::uint64_t> cancelledUpTo_{0};
  std::mutex lock_;
  std::optional<std::promise<TErrorBoxAnswer>> answer_;
  QString question_;                // the error box text answer_ waits for
  std::uint64_t questionFrom_ = 0;  // the analysis that asks it
  std::uint64_t endedGeneration_ = 0;
};
