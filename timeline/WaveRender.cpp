#include "WaveRender.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QStaticText>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

// 0x00RRGGBB
constexpr QRgb BackColor = 0x000000;
constexpr QRgb WaveColor = 0x008000;
constexpr QRgb SelectionColor = 0x808080;
constexpr QRgb StartMarkColor = 0xFFFF00;
constexpr QRgb EndMarkColor = 0xFF0000;
constexpr QRgb CursorColor = 0xA6CAF0;
constexpr QRgb RulerColor = 0xFFFFFF;
constexpr QRgb CandidateColor = 0xFF8000;
constexpr QRgb CandidateTextColor = 0x000000;

constexpr std::int32_t RulerRow = 15;
constexpr std::int32_t BandTop = 16;
constexpr std::int32_t MarkerRows = 8;
// A chorus candidate's flag: a pole through the ruler at its start, and its
// number in a box to the right, below the cursor's triangle.
constexpr std::int32_t FlagTop = 4;
constexpr std::int32_t FlagWidth = 9;
constexpr std::int32_t FlagRows = 11;

std::uint32_t RandomState = 0;

// An RGB32 image drawn on with GDI's rules: lines leave out their last
// point, filled rectangles their right and bottom edges, and a pen in
// exclusive-or mode flips the colour bits of what is there (alpha stays).
class TRaster {
public:
  explicit TRaster(QImage& image)
      : width(image.width()),
        height(image.height()),
        bits_(reinterpret_cast<QRgb*>(image.bits())),
        stride_(image.bytesPerLine() / 4) {}

  const int width;
  const int height;

  QRgb* Row(int y) { return bits_ + static_cast<qsizetype>(y) * stride_; }

  void HSpan(int y, int x0, int x1, QRgb color, bool penXor) {
    if (y < 0 || y >= height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (x0 >= x1) return;
    QRgb* row = Row(y);
    if (penXor) {
      for (int x = x0; x < x1; ++x) row[x] ^= color;
    } else {
      std::fill(row + x0, row + x1, 0xFF000000u | color);
    }
  }

  void VSpan(int x, int y0, int y1, QRgb color, bool penXor) {
    if (x < 0 || x >= width) return;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      QRgb& p = Row(y)[x];
      p = penXor ? p ^ color : 0xFF000000u | color;
    }
  }

  void FillRect(int left, int top, int right, int bottom, QRgb color) {
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      HSpan(y, left, right, color, false);
  }

  void Line(QPoint from, QPoint to, QRgb color, bool penXor) {
    if (from.y() == to.y()) {
      const bool right = from.x() <= to.x();
      HSpan(from.y(), right ? from.x() : to.x() + 1, right ? to.x() : from.x() + 1, color, penXor);
    } else if (from.x() == to.x()) {
      const bool down = from.y() <= to.y();
      VSpan(from.x(), down ? from.y() : to.y() + 1, down ? to.y() : from.y() + 1, color, penXor);
    } else {
      ForEachLinePixel(from, to, [&](int x, int y) { HSpan(y, x, x + 1, color, penXor); });
    }
  }

  // Brush and pen share the colour here, so the filled and outlined shape is
  // one set of pixels, combined with the surface once: onto black, copy and
  // exclusive-or give the same triangle. Only convex polygons are drawn.
  void Polygon(std::initializer_list<QPoint> points, QRgb color, bool penXor) {
    int top = points.begin()->y(), bottom = top;
    for (const QPoint& p : points) {
      top = std::min(top, p.y());
      bottom = std::max(bottom, p.y());
    }
    std::vector<std::pair<int, int>> spans(bottom - top + 1, {INT32_MAX, INT32_MIN});
    const QPoint* prev = points.end() - 1;
    for (const QPoint& p : points) {
      ForEachLinePixel(*prev, p, [&](int x, int y) {
        auto& [left, right] = spans[y - top];
        left = std::min(left, x);
        right = std::max(right, x);
      });
      prev = &p;
    }
    for (int y = top; y <= bottom; ++y) {
      const auto [left, right] = spans[y - top];
      if (left <= right) HSpan(y, left, right + 1, color, penXor);
    }
  }

private:
  // Bresenham's walk, stopping before the last point.
  template <class Plot>
  static void ForEachLinePixel(QPoint from, QPoint to, Plot plot) {
    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), sx = x < to.x() ? 1 : -1;
    const int dy = -std::abs(to.y() - y), sy = y < to.y() ? 1 : -1;
    int err = dx + dy;
    while (x != to.x() || y != to.y()) {
      plot(x, y);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  QRgb* bits_;
  qsizetype stride_;
};

}  // namespace

