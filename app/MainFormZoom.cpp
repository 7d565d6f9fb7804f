// The main window's zoom of the timeline: Ctrl with =, + or - and the wheel
// step through the listed scales, Ctrl+0 fits the whole song. Only the view
// changes; clicks are turned back into the session's columns here.
#include <QKeySequence>
#include <QList>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "WaveRender.h"
#include "mainunit.h"

namespace {

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

void TMainForm::SetupZoom() {
  const std::pair<QList<QKeySequence>, void (TMainForm::*)()> keys[] = {
      {{QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)},
       &TMainForm::ZoomIn},
      {{QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TMainForm::ZoomOut},
      {{QKeySequence(Qt::CTRL | Qt::Key_0)}, &TMainForm::ZoomToFit},
  };
  for (const auto& [sequences, handler] : keys) {
    auto* shortcut = new QShortcut(this);
    shortcut->setKeys(sequences);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
    // Where + is a shifted =, one press matches two of the keys above.
    connect(shortcut, &QShortcut::activatedAmbiguously, this, handler);
  }
}

int TMainForm::TimelineX(std::int32_t column) const {
  return ClampToInt(zoom_.Scale().PixelOfColumn(column));
}

// The session puts the cursor one column right of the column it is given:
// one pixel right of the pointer at the original scale. At every scale the
// cursor goes to the column of the pixel right of the pointer.
std::int32_t TMainForm::ClickColumn(int x) const {
  return ClampToInt(zoom_.Scale().ColumnOfPixel(std::int64_t{x} + 1) - 1);
}

void TMainForm::ZoomIn() {
  const TTimelineScale before = zoom_.Scale();
  zoom_.ZoomIn(session_->Timeline().TimelineLength());
  ShowZoom(before);
}

void TMainForm::ZoomOut() {
  const TTimelineScale before = zoom_.Scale();
  zoom_.ZoomOut(session_->Timeline().TimelineLength());
  ShowZoom(before);
}

void TMainForm::ZoomToFit() {
  const TTimelineScale before = zoom_.Scale();
  zoom_.ToggleFit(session_->Timeline().TimelineLength(),
                  ScrollBoxWave->maximumViewportSize().width());
  ShowZoom(before);
}

// A notch a step; a touchpad's small steps add up to notches. A turn the
// other way starts counting again.
void TMainForm::ZoomWheel(const QWheelEvent& wheel) {
  const QPoint angle = wheel.angleDelta();
  const int eighths = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x();
  if ((eighths > 0) != (zoomWheelEighths_ > 0)) zoomWheelEighths_ = 0;
  zoomWheelEighths_ += eighths;
  for (; zoomWheelEighths_ >= 120; zoomWheelEighths_ -= 120) ZoomIn();
  for (; zoomWheelEighths_ <= -120; zoomWheelEighths_ += 120) ZoomOut();
}

// The viewport's width whether or not the box has been shown yet; the view
// never has a vertical scroll bar.
void TMainForm::ShowTimelineWidth(std::int32_t columns) {
  zoom_.TimelineChanged(columns, ScrollBoxWave->maximumViewportSize().width());
  if (waveRender_) waveRender_->SetScale(zoom_.Scale());
  ShowScrollBarWhenFitted();
  imgWave->SetColumns(ClampToInt(ViewWidth(columns, zoom_.Scale())));
}

// A fitted song has nothing to scroll, but without its bar the box would
// show an empty strip under the timeline.
void TMainForm::ShowScrollBarWhenFitted() {
  ScrollBoxWave->setHorizontalScrollBarPolicy(zoom_.Fitted() ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAsNeeded);
}

void TMainForm::ShowZoom(const TTimelineScale& before) {
  if (!waveRender_) return;
  ShowScrollBarWhenFitted();
  if (zoom_.Scale() == before) return;
  QScrollBar* bar = ScrollBoxWave->horizontalScrollBar();
  const int viewport = ScrollBoxWave->viewport()->width();
  const std::int32_t cursor = session_->Timeline().CursorCol();
  const std::int64_t shownAt = before.PixelOfColumn(cursor) - bar->value();
  waveRender_->SetScale(zoom_.Scale());
  imgWave->SetColumns(ClampToInt(waveRender_->ScaledWidth()));
  const std::int64_t at = 0 <= shownAt && shownAt < viewport ? shownAt : viewport / 2;
  bar->setValue(ClampToInt(zoom_.Scale().PixelOfColumn(cursor) - at));
}
