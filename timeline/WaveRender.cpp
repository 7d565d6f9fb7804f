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
  std::int32_t* heights = lineHeight_.data();
  if (!realShown_) {
    envelope_.Heights(first + left, {heights + left, static_cast<std::size_t>(right - left)});
    return;
  }
  const std::int64_t known = static_cast<std::int64_t>(realEnvelope_.size());
  for (int j = left; j < right; ++j) heights[j] = first + j < known ? realEnvelope_[first + j] : 0;
}

namespace {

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
// meets a tick drawn in exclusive-or mode the order shows.
template <class LabelText>
void PaintRuler(TRaster& raster, QPainter* text, std::int64_t first, std::int32_t timelineLength,
                bool penXor, LabelText&& label) {
  const auto x = [first](std::int64_t column) { return WindowX(column, first); };
  raster.Line({x(0), RulerRow}, {x(std::int64_t{timelineLength} - 1), RulerRow}, RulerColor,
              penXor);
  if (timelineLength < 1) return;
  const QFontMetrics metrics = text->fontMetrics();
  const int ascent = metrics.ascent();
  // A generous bound of how far a text reaches from the column it starts at.
  const int characters =
      std::max<int>(QString::number(timelineLength / ColumnsPerSecond).size(), 3);
  const std::int64_t reach =
      std::int64_t{characters + 1} * std::max({metrics.maxWidth(), metrics.height(), 1});
  const auto marks = [&](std::int32_t i) {
    raster.Line({x(i), 11}, {x(i), RulerRow + 1}, RulerColor, penXor);
    if ((i + 1) % 25 == 0) text->drawStaticText(QPoint(x(i), 0), label((i + 1) / ColumnsPerSecond));
  };
  const std::int32_t last = timelineLength - 1;
  const std::int64_t from = std::max<std::int64_t>(ColumnsPerSecond - 1, first - reach);
  const std::int64_t to = std::min<std::int64_t>(last, first + raster.width + reach);
  // The first of the columns 4, 9, 14, ... at or after from.
  const std::int64_t firstMark = from + (ColumnsPerSecond - 1 - from % ColumnsPerSecond);
  for (std::int64_t i = firstMark; i < to; i += ColumnsPerSecond)
    marks(static_cast<std::int32_t>(i));
  // "(S)" belongs to every column's pass, always onto the same pixels; with
  // antialiased text only the last of those writes can be reproduced.
  if (x(0) > -reach) text->drawText(QPoint(x(0), ascent), QStringLiteral("(S)"));
  if ((std::int64_t{last} + 1) % ColumnsPerSecond == 0) marks(last);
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
  const auto x = [f](std::int64_t column) { return WindowX(column, f); };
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
  PaintRuler(raster, text ? &*text : nullptr, f, model_.TimelineLength(), penXorAtPaint_,
             [&](std::int32_t n) -> const QStaticText& { return Label(n, text->font()); });
  text.reset();

  PaintBandAndEnvelope(window, f, deferredBlackFrom);
  const std::int64_t start = model_.StartCol(), end = model_.EndCol(), cursor = model_.CursorCol();
  raster.Polygon({{x(start), h - MarkerRows}, {x(start - 8), h}, {x(start), h}}, StartMarkColor,
                 penXorAtPaint_);
  raster.Polygon({{x(end), h - MarkerRows}, {x(end + 8), h}, {x(end), h}}, EndMarkColor,
                 penXorAtPaint_);

  // Envelope rows outside the band rows (only other heights than the
  // window's have them) come after the markers, as in the drawing steps.
  const std::int64_t lows = model_.SelectionLow(), highs = model_.SelectionHigh();
  const int envelopeLeft = std::clamp(x(0), 0, raster.width);
  const int envelopeRight = std::clamp(x(EnvelopeColumns()), envelopeLeft, raster.width);
  for (int j = envelopeLeft; j < envelopeRight; ++j) {
    const std::int32_t top = lineTop_[j], bottom = top + lineRows_[j];
    const bool penXor = lows <= f + j && f + j <= highs;
    raster.VSpan(j, top, std::min(bottom, BandTop), WaveColor, penXor);
    raster.VSpan(j, std::max(top, bandBottom), bottom, WaveColor, penXor);
  }

  PaintCandidates(window, f);

  raster.Line({x(cursor), 0}, {x(cursor), h - MarkerRows}, CursorColor, penXor_);
  raster.Polygon({{x(cursor - 5), 0}, {x(cursor + 5), 0}, {x(cursor), 8}}, CursorColor, penXor_);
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
    const int left = WindowX(ColumnOfMs(starts[i]), first);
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
                                       std::int32_t deferredBlackFrom) {
  TRaster raster(window);
  const auto x = [first](std::int64_t column) { return WindowX(column, first); };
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
  const int bandLeft = std::clamp(x(model_.StartCol()), 0, raster.width);
  const int bandRight = std::clamp(x(model_.EndCol()), bandLeft, raster.width);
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
