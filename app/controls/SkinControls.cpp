/*
 * Implements two skinned controls. The picture control draws its pixmap and turns mouse presses
 * and moves into signals. The label control resizes itself: SetCaption fits an auto-sized label to
 * its text at once. FitWidthFrom only records a minimum width and flags a fit, which runs on the
 * event loop's next turn once the label is visible.
 */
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

TSkinLabel::TSkinLabel(const QString& text, bool autoSize, QWidget* parent)
    : QLabel(text, parent), autoSize_(autoSize) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TSkinLabel::SetCaption(const QString& text) {
  // An unchanged caption returns before setText, so repeated calls with the same text never resize
  // the label.
  if (text == this->text()) return;
  setText(text);
  if (!autoSize_) return;
  // Fitting here clears the pending flag, so a queued Fit does nothing later; this fit uses the
  // text width alone, without minWidth_.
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
  // Both FitWidthFrom and showEvent can queue a call; only the first one that runs does the work.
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
  // A click needs the release inside the label, so pressing and then dragging out cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit Click();
  QLabel::mouseReleaseEvent(event);
}

void TSkinLabel::leaveEvent(QEvent* event) {
  emit MouseLeave();
  QLabel::leaveEvent(event);
}
