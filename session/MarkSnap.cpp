/*
 * Moves the timeline's start or end mark onto a beat, or onto a quiet point where no beat is
 * found. Snap queues one request per mark and applies it once the shared decoding has the song's
 * features. Requests with no beat go to quiet_, which ProbeNext works through with one decoder
 * process at a time, reading mono float samples around the mark. Every step first checks that the
 * mark has not moved, and Done follows once nothing waits.
 */
#include "MarkSnap.h"

#include <QProcess>
#include <algorithm>
#include <cmath>

#include "BarGrid.h"
#include "SongDecoding.h"
#include "TimelineModel.h"

namespace {

// The sound read around a mark: the reach of the search and a window's half.
constexpr std::int64_t QuietReachMs = 50;
// The probe reads this far on each side of the mark, 10 ms beyond the search's reach: a mark at
// 5000 ms reads 4940 to 5060 ms.
constexpr std::int64_t ProbeMarginMs = QuietReachMs + 10;

}  // namespace

TMarkSnapper::TMarkSnapper(TSongDecoding& decoding, TTimelineModel& timeline, QObject* parent)
    : QObject(parent), decoding_(decoding), timeline_(timeline) {
  connect(&decoding_, &TSongDecoding::Progress, this, [this](int percent) {
    if (!pending_.empty()) emit Progress(percent);
  });
  connect(&decoding_, &TSongDecoding::FeaturesKnown, this, [this](const TFeaturesResult& features) {
    // Features for another song, or arriving with nothing pending, are ignored.
    if (!pending_.empty() && decoding_.Song() == song_) Apply(features);
  });
}

TMarkSnapper::~TMarkSnapper() { Forget(); }

void TMarkSnapper::SetSong(const QString& path) {
  if (path == song_) return;
  Forget();
  song_ = path;
}

void TMarkSnapper::Forget() {
  // Taken before clearing, so Done is emitted only if something had been waiting.
  const bool waited = Waiting();
  pending_.clear();
  quiet_.clear();
  probing_.reset();
  if (probe_) {
    // Disconnected before the kill, so the dying process's signals no longer reach this object.
    probe_->disconnect(this);
    probe_->kill();
    probe_->waitForFinished(1000);
    probe_.reset();
  }
  if (waited) emit Done();
}

std::int64_t TMarkSnapper::MarkMs(TMark mark) const {
  // A mark set by a column is where the user put it: the column's time, not
  // the whole second a save of it would cut at.
  if (mark == TMark::Start)
    return timeline_.FineStartMs().value_or(std::int64_t(timeline_.StartCol()) * 1000 /
                                            ColumnsPerSecond);
  return timeline_.FineEndMs().value_or(std::int64_t(timeline_.EndCol()) * 1000 / ColumnsPerSecond);
}

bool TMarkSnapper::Unmoved(const TRequest& request) const {
  return MarkMs(request.Mark) == request.FromMs;
}

void TMarkSnapper::Snap(TMark mark, bool downbeat) {
  if (song_.isEmpty()) return;
  // A newer snap of the same mark replaces an older one.
  const auto same = [mark](const TRequest& r) { return r.Mark == mark; };
  // An older request for this mark, waiting for features or for a probe, is dropped.
  std::erase_if(pending_, same);
  std::erase_if(quiet_, same);
  pending_.push_back({mark, downbeat, MarkMs(mark)});
  // Features already known for this song are applied at once.
  if (decoding_.Song() == song_ && decoding_.Features()) {
    Apply(*decoding_.Features());
    return;
  }
  decoding_.WantFeatures(song_);
  if (decoding_.Percent() >= 0) emit Progress(decoding_.Percent());
}

void TMarkSnapper::Apply(const TFeaturesResult& features) {
  std::vector<TRequest> requests;
  // pending_ is emptied here, so Waiting becomes false unless a probe starts.
  requests.swap(pending_);
  for (const TRequest& request : requests) {
    // A mark moved since the request, by the user or by another snap, stays put.
    if (!Unmoved(request)) continue;
    switch (features.Error) {
      case TAnalysisError::None:
        if (const std::optional<double> beat =
                NearestBeat(features.Features, double(request.FromMs) / 1000.0, request.Downbeat)) {
          Move(request.Mark, std::llround(*beat * 1000.0));
          continue;
        }
        // No beat near the mark: the request falls back to the quietest point, like the errors
        // below.
        [[fallthrough]];
      case TAnalysisError::TooShort:
      case TAnalysisError::NoBeat:
      case TAnalysisError::NoRepetition:
      case TAnalysisError::ShorterThanLength:
        quiet_.push_back(request);
        break;
      // An undecodable or cancelled analysis drops the request and leaves the mark alone.
      case TAnalysisError::NotDecodable:
      case TAnalysisError::Cancelled:
        break;
    }
  }
  ProbeNext();
  FinishIfIdle();
}

