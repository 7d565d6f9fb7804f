// The timeline's scales: positions in view pixels and back, the fitted scale,
// the widest view a widget takes, and the steps the keys go through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TimelineZoom.h"

namespace {

// 600 s across a viewport of 361 pixels.
constexpr TTimelineScale Fitted600{361, 600};

std::string Name(const TTimelineScale& scale) {
  return std::to_string(scale.Pixels) + "/" + std::to_string(scale.Seconds);
}

TEST(TimelineScale, TimesAndColumnsInViewPixels) {
  struct Case {
    TTimelineScale scale;
    std::int64_t ms, pixelOfMs;
    std::int64_t column, pixelOfColumn;
  };
  const Case cases[] = {
      {{5, 1}, 65250, 326, 326, 326},
      {{1, 1}, 65250, 65, 326, 65},
      {{2, 1}, 65250, 130, 327, 130},
      {{10, 1}, 65250, 652, 326, 652},
      {{20, 1}, 65250, 1305, 326, 1304},
      {{50, 1}, 65250, 3262, 326, 3260},
      {Fitted600, 65250, 39, 326, 39},
      {Fitted600, 600000, 361, 3000, 361},  // the song's end is the viewport's width
      {{50, 1}, -1, -1, -1, -10},           // before 0 rounds down
      {{1, 1}, -1, -1, -1, -1},
      {{50, 1}, 2'147'483'000, 107'374'150, 10'737'415, 107'374'150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.scale) + " at " + std::to_string(c.ms));
    EXPECT_EQ(c.scale.PixelOfMs(c.ms), c.pixelOfMs);
    EXPECT_EQ(c.scale.PixelOfColumn(c.column), c.pixelOfColumn);
  }
}

TEST(TimelineScale, ColumnsAPixelShows) {
  struct Case {
    TTimelineScale scale;
    std::int64_t x, column, first, end;
  };
  const Case cases[] = {
      {{5, 1}, 34, 34, 34, 35}, {{1, 1}, 13, 65, 65, 70},
      {{2, 1}, 0, 0, 0, 3},     {{2, 1}, 1, 2, 3, 5},
      {{10, 1}, 7, 3, 3, 4},    {{50, 1}, 3262, 326, 326, 327},
      {{50, 1}, -1, -1, -1, 0}, {Fitted600, 0, 0, 0, 9},
      {Fitted600, 1, 8, 9, 17}, {Fitted600, 360, 2991, 2992, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.scale) + " pixel " + std::to_string(c.x));
    EXPECT_EQ(c.scale.ColumnOfPixel(c.x), c.column);
    EXPECT_EQ(c.scale.ColumnsOfPixel(c.x), std::make_pair(c.first, c.end));
  }
}

// Narrower columns than pixels: the pixels share the columns out among
// themselves, none left out, none twice, none empty.
TEST(TimelineScale, PixelsShareOutTheColumns) {
  for (const TTimelineScale scale :
       {TTimelineScale{1, 1}, TTimelineScale{2, 1}, Fitted600, TTimelineScale{361, 2'147'483}}) {
    SCOPED_TRACE(Name(scale));
    std::int64_t next = 0;
    for (std::int64_t x = 0; x < 361; ++x) {
      const auto [first, end] = scale.ColumnsOfPixel(x);
      ASSERT_EQ(first, next) << x;
      ASSERT_LT(first, end) << x;
      ASSERT_EQ(scale.PixelOfColumn(first), x);
      next = end;
    }
  }
}

TEST(TimelineScale, FitTheWholeSongIntoTheViewport) {
  struct Case {
    std::int32_t columns;
    int viewport;
    TTimelineScale scale;
  };
  const Case cases[] = {
      {3000, 361, Fitted600}, {900, 360, {2, 1}}, {10'737'415, 361, {361, 2'147'483}},
      {25, 361, {361, 5}},  // larger than any listed scale: the song still fills the view
      {0, 361, {5, 1}},     // nothing to fit
      {3000, 0, {5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const TTimelineScale fit = FitScale(c.columns, c.viewport);
    EXPECT_EQ(Name(fit), Name(c.scale));
    if (c.columns > 0 && c.viewport > 0) EXPECT_EQ(ViewWidth(c.columns, fit), c.viewport);
  }
}

// The view of a timeline stays within a widget's widest; the original scale
// always fits.
TEST(TimelineScale, TheLargestScaleALongSongTakes) {
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {3000, 50},        {335'544 * 5, 50},  // 16 777 200 pixels
      {335'545 * 5, 20}, {838'860 * 5, 20},
      {838'861 * 5, 10}, {10'737'415, 5},  // the longest timeline
  };
  for (const auto& [columns, scale] : cases) {
    EXPECT_EQ(LargestScaleFor(columns), scale) << columns;
    EXPECT_LE(ViewWidth(columns, TTimelineScale::PerSecond(scale)), WidestView) << columns;
  }
}

TEST(TimelineZoom, KeysStepThroughTheListedScalesAndTheFit) {
  enum class TKey { In, Out, Fit };
  struct Step {
    TKey key;
    std::int32_t columns;
    double pixelsPerSecond;
    bool fitted, changed;
  };
  constexpr std::int32_t Song = 3000;  // 600 s
  const double fitted = 361.0 / 600;
  const std::vector<Step> steps = {
      {TKey::In, Song, 10, false, true},
      {TKey::In, Song, 20, false, true},
      {TKey::In, Song, 50, false, true},
      {TKey::In, Song, 50, false, false},  // the largest
      {TKey::Out, Song, 20, false, true},
      {TKey::Fit, Song, fitted, true, true},
      {TKey::In, Song, 1, false, true},  // the nearest listed scale above
      {TKey::Out, Song, 1, false, false},
      {TKey::Fit, Song, fitted, true, true},
      {TKey::Out, Song, fitted, true, false},  // none below
      {TKey::Fit, Song, 1, false, true},       // nearest by ratio: 0.6 is nearer 1 than 0.5
      {TKey::Fit, 1000, 361.0 / 200, true, true},
      {TKey::Out, 1000, 1, false, true},
      {TKey::Fit, 1000, 361.0 / 200, true, true},
      {TKey::Fit, 1000, 2, false, true},
      {TKey::Fit, 10'737'415, 361.0 / 2'147'483, true, true},
      {TKey::In, 10'737'415, 1, false, true},
      {TKey::In, 10'737'415, 2, false, true},
      {TKey::In, 10'737'415, 5, false, true},
      {TKey::In, 10'737'415, 5, false, false},  // wider views than a widget takes
      {TKey::Fit, 10'737'415, 361.0 / 2'147'483, true, true},
      {TKey::Fit, 10'737'415, 1, false, true},  // the nearest listed one
      {TKey::Fit, 0, 1, false, false},          // no song, no fit
  };
  TTimelineZoom zoom;
  EXPECT_TRUE(zoom.Scale().Original());
  EXPECT_FALSE(zoom.Fitted());
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    bool changed = false;
    switch (s.key) {
      case TKey::In:
        changed = zoom.ZoomIn(s.columns);
        break;
      case TKey::Out:
        changed = zoom.ZoomOut(s.columns);
        break;
      case TKey::Fit:
        changed = zoom.ToggleFit(s.columns, 361);
        break;
    }
    EXPECT_DOUBLE_EQ(zoom.Scale().PixelsPerSecond(), s.pixelsPerSecond);
    EXPECT_EQ(zoom.Fitted(), s.fitted);
    EXPECT_EQ(changed, s.changed);
  }
}

// A new song: a fitted zoom fits it, a listed scale stays unless the song
// is too long for it.
TEST(TimelineZoom, ANewTimelineKeepsOrFitsTheScale) {
  TTimelineZoom zoom;
  for (int i = 0; i < 3; ++i) zoom.ZoomIn(3000);
  ASSERT_DOUBLE_EQ(zoom.Scale().PixelsPerSecond(), 50);
  EXPECT_FALSE(zoom.TimelineChanged(6000, 361));
  EXPECT_DOUBLE_EQ(zoom.Scale().PixelsPerSecond(), 50);
  EXPECT_TRUE(zoom.TimelineChanged(838'861 * 5, 361));
  EXPECT_DOUBLE_EQ(zoom.Scale().PixelsPerSecond(), 10);
  EXPECT_FALSE(zoom.TimelineChanged(0, 361));

  zoom.ToggleFit(3000, 361);
  EXPECT_TRUE(zoom.TimelineChanged(1000, 361));
  EXPECT_TRUE(zoom.Fitted());
  EXPECT_DOUBLE_EQ(zoom.Scale().PixelsPerSecond(), 361.0 / 200);
  EXPECT_FALSE(zoom.TimelineChanged(0, 361));
  EXPECT_TRUE(zoom.Fitted());
}

}  // namespace