std::uint32_t RandomDraw(std::uint32_t range) {
  RandomState = NextRandomState(RandomState);
  return ScaledDraw(RandomState, range);
}

void ResetRandomForTesting() { RandomState = 0; }

TWaveRender::TWaveRender(const TTimelineModel& model, std::int32_t width, std::int32_t height)
    : width_(width), height_(height), model_(model) {
  modelConnection_ =
      QObject::connect(&model, &TTimelineModel::Changed, [this](TTimelineModel::TChange what) {
        if (what == TTimelineModel::TChange::Length) TimelineLengthChanged();
        Paint();
      });
}

TWaveRender::~TWaveRender() { QObject::disconnect(modelConnection_); }

void TWaveRender::TimelineLengthChanged() {
  width_ = model_.TimelineLength();
  GenerateEnvelope();
  std::vector<std::int32_t>().swap(realEnvelope_);
}

void TWaveRender::ShowRealEnvelope(bool show) {
  if (show == realShown_) return;
  realShown_ = show;
  Redraw();
}

// Grows with the decoded columns only: a file that claims a far longer
// time than it holds pays for what it holds.
void TWaveRender::SetRealEnvelope(std::int32_t first, const std::vector<std::int32_t>& heights) {
  const std::int64_t size = std::max(model_.TimelineLength(), 0);
  const std::int64_t from = std::clamp<std::int64_t>(first, 0, size);
  const std::int64_t to =
      std::clamp<std::int64_t>(std::int64_t{first} + heights.size(), from, size);
  if (to <= from) return;
  if (to > static_cast<std::int64_t>(realEnvelope_.size())) realEnvelope_.resize(to, 0);
  std::copy(heights.begin() + (from - first), heights.begin() + (to - first),
            realEnvelope_.begin() + from);
  if (realShown_) Redraw();
}

void TWaveRender::SetScale(const TTimelineScale& scale) {
  if (scale == scale_) return;
  scale_ = scale;
  Redraw();
}

std::int64_t TWaveRender::PixelOfMs(std::int64_t ms) const {
  return scale_.Original() ? ColumnOfMs(ms) : scale_.PixelOfMs(ms);
}

std::int64_t TWaveRender::MarkPixel(std::int32_t column, std::optional<std::int64_t> fineMs) const {
  return fineMs ? PixelOfMs(*fineMs) : scale_.PixelOfColumn(column);
}

void TWaveRender::Redraw() {
  if (painted_ && OnPainted) OnPainted();
}

// The generator moves on past the whole walk at once, just as drawing every
// column would move it: the walk itself is drawn when painted.
void TWaveRender::GenerateEnvelope() {
  if (model_.TimelineLength() < 1) return;
  envelope_.Reset(RandomState, width_, (height_ - 24) / 2 - 20);
  RandomState = SkipRandomStates(RandomState, static_cast<std::uint64_t>(width_));
}

std::vector<std::int32_t> TWaveRender::Envelope() const {
  std::vector<std::int32_t> heights(envelope_.Columns());
  envelope_.Heights(0, heights);
  return heights;
}

std::int32_t TWaveRender::EnvelopeColumns() const {
  return std::clamp<std::int32_t>(width_, 0, envelope_.Columns());
}

