#include "RealEnvelope.h"

#include <algorithm>
#include <cmath>

#include "NativePath.h"
#include "WaveRender.h"
#include "gstEnvelopeDecoder.h"

namespace {
constexpr double FloorDb = -48.0;
constexpr double FloorPixels = 2.0;
}  // namespace

std::int32_t PeakHalfHeight(float peak, std::int32_t renderHeight) {
  // The band's half height: the band covers rows 16 .. height - 9.
  const std::int32_t half = std::max((renderHeight - 24) / 2, 1);
  if (!(peak > 0)) return 1;
  const double db = 20.0 * std::log10(std::min<double>(peak, 1.0));
  const double pixels = FloorPixels + (half - FloorPixels) * (db - FloorDb) / -FloorDb;
  return std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(pixels)), 1, half);
}

TRealEnvelope::TRealEnvelope() = default;

TRealEnvelope::~TRealEnvelope() { Stop(); }

void TRealEnvelope::Start(const QString& path, TWaveRender& render) {
  Stop();
  render_ = &render;
  path_ = path;
  running_ = true;
  const std::uint64_t generation = generation_;
  const std::int32_t height = render.Height();
  // Reports queued before a Stop arrive with an old generation and are dropped.
  auto deliver = [this, generation](auto apply) {
    QMetaObject::invokeMethod(
        &context_,
        [this, generation, apply = std::move(apply)] {
          if (generation == generation_) apply();
        },
        Qt::QueuedConnection);
  };
  decoder_ = std::make_unique<TEnvelopeDecoder>(
      NativePath(path).toStdString(), ColumnsPerSecond,
      [deliver, height, this](std::int64_t first, std::vector<float> peaks) {
        std::vector<std::int32_t> heights(peaks.size());
        std::transform(peaks.begin(), peaks.end(), heights.begin(),
                       [height](float peak) { return PeakHalfHeight(peak, height); });
        deliver([this, first, heights = std::move(heights)] {
          if (first <= INT32_MAX)
            render_->SetRealEnvelope(static_cast<std::int32_t>(first), heights);
        });
      },
      [deliver, this](bool) { deliver([this] { running_ = false; }); });
}

void TRealEnvelope::Stop() {
  ++generation_;
  decoder_.reset();
  render_ = nullptr;
  path_.clear();
  running_ = false;
}