void TMarkSnapper::Move(TMark mark, std::int64_t toMs) {
  // Never before the song, and never onto or past the other mark.
  const std::int64_t other = MarkMs(mark == TMark::Start ? TMark::End : TMark::Start);
  // side gives -1, 0 or 1 for a time before, at or after the other mark.
  const auto side = [other](std::int64_t ms) { return (ms > other) - (ms < other); };
  const int before = side(MarkMs(mark)), after = side(toMs);
  // With the start at 3000 and the end at 8000, the start may move to 7999 but not to 8000 or
  // 9000.
  if (toMs < 0 || after == 0 || (before != 0 && after != before)) return;
  if (mark == TMark::Start)
    timeline_.SetStartMs(toMs);
  else
    timeline_.SetEndMs(toMs);
}

// The sound around the mark, from a decoder of its own: the song's analysis
// keeps no sound, and a few hundred samples are read in moments.
void TMarkSnapper::ProbeNext() {
  // One probe at a time; ProbeFinished starts the next one.
  if (probe_ || quiet_.empty()) return;
  probing_ = quiet_.front();
  quiet_.erase(quiet_.begin());
  const std::int64_t from = std::max<std::int64_t>(0, probing_->FromMs - ProbeMarginMs);
  probe_ = std::make_unique<QProcess>();
  probe_->setProcessChannelMode(QProcess::SeparateChannels);
  probe_->setStandardInputFile(QProcess::nullDevice());
  connect(probe_.get(), &QProcess::finished, this, &TMarkSnapper::ProbeFinished);
  connect(probe_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that never starts emits no finished, so this ends its request instead.
    if (error == QProcess::FailedToStart) ProbeFinished();
  });
  // The first audio stream is read as one channel at AnalysisRate, as raw 32-bit little-endian
  // floats on standard output. The window is clamped at 0, so a mark at 20 ms reads 0 to 80 ms. A
  // relative path gets a file: prefix.
  probe_->start(
      ffmpeg_,
      {"-nostdin", "-v", "error", "-ss", QString::number(double(from) / 1000.0, 'f', 3), "-t",
       QString::number(double(probing_->FromMs + ProbeMarginMs - from) / 1000.0, 'f', 3), "-i",
       song_.startsWith('/') ? song_ : QStringLiteral("file:") + song_, "-map", "0:a:0", "-ac", "1",
       "-ar", QString::number(AnalysisRate), "-f", "f32le", "pipe:1"});
}

void TMarkSnapper::ProbeFinished() {
  if (!probe_ || !probing_) return;
  const QByteArray pcm = probe_->readAllStandardOutput();
  const bool ok = probe_->exitStatus() == QProcess::NormalExit && probe_->exitCode() == 0;
  // deleteLater, because this runs inside the process's own signal.
  probe_.release()->deleteLater();
  const TRequest request = *std::exchange(probing_, std::nullopt);
  // The mark must still be where it was, and at least one whole sample must have arrived.
  if (ok && Unmoved(request) && pcm.size() >= qsizetype(sizeof(float))) {
    const std::int64_t from = std::max<std::int64_t>(0, request.FromMs - ProbeMarginMs);
    const auto* samples = reinterpret_cast<const float*>(pcm.constData());
    // The window's start is passed with the samples so the result is a song time, which Move still
    // bounds by the other mark.
    Move(request.Mark, QuietestMs(samples, std::size_t(pcm.size()) / sizeof(float), AnalysisRate,
                                  from, request.FromMs, QuietReachMs));
  }
  // Moved or not, the next quiet request is probed, and Done follows once nothing waits.
  ProbeNext();
  FinishIfIdle();
}

void TMarkSnapper::FinishIfIdle() {
  if (!Waiting()) emit Done();
}