void TWaveRender::ShownEnvelope(std::int64_t first, int left, int right) {
  if (left >= right) return;
  if (!scale_.Original()) {
    ScaledEnvelope(first, left, right);
    return;
  }
  std::int32_t* heights = lineHeight_.data();
  if (!realShown_) {
    envelope_.Heights(first + left, {heights + left, static_cast<std::size_t>(right - left)});
    return;
  }
  const std::int64_t known = static_cast<std::int64_t>(realEnvelope_.size());
  for (int j = left; j < right; ++j) heights[j] = first + j < known ? realEnvelope_[first + j] : 0;
}

// The columns a pixel shows are read in pieces of at most this many, so that a
// view of a whole long song needs no envelope as long as the song.
constexpr std::int64_t ScaledReadColumns = 65536;

void TWaveRender::ScaledEnvelope(std::int64_t first, int left, int right) {
  const std::int64_t columns = EnvelopeColumns();
  const std::int64_t known = static_cast<std::int64_t>(realEnvelope_.size());
  // scaledColumns_ holds the shown envelope's columns [from, to).
  std::int64_t from = 0, to = 0;
  const auto read = [&](std::int64_t column) {
    from = column;
    to = std::min(columns, column + ScaledReadColumns);
    scaledColumns_.resize(to - from);
    if (!realShown_) {
      envelope_.Heights(from, scaledColumns_);
      return;
    }
    for (std::int64_t c = from; c < to; ++c)
      scaledColumns_[c - from] = c < known ? realEnvelope_[c] : 0;
  };
  for (int j = left; j < right; ++j) {
    const auto [low, high] = scale_.ColumnsOfPixel(first + j);
    std::int32_t highest = 0;
    bool any = false;
    for (std::int64_t c = std::max<std::int64_t>(low, 0); c < std::min(high, columns);) {
      if (c < from || c >= to) read(c);
      const std::int64_t end = std::min(high, to);
      const std::int32_t most = *std::max_element(scaledColumns_.begin() + (c - from),
                                                  scaledColumns_.begin() + (end - from));
      highest = any ? std::max(highest, most) : most;
      any = true;
      c = end;
    }
    lineHeight_[j] = highest;
  }
}

