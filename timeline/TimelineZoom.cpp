/*
 * Converts between milliseconds, model columns and view pixels with exact integer ratios, and
 * keeps one window's zoom as either a listed scale or a fitted ratio. Every conversion clamps its
 * input to a far bound, multiplies, then divides rounding toward minus infinity. TTimelineZoom
 * routes every change through Set, which reports whether the ratio changed, while LargestScaleFor
 * caps each listed choice by the timeline's length.
 */
#include "TimelineZoom.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numeric>

// Compilation fails if the constant ever differs from Qt's limit.
static_assert(WidestView == QWIDGETSIZE_MAX);

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Rounds toward minus infinity where / truncates toward zero: -7 / 2 gives -4, not -3.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// Far beyond any timeline (2^38 ms is 8.7 years, 2^30 pixels 64 times the
// widest view), near enough that the products below stay in 64 bits.
constexpr std::int64_t FarMs = std::int64_t{1} << 38;
constexpr std::int64_t FarPixels = std::int64_t{1} << 30;
constexpr std::int64_t FarColumns = std::int64_t{1} << 36;

}  // namespace

std::int64_t TTimelineScale::PixelOfMs(std::int64_t ms) const {
  // Clamping first bounds the product: 2^38 times a Pixels of at most WidestView stays under 2^63.
  return FloorDiv(std::clamp(ms, -FarMs, FarMs) * Pixels, 1000 * Seconds);
}

std::int64_t TTimelineScale::PixelOfColumn(std::int64_t column) const {
  return FloorDiv(std::clamp(column, -FarColumns, FarColumns) * Pixels, ColumnsPerSecond * Seconds);
}

std::int64_t TTimelineScale::ColumnOfPixel(std::int64_t x) const {
  return FloorDiv(std::clamp(x, -FarPixels, FarPixels) * ColumnsPerSecond * Seconds, Pixels);
}

std::pair<std::int64_t, std::int64_t> TTimelineScale::ColumnsOfPixel(std::int64_t x) const {
  // Each column is at least a pixel wide here, so a pixel lies inside one column.
  if (Pixels >= ColumnsPerSecond * Seconds) {
    const std::int64_t column = ColumnOfPixel(x);
    return {column, column + 1};
  }
  // Columns are narrower than a pixel here: every pixel holds a left edge.
  const auto firstEdgeAtOrAfter = [this](std::int64_t pixel) {
    return CeilDiv(std::clamp(pixel, -FarPixels, FarPixels) * ColumnsPerSecond * Seconds, Pixels);
  };
  return {firstEdgeAtOrAfter(x), firstEdgeAtOrAfter(x + 1)};
}

std::int64_t TTimelineScale::MsOfPixel(std::int64_t x) const {
  return FloorDiv(std::clamp(x, -FarPixels, FarPixels) * 1000 * Seconds, Pixels);
}

std::int64_t ViewWidth(std::int32_t columns, const TTimelineScale& scale) {
  return scale.PixelOfColumn(std::max(columns, 0));
}

std::int64_t LargestScaleFor(std::int32_t columns) {
  for (auto scale = std::rbegin(ListedScales); scale != std::rend(ListedScales); ++scale)
    if (ViewWidth(columns, TTimelineScale::PerSecond(*scale)) <= WidestView) return *scale;
  return ListedScales[0];
}

TTimelineScale FitScale(std::int32_t columns, int viewportWidth) {
  const std::int64_t seconds = CeilDiv(std::max(columns, 0), ColumnsPerSecond);
  if (seconds < 1 || viewportWidth < 1) return {};
  const std::int64_t pixels = std::min<std::int64_t>(viewportWidth, WidestView);
  // Reducing by the gcd keeps both terms small, e.g. 1000 pixels over 300 seconds gives 10 / 3.
  const std::int64_t common = std::gcd(pixels, seconds);
  return {pixels / common, seconds / common};
}

bool TTimelineZoom::Set(const TTimelineScale& scale, bool fitted) {
  const bool changed = !(scale == scale_);
  scale_ = scale;
  fitted_ = fitted;
  return changed;
}

bool TTimelineZoom::ZoomIn(std::int32_t columns) {
  const std::int64_t largest = LargestScaleFor(columns);
  for (const std::int64_t scale : ListedScales)
    if (scale * scale_.Seconds > scale_.Pixels && scale <= largest)
      return Set(TTimelineScale::PerSecond(scale), false);
  return false;
}

bool TTimelineZoom::ZoomOut(std::int32_t columns) {
  const std::int64_t largest = LargestScaleFor(columns);
  for (auto scale = std::rbegin(ListedScales); scale != std::rend(ListedScales); ++scale)
    if (*scale * scale_.Seconds < scale_.Pixels && *scale <= largest)
      return Set(TTimelineScale::PerSecond(*scale), false);
  return false;
}

bool TTimelineZoom::ToggleFit(std::int32_t columns, int viewportWidth) {
  if (!fitted_) {
    if (columns < 1 || viewportWidth < 1) return false;
    return Set(FitScale(columns, viewportWidth), true);
  }
  // Nearest as the eye sees it: by ratio, not by difference.
  const std::int64_t largest = LargestScaleFor(columns);
  // E.g. a fitted 3.33 pixels a second lies 0.51 from 2 and 0.41 from 5 in log terms, so 5 is
  // taken; the strict < keeps the smaller scale on a tie.
  const double fitted = std::log(scale_.PixelsPerSecond());
  std::int64_t nearest = ListedScales[0];
  for (const std::int64_t scale : ListedScales)
    if (scale <= largest &&
        std::abs(std::log(double(scale)) - fitted) < std::abs(std::log(double(nearest)) - fitted))
      nearest = scale;
  return Set(TTimelineScale::PerSecond(nearest), false);
}

bool TTimelineZoom::TimelineChanged(std::int32_t columns, int viewportWidth) {
  if (fitted_) {
    if (columns < 1 || viewportWidth < 1) return false;
    return Set(FitScale(columns, viewportWidth), true);
  }
  const std::int64_t largest = LargestScaleFor(columns);
  // Only a listed scale too wide for the new length changes, and then to the largest one allowed.
  if (scale_.Pixels > largest * scale_.Seconds)
    return Set(TTimelineScale::PerSecond(largest), false);
  return false;
}
