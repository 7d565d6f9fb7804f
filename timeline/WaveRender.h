// The timeline's painter: the selection and cursor of a TTimelineModel over
// a synthetic envelope, and the chorus candidates' flags once there are any. It paints on every
// change of the model; pixels are drawn only for the columns a view asks for, so memory and paint
// time follow the view. It paints at a scale (TimelineZoom.h): the view's columns are pixels, one
// per model column at the original scale.
#pragma once

#include <QFont>
#include <QImage>
#include <QStaticText>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "RandomEnvelope.h"
#include "TimelineModel.h"
#include "TimelineZoom.h"

class TWaveRender {
public:
  // Paints model's changes from now on; model must outlive the painter.
  TWaveRender(const TTimelineModel& model, std::int32_t width, std::int32_t height);
  ~TWaveRender();
  TWaveRender(const TWaveRender&) = delete;
  TWaveRender& operator=(const TWaveRender&) = delete;

  const TTimelineModel& Model() const { return model_; }
  // Takes in a change: from now on PaintColumns shows what a paint of the
  // whole timeline would draw, and the surface's lasting pen mode moves on
  // as that paint leaves it. Draws nothing itself; OnPainted tells the view.
  void Paint();
  // Draws columns [first, first + window.width()) of the last Paint onto
  // window (rows from 0): exactly the pixels a paint of the whole timeline
  // gives there, beyond Width as well. Before the first Paint, or on a null
  // window, nothing is drawn.
  void PaintColumns(QImage& window, std::int32_t first);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  // The view's scale; the original one until set. Not a paint: the pen mode
  // stays, and OnPainted tells the view to draw again.
  void SetScale(const TTimelineScale& scale);
  const TTimelineScale& Scale() const { return scale_; }
  // The view's width of the timeline at the scale.
  std::int64_t ScaledWidth() const { return ViewWidth(model_.TimelineLength(), scale_); }
  // The whole random envelope, one half-height per column: a copy, as long
  // as the timeline, for small timelines only. Painting reads windows of it.
  std::vector<std::int32_t> Envelope() const;
  const TRandomEnvelope& RandomEnvelope() const { return envelope_; }

  // The sound's own envelope, in the same half-heights, drawn in place of the
  // random one while shown. The random envelope is made and kept all the same,
  // so what later files get never depends on this. Every new timeline length
  // empties it; columns not set yet are 0 (no line). Neither call is a paint:
  // the pen mode moves on only with the setters above.
  void ShowRealEnvelope(bool show);
  bool RealEnvelopeShown() const { return realShown_; }
  // Columns [first, first + heights.size()); those outside the timeline are dropped.
  void SetRealEnvelope(std::int32_t first, const std::vector<std::int32_t>& heights);
  // Empty until the first columns are set, then up to the furthest column
  // set: decoding sets them from the start on, so this holds what has been
  // decoded, never what the timeline claims.
  const std::vector<std::int32_t>& RealEnvelope() const { return realEnvelope_; }

  // Called after every paint, and whenever what a paint shows changes
  // otherwise, so the widget showing the timeline can update.
  std::function<void()> OnPainted;

private:
  void GenerateEnvelope();
  // How many envelope columns a paint draws: Width, but never more than the
  // envelope holds (it is empty until the first SetTimelineLength).
  std::int32_t EnvelopeColumns() const;
  // The half-heights painting draws in window columns [left, right) of a
  // window at first, into lineHeight_; real columns not set draw no line.
  void ShownEnvelope(std::int64_t first, int left, int right);
  // The same at another scale than the original: each pixel the highest of
  // the columns it shows.
  void ScaledEnvelope(std::int64_t first, int left, int right);
  // Where a time or a mark falls in the view: a mark set finer than a column
  // keeps its time at every scale.
  std::int64_t PixelOfMs(std::int64_t ms) const;
  std::int64_t MarkPixel(std::int32_t column, std::optional<std::int64_t> fineMs) const;
  void Redraw();
  void PaintBandAndEnvelope(QImage& window, std::int64_t first, std::int32_t deferredBlackFrom,
                            std::int64_t startPixel, std::int64_t endPixel);
  // The numbered flags of the chorus candidates on the ruler.
  void PaintCandidates(QImage& window, std::int64_t first);
  // The ruler's label for a number of seconds, laid out in font.
  const QStaticText& Label(std::int32_t seconds, const QFont& font);

  std::int32_t width_;
  std::int32_t height_;
  void TimelineLengthChanged();

  const TTimelineModel& model_;
  QMetaObject::Connection modelConnection_;
  // Painting reads the random half-heights from here only.
  TRandomEnvelope envelope_;
  std::vector<std::int32_t> realEnvelope_;
  bool realShown_ = false;
  TTimelineScale scale_;
  bool painted_ = false;
  bool penXorAtPaint_ = false;  // the pen mode the last paint started in
  bool penXor_ = false;         // the surface's lasting pen mode, as the last paint left it
  // Per window column, reused by PaintColumns.
  std::vector<std::int32_t> lineHeight_, lineTop_, lineRows_;
  std::vector<std::int32_t> scaledColumns_;  // envelope columns read for ScaledEnvelope
  std::unordered_map<std::int32_t, QStaticText> labels_;  // key: seconds; the labels lately in view
  QFont labelFont_;
};

// The process-wide generator behind the envelope (state from 0).
std::uint32_t RandomDraw(std::uint32_t range);
void ResetRandomForTesting();