namespace {

// The ruler's steps: a tick every TickMs, a label on every LabelMs.
struct TRulerSteps {
  std::int64_t TickMs, LabelMs;
};

// Steps a reader counts in: seconds, minutes, hours, days.
constexpr std::int64_t LabelSteps[] = {
    1000,        2000,        5000,        10'000,        15'000,       30'000,
    60'000,      120'000,     300'000,     600'000,       900'000,      1'800'000,
    3'600'000,   7'200'000,   10'800'000,  21'600'000,    43'200'000,   86'400'000,
    172'800'000, 432'000'000, 864'000'000, 1'728'000'000, 4'320'000'000};
constexpr std::int64_t TickSteps[] = {100, 200, 500};
// Labels further apart than their widths, ticks no closer than at the
// original scale.
constexpr int LeastLabelSpacing = 50;
constexpr int LabelGap = 8;
constexpr int LeastTickSpacing = 5;

// The original scale keeps its ruler: a tick every second, a label every
// five. Elsewhere the labels are the nearest of the steps that leave room
// for the widest label, and the ticks the finest steps that divide them.
TRulerSteps RulerSteps(const TTimelineScale& scale, int widestLabel) {
  if (scale.Original()) return {1000, 5 * 1000};
  const auto spacing = [&scale](std::int64_t ms) {
    return double(ms) * scale.PixelsPerSecond() / 1000;
  };
  const double least = std::max(LeastLabelSpacing, widestLabel + LabelGap);
  std::int64_t label = std::end(LabelSteps)[-1];
  for (const std::int64_t ms : LabelSteps)
    if (spacing(ms) >= least) {
      label = ms;
      break;
    }
  const auto fits = [&](std::int64_t ms) {
    return label % ms == 0 && spacing(ms) >= LeastTickSpacing;
  };
  for (const std::int64_t ms : TickSteps)
    if (fits(ms)) return {ms, label};
  for (const std::int64_t ms : LabelSteps)
    if (fits(ms)) return {ms, label};
  return {label, label};
}

// Rows that the ruler's texts may reach, counted from the top.
int TextRows(const QFontMetrics& metrics) {
  const QRect glyphs = metrics.boundingRect(QStringLiteral("(S)0123456789"));
  return std::max(metrics.height(), metrics.ascent() + glyphs.bottom() + 1) + 1;
}

// The window x of a timeline column. Columns are unbounded; the clamp keeps
// the arithmetic of shapes far outside every window in range.
int WindowX(std::int64_t column, std::int64_t first) {
  constexpr std::int64_t Far = std::int64_t{1} << 30;
  return static_cast<int>(std::clamp(column - first, -Far, Far));
}

// label(n) gives the laid-out text of the number n. Only the marks whose tick
// or label can reach the window are drawn, in their order: where a label
// meets a tick drawn in exclusive-or mode the order shows. A tick ends the
// pixels before its time, as the last column of a second does at the
// original scale.
template <class LabelText>
void PaintRuler(TRaster& raster, QPainter* text, std::int64_t first, std::int32_t timelineLength,
                const TTimelineScale& scale, bool penXor, LabelText&& label) {
  const auto x = [first](std::int64_t pixel) { return WindowX(pixel, first); };
  // The view's last pixel.
  const std::int64_t last = scale.PixelOfColumn(timelineLength) - 1;
  raster.Line({x(scale.PixelOfColumn(0)), RulerRow}, {x(last), RulerRow}, RulerColor, penXor);
  if (timelineLength < 1) return;
  const QFontMetrics metrics = text->fontMetrics();
  const int ascent = metrics.ascent();
  const QString longest = QString::number(timelineLength / ColumnsPerSecond);
  const TRulerSteps steps = RulerSteps(scale, metrics.horizontalAdvance(longest));
  // A generous bound of how far a text reaches from the column it starts at.
  const int characters = std::max<int>(longest.size(), 3);
  const std::int64_t reach =
      std::int64_t{characters + 1} * std::max({metrics.maxWidth(), metrics.height(), 1});
  const auto marks = [&](std::int64_t ms) {
    const int at = x(scale.PixelOfMs(ms) - 1);
    raster.Line({at, 11}, {at, RulerRow + 1}, RulerColor, penXor);
    if (ms % steps.LabelMs == 0) text->drawStaticText(QPoint(at, 0), label(ms / 1000));
  };
  const std::int64_t lengthMs = std::int64_t{timelineLength} * 1000 / ColumnsPerSecond;
  const std::int64_t from = first - reach;
  const std::int64_t to = std::min<std::int64_t>(last, first + raster.width + reach);
  // From a tick at or a little before from; the ones before it are skipped.
  for (std::int64_t ms =
           std::max<std::int64_t>(scale.MsOfPixel(from) / steps.TickMs, 1) * steps.TickMs;
       ; ms += steps.TickMs) {
    const std::int64_t at = scale.PixelOfMs(ms) - 1;
    if (at >= to) break;
    if (at >= from) marks(ms);
  }
  // "(S)" belongs to every column's pass, always onto the same pixels; with
  // antialiased text only the last of those writes can be reproduced.
  if (x(0) > -reach) text->drawText(QPoint(x(0), ascent), QStringLiteral("(S)"));
  if (lengthMs % steps.TickMs == 0) marks(lengthMs);
}

}  // namespace

// Laying out a label costs more than drawing it; the labels in view stay the
// same from paint to paint. The cache starts over rather than grow with the
// timeline.
const QStaticText& TWaveRender::Label(std::int32_t seconds, const QFont& font) {
  if (font != labelFont_ || labels_.size() > 256) {
    labels_.clear();
    labelFont_ = font;
  }
  const auto [at, added] = labels_.try_emplace(seconds);
  QStaticText& label = at->second;
  if (added) {
    label.setTextFormat(Qt::PlainText);
    label.setText(QString::number(seconds));
    label.prepare(QTransform(), font);
  }
  return label;
}

