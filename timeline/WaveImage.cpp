#include "WaveImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TWaveImage::TWaveImage(QWidget* parent) : QWidget(parent) {}

void TWaveImage::SetColumnPainter(TColumnPainter painter) {
  painter_ = std::move(painter);
  update();
}

void TWaveImage::SetColumns(int columns) {
  columns_ = std::clamp(columns, 0, QWIDGETSIZE_MAX);
  const int h = height();
  // The minimum first: a resize never goes below it.
  setMinimumSize(columns_, h);
  resize(columns_, h);
  update();
}

namespace {
// Columns drawn per step: the exposed part of the view is narrower, but a
// paint of the whole widget (a grab) must not need a timeline-wide image.
constexpr int StripColumns = 2048;
}  // namespace

void TWaveImage::paintEvent(QPaintEvent* event) {
  const QRect exposed = event->rect() & QRect(0, 0, columns_, height());
  if (exposed.isEmpty() || !painter_) return;
  QPainter painter(this);
  for (int left = exposed.left(); left <= exposed.right(); left += StripColumns) {
    const int width = std::min(StripColumns, exposed.right() + 1 - left);
    if (strip_.width() != width || strip_.height() != height())
      strip_ = QImage(width, height(), QImage::Format_RGB32);
    strip_.fill(Qt::black);
    painter_(strip_, left);
    painter.drawImage(left, 0, strip_);
  }
}

void TWaveImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseUp(event->button(), p.x(), p.y());
}
