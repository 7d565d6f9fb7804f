// The timeline's zoom: how many view pixels a second of sound takes. It is a
// setting of the view only; the model keeps its columns of a fifth of a
// second, and the painter, the widget and the window convert at this one
// place.
#pragma once

#include <cstdint>
#include <utility>

#include "TimelineModel.h"

// Pixels pixels for every Seconds seconds: whole numbers, so that positions
// convert exactly at the listed scales and a fitted one alike. The default
// is the original look, one pixel a model column.
struct TTimelineScale {
  std::int64_t Pixels = ColumnsPerSecond;
  std::int64_t Seconds = 1;

  static TTimelineScale PerSecond(std::int64_t pixels) { return {pixels, 1}; }
  double PixelsPerSecond() const { return double(Pixels) / double(Seconds); }
  // One pixel a model column: every conversion is the identity.
  bool Original() const { return Pixels == ColumnsPerSecond * Seconds; }
  bool operator==(const TTimelineScale& other) const {
    return Pixels * other.Seconds == other.Pixels * Seconds;
  }

  // The pixel a time or a column's left edge falls in (before 0 as well).
  std::int64_t PixelOfMs(std::int64_t ms) const;
  std::int64_t PixelOfColumn(std::int64_t column) const;
  // The column a pixel's left edge falls in.
  std::int64_t ColumnOfPixel(std::int64_t x) const;
  // The columns a pixel shows, [first, second): where a column is narrower
  // than a pixel, those whose left edge falls in it (never none); else the
  // one column it lies in.
  std::pair<std::int64_t, std::int64_t> ColumnsOfPixel(std::int64_t x) const;
  // The time at a pixel's left edge, rounded down to a millisecond.
  std::int64_t MsOfPixel(std::int64_t x) const;
};

// The scales the keys and the wheel step through, in pixels per second.
inline constexpr std::int64_t ListedScales[] = {1, 2, 5, 10, 20, 50};
// A widget is at most this wide (QWIDGETSIZE_MAX).
inline constexpr std::int64_t WidestView = 16'777'215;

// The view's width of a timeline of columns at scale.
std::int64_t ViewWidth(std::int32_t columns, const TTimelineScale& scale);
// The largest listed scale whose view of columns stays within WidestView.
// The longest timeline fits at the original scale, so that one is always
// there; only songs of days lose the larger ones.
std::int64_t LargestScaleFor(std::int32_t columns);
// The whole timeline across viewportWidth pixels: the song's whole seconds
// shown by exactly the viewport's width.
TTimelineScale FitScale(std::int32_t columns, int viewportWidth);

// The zoom of one window: a listed scale, or the fitted one. Each call says
// whether the scale changed.
class TTimelineZoom {
public:
  const TTimelineScale& Scale() const { return scale_; }
  bool Fitted() const { return fitted_; }

  // The next listed scale up or down; from the fitted one, the nearest
  // listed one that way. No further than the timeline allows.
  bool ZoomIn(std::int32_t columns);
  bool ZoomOut(std::int32_t columns);
  // Fits the timeline into the viewport; when fitted already, back to the
  // listed scale nearest the fitted one.
  bool ToggleFit(std::int32_t columns, int viewportWidth);
  // A new timeline: a fitted zoom fits it, a listed one stays unless the new
  // timeline is too long for it.
  bool TimelineChanged(std::int32_t columns, int viewportWidth);

private:
  bool Set(const TTimelineScale& scale, bool fitted);

  TTimelineScale scale_;
  bool fitted_ = false;
};
