/*
 * Converts decoded peaks to pixel half-heights and pushes them to the renderer, ignoring batches
 * from any song but the one captured at Start. Start paints what is decoded already, then listens
 * for new batches until Stop disconnects.
 */
#include "RealEnvelope.h"

#include <algorithm>
#include <cmath>

#include "SongDecoding.h"
#include "WaveRender.h"

namespace {
constexpr double FloorDb = -48.0;
constexpr double FloorPixels = 2.0;
}  // namespace

std::int32_t PeakHalfHeight(float peak, std::int32_t renderHeight) {
  // The band's half height: the band covers rows 16 .. height - 9.
  const std::int32_t half = std::max((renderHeight - 24) / 2, 1);
  // Zero, negative and NaN peaks all fail this test and give 1.
  if (!(peak > 0)) return 1;
  const double db = 20.0 * std::log10(std::min<double>(peak, 1.0));
  // E.g. a height of 124 gives half 50; a peak at −24 dB gives 2 + 48 × 24 / 48 = 26 pixels.
  const double pixels = FloorPixels + (half - FloorPixels) * (db - FloorDb) / -FloorDb;
  return std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(pixels)), 1, half);
}

TRealEnvelope::TRealEnvelope(TSongDecoding& decoding) : decoding_(decoding) {}

TRealEnvelope::~TRealEnvelope() { Stop(); }

void TRealEnvelope::Start(const QString& path, TWaveRender& render) {
  Stop();
  render_ = &render;
  path_ = path;
  decoding_.WantPeaks(path);
  song_ = decoding_.SongSerial();
  running_ = !decoding_.PeaksEnded();
  Show(0, decoding_.Peaks());
  // The connections go through context_, so Stop drops exactly these and leaves other listeners of
  // the decoding alone.
  QObject::connect(&decoding_, &TSongDecoding::PeaksDecoded, &context_,
                   [this](qint64 first, const std::vector<float>& peaks) { Show(first, peaks); });
  QObject::connect(&decoding_, &TSongDecoding::PeaksFinished, &context_, [this] {
    if (decoding_.SongSerial() == song_) running_ = false;
  });
}

void TRealEnvelope::Stop() {
  QObject::disconnect(&decoding_, nullptr, &context_, nullptr);
  // render_ is set only between Start and Stop, so a second Stop drops nothing, and only the song
  // this object asked for is dropped.
  if (render_ && decoding_.SongSerial() == song_) decoding_.DropPeaks();
  render_ = nullptr;
  path_.clear();
  running_ = false;
}

void TRealEnvelope::Show(std::int64_t first, const std::vector<float>& peaks) {
  // Columns of a song opened since are never painted into this timeline.
  if (!render_ || peaks.empty() || decoding_.SongSerial() != song_ || first > INT32_MAX) return;
  const std::int32_t height = render_->Height();
  std::vector<std::int32_t> heights(peaks.size());
  std::transform(peaks.begin(), peaks.end(), heights.begin(),
                 [height](float peak) { return PeakHalfHeight(peak, height); });
  render_->SetRealEnvelope(static_cast<std::int32_t>(first), heights);
}