void TWaveRender::Paint() {
  penXorAtPaint_ = penXor_;
  if (const std::int32_t columns = EnvelopeColumns(); columns > 0)
    penXor_ = model_.SelectionLow() <= columns - 1 && columns - 1 <= model_.SelectionHigh();
  painted_ = true;
  if (OnPainted) OnPainted();
}

// The band rows below the texts are filled, banded and crossed by the
// envelope in one pass per row; everything else is drawn in the order of the
// drawing steps, since the pen mode makes the order visible.
void TWaveRender::PaintColumns(QImage& window, std::int32_t first) {
  if (!painted_ || window.isNull()) return;
  if (window.format() != QImage::Format_RGB32)
    window = window.convertToFormat(QImage::Format_RGB32);
  const std::int64_t f = first;
  const auto x = [f, this](std::int64_t column) {
    return WindowX(scale_.PixelOfColumn(column), f);
  };
  TRaster raster(window);
  std::optional<QPainter> text;
  int textRows = 0;
  if (model_.TimelineLength() >= 1) {
    text.emplace(&window);
    text->setPen(QColor(RulerColor));
    textRows = TextRows(text->fontMetrics());
  }
  const std::int32_t h = height_;
  const std::int32_t bandBottom = std::max(BandTop, h - MarkerRows);
  const std::int32_t deferredBlackFrom = std::max(BandTop, textRows);

  raster.FillRect(x(0), 0, x(width_), std::min({deferredBlackFrom, bandBottom, h}), BackColor);
  raster.FillRect(x(0), bandBottom, x(width_), h, BackColor);
  PaintRuler(raster, text ? &*text : nullptr, f, model_.TimelineLength(), scale_, penXorAtPaint_,
             [&](std::int64_t n) -> const QStaticText& {
               return Label(static_cast<std::int32_t>(n), text->font());
             });
  text.reset();

  // The marks and the cursor in view pixels.
  const std::int64_t startPixel = MarkPixel(model_.StartCol(), model_.FineStartMs());
  const std::int64_t endPixel = MarkPixel(model_.EndCol(), model_.FineEndMs());
  PaintBandAndEnvelope(window, f, deferredBlackFrom, startPixel, endPixel);
  const auto px = [f](std::int64_t pixel) { return WindowX(pixel, f); };
  const int start = px(startPixel), end = px(endPixel);
  const int cursor = px(scale_.PixelOfColumn(model_.CursorCol()));
  raster.Polygon({{start, h - MarkerRows}, {start - 8, h}, {start, h}}, StartMarkColor,
                 penXorAtPaint_);
  raster.Polygon({{end, h - MarkerRows}, {end + 8, h}, {end, h}}, EndMarkColor, penXorAtPaint_);

  // Envelope rows outside the band rows (only other heights than the
  // window's have them) come after the markers, as in the drawing steps.
  // The selected columns' pixels, [lows, highs).
  const std::int64_t lows = scale_.PixelOfColumn(model_.SelectionLow());
  const std::int64_t highs = scale_.PixelOfColumn(std::int64_t{model_.SelectionHigh()} + 1);
  const int envelopeLeft = std::clamp(x(0), 0, raster.width);
  const int envelopeRight = std::clamp(x(EnvelopeColumns()), envelopeLeft, raster.width);
  for (int j = envelopeLeft; j < envelopeRight; ++j) {
    const std::int32_t top = lineTop_[j], bottom = top + lineRows_[j];
    const bool penXor = lows <= f + j && f + j < highs;
    raster.VSpan(j, top, std::min(bottom, BandTop), WaveColor, penXor);
    raster.VSpan(j, std::max(top, bandBottom), bottom, WaveColor, penXor);
  }

  PaintCandidates(window, f);

  raster.Line({cursor, 0}, {cursor, h - MarkerRows}, CursorColor, penXor_);
  raster.Polygon({{cursor - 5, 0}, {cursor + 5, 0}, {cursor, 8}}, CursorColor, penXor_);
}

