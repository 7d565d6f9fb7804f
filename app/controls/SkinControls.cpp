#include "SkinControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

// Drawn from the top-left corner and cut at the control's edges.
void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void TImage::mousePressEvent(QMouseEvent* event) { emit MousePress(event->button()); }

void TImage::mouseMoveEvent(QMouseEvent* event) { emit MouseMove(event->buttons()); }

TWaveImage::TWaveImage(QWidget* parent) : QWidget(parent) {}

void TWaveImage::SetColumnPainter(TColumnPainter painter) {
  painter_ = std::move(painter);
  update();
}

void TWaveImage::SetColumns(int columns) {
  columns_ = std::clamp(columns, 0, QWIDGETSIZE_MAX);
  const int h = height();
  resize(columns_, h);
  setMinimumSize(columns_, h);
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

TSkinLabel::TSkinLabel(const QString& text, bool autoSize, QWidget* parent)
    : QLabel(text, parent), autoSize_(autoSize) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TSkinLabel::SetCaption(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  if (!autoSize_) return;
  fitPending_ = false;
  resize(sizeHint().width(), height());
}

void TSkinLabel::FitWidthFrom(int minWidth) {
  if (!autoSize_) return;
  minWidth_ = minWidth;
  fitPending_ = true;
  if (isVisible()) QTimer::singleShot(0, this, &TSkinLabel::Fit);
}

void TSkinLabel::Fit() {
  if (!fitPending_) return;
  fitPending_ = false;
  resize(std::max(minWidth_, sizeHint().width()), height());
}

void TSkinLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  if (fitPending_) QTimer::singleShot(0, this, &TSkinLabel::Fit);
}

void TSkinLabel::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMove();
  QLabel::mouseMoveEvent(event);
}

void TSkinLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit Click();
  QLabel::mouseReleaseEvent(event);
}

void TSkinLabel::leaveEvent(QEvent* event) {
  emit MouseLeave();
  QLabel::leaveEvent(event);
}
