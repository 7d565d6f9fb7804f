// Small picture and label controls of the skinned windows.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>

// A plain picture that reports mouse moves and presses (for the window drag).
class TImage : public QWidget {
  Q_OBJECT
public:
  explicit TImage(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }

signals:
  void MousePress(Qt::MouseButton button);
  void MouseMove(Qt::MouseButtons buttons);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

private:
  QPixmap picture_;
};

// A transparent label. An auto-sized one grows from its top-left corner
// with its text; a fixed one keeps its size and cuts longer text.
class TSkinLabel : public QLabel {
  Q_OBJECT
public:
  TSkinLabel(const QString& text, bool autoSize, QWidget* parent = nullptr);
  void SetCaption(const QString& text);
  bool AutoSize() const { return autoSize_; }
  // Makes an auto-sized label at least minWidth wide and as wide as its
  // text. Measuring the text loads the fonts, which mapping the window does
  // not need: it happens on the event loop's next turn after the label is
  // first shown (or at once with Fit, or with the next caption).
  void FitWidthFrom(int minWidth);
  void Fit();

signals:
  void Click();
  void MouseMove();
  void MouseLeave();

protected:
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;

private:
  bool autoSize_;
  bool fitPending_ = false;
  int minWidth_ = 0;
};