// Drawn over the ruler, the best candidate last so it stays readable where
// flags overlap; the cursor comes after, since it sits on the one selected.
void TWaveRender::PaintCandidates(QImage& window, std::int64_t first) {
  const std::vector<std::int64_t>& starts = model_.CandidateStartsMs();
  if (starts.empty()) return;
  TRaster raster(window);
  QPainter text(&window);
  QFont font = text.font();
  font.setPixelSize(FlagRows - 2);
  font.setBold(true);
  text.setFont(font);
  text.setPen(QColor(CandidateTextColor));
  for (std::size_t i = starts.size(); i-- > 0;) {
    const int left = WindowX(PixelOfMs(starts[i]), first);
    if (left + FlagWidth < 0 || left >= raster.width) continue;
    raster.VSpan(left, 0, RulerRow + 1, CandidateColor, false);
    raster.FillRect(left + 1, FlagTop, left + 1 + FlagWidth, FlagTop + FlagRows, CandidateColor);
    text.drawText(QRect(left + 1, FlagTop, FlagWidth, FlagRows), Qt::AlignCenter,
                  QString::number(i + 1));
  }
}

// Rows [16, H - 8): black where the background reaches (unless the texts came
// first), the grey band, then the envelope lines, copied or flipped.
void TWaveRender::PaintBandAndEnvelope(QImage& window, std::int64_t first,
                                       std::int32_t deferredBlackFrom, std::int64_t startPixel,
                                       std::int64_t endPixel) {
  TRaster raster(window);
  const auto x = [first, this](std::int64_t column) {
    return WindowX(scale_.PixelOfColumn(column), first);
  };
  const std::int32_t centre = (height_ - 24) / 2 + 16;
  // Envelope columns in window x.
  const int left = std::clamp(x(0), 0, raster.width);
  const int right = std::clamp(x(EnvelopeColumns()), left, raster.width);
  lineHeight_.resize(raster.width);
  lineTop_.resize(raster.width);
  lineRows_.resize(raster.width);
  ShownEnvelope(first, left, right);
  for (int j = left; j < right; ++j) {
    const std::int32_t e = lineHeight_[j];
    // From centre - e towards centre + e, without the last point.
    lineTop_[j] = e >= 0 ? centre - e : centre + e + 1;
    lineRows_[j] = 2 * std::abs(e);
  }
  const int blackLeft = std::clamp(x(0), 0, raster.width);
  const int blackRight = std::clamp(x(width_), blackLeft, raster.width);
  const int bandLeft = std::clamp(WindowX(startPixel, first), 0, raster.width);
  const int bandRight = std::clamp(WindowX(endPixel, first), bandLeft, raster.width);
  const int xorLeft = std::clamp(x(model_.SelectionLow()), left, right);
  const int xorRight = std::clamp(x(std::int64_t{model_.SelectionHigh()} + 1), xorLeft, right);
  const std::int32_t* top = lineTop_.data();
  const std::uint32_t* rows = reinterpret_cast<const std::uint32_t*>(lineRows_.data());
  const std::int32_t last = std::min(std::max(BandTop, height_ - MarkerRows), raster.height);
  for (std::int32_t y = BandTop; y < last; ++y) {
    QRgb* row = raster.Row(y);
    if (y >= deferredBlackFrom)
      std::fill(row + blackLeft, row + blackRight, 0xFF000000u | BackColor);
    std::fill(row + bandLeft, row + bandRight, 0xFF000000u | SelectionColor);
    for (int j = left; j < xorLeft; ++j)
      row[j] = static_cast<std::uint32_t>(y - top[j]) < rows[j] ? 0xFF000000u | WaveColor : row[j];
    for (int j = xorLeft; j < xorRight; ++j)
      row[j] ^= static_cast<std::uint32_t>(y - top[j]) < rows[j] ? WaveColor : 0u;
    for (int j = xorRight; j < right; ++j)
      row[j] = static_cast<std::uint32_t>(y - top[j]) < rows[j] ? 0xFF000000u | WaveColor : row[j];
  }
}
