// The timeline model and its painter: selection, cursor and a synthetic
// envelope. The model covers the whole timeline; pixels are drawn only for
// the columns a view asks for, so memory and paint time follow the view.
#pragma once

#include <QFont>
#include <QImage>
#include <QStaticText>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// Timeline columns of one second of sound.
inline constexpr std::int32_t ColumnsPerSecond = 5;

class TWaveRender {
public:
  TWaveRender(std::int32_t width, std::int32_t height);

  std::int32_t CursorSecond() const;
  std::int32_t SelectionHigh() const;
  std::int32_t SelectionLow() const;
  std::int32_t EndSecond() const;
  std::int32_t StartSecond() const;

  void SetCursorCol(std::int32_t col);
  void SetEndCol(std::int32_t col);
  void SetStartCol(std::int32_t col);
  void SetTimelineLength(std::int32_t columns);
  // Takes in a change: from now on PaintColumns shows what a paint of the
  // whole timeline would draw, and the surface's lasting pen mode moves on
  // as that paint leaves it. Draws nothing itself; OnPainted tells the view.
  void Paint();
  // Draws columns [first, first + window.width()) of the last Paint onto
  // window (rows from 0): exactly the pixels a paint of the whole timeline
  // gives there, beyond Width as well. Before the first Paint, or on a null
  // window, nothing is drawn.
  void PaintColumns(QImage& window, std::int32_t first);

  std::int32_t CursorCol() const { return cursorCol_; }
  std::int32_t StartCol() const { return startCol_; }
  std::int32_t EndCol() const { return endCol_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t TimelineLength() const { return timelineLength_; }
  const std::vector<std::int32_t>& Envelope() const { return envelope_; }

  // The sound's own envelope, in the same half-heights, drawn in place of the
  // random one while shown. The random envelope is made and kept all the same,
  // so what later files get never depends on this. Every new timeline length
  // empties it; columns not set yet are 0 (no line). Neither call is a paint:
  // the pen mode moves on only with the setters above.
  void ShowRealEnvelope(bool show);
  bool RealEnvelopeShown() const { return realShown_; }
  // Columns [first, first + heights.size()); those outside the timeline are dropped.
  void SetRealEnvelope(std::int32_t first, const std::vector<std::int32_t>& heights);
  // Empty until the first columns are set, then one entry per timeline column.
  const std::vector<std::int32_t>& RealEnvelope() const { return realEnvelope_; }

  // Called after every paint, and whenever what a paint shows changes
  // otherwise, so the widget showing the timeline can update.
  std::function<void()> OnPainted;

private:
  void GenerateEnvelope();
  // How many envelope columns a paint draws: Width, but never more than the
  // envelope holds (it is empty until the first SetTimelineLength).
  std::int32_t EnvelopeColumns() const;
  // The envelope that painting draws; columns past its end draw no line.
  const std::vector<std::int32_t>& ShownEnvelope() const;
  void Redraw();
  void PaintBandAndEnvelope(QImage& window, std::int64_t first, std::int32_t deferredBlackFrom);
  // The ruler's label for a multiple of 5 seconds, laid out in font.
  const QStaticText& Label(std::int32_t seconds, const QFont& font);

  std::int32_t width_;
  std::int32_t height_;
  std::int32_t timelineLength_ = 0;
  std::int32_t startCol_ = 100;
  std::int32_t endCol_ = 150;
  std::int32_t cursorCol_ = 20;
  // One half-height per column; painting reads the heights from here only.
  std::vector<std::int32_t> envelope_;
  std::vector<std::int32_t> realEnvelope_;
  bool realShown_ = false;
  bool painted_ = false;
  bool penXorAtPaint_ = false;  // the pen mode the last paint started in
  bool penXor_ = false;         // the surface's lasting pen mode, as the last paint left it
  std::vector<std::int32_t> lineTop_, lineRows_;  // per window column, reused by PaintColumns
  std::unordered_map<std::int32_t, QStaticText> labels_;  // key: seconds; the labels lately in view
  QFont labelFont_;
};

// The process-wide generator behind the envelope (state from 0).
std::uint32_t RandomDraw(std::uint32_t range);
void ResetRandomForTesting();
