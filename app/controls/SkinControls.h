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

// The timeline view inside its scroll box. It is as wide as the timeline, so
// the scroll bar and mouse positions count timeline columns, but it keeps no
// picture of its own: each paint draws only the exposed columns, through the
// column painter.
class TWaveImage : public QWidget {
  Q_OBJECT
public:
  // Draws the columns [first, first + window.width()) onto window.
  using TColumnPainter = std::function<void(QImage& window, int first)>;

  explicit TWaveImage(QWidget* parent = nullptr);
  void SetColumnPainter(TColumnPainter painter);
  // Resizes the widget to the timeline; the height stays. Widgets stop at
  // QWIDGETSIZE_MAX columns; a timeline of no columns shows nothing.
  void SetColumns(int columns);
  int Columns() const { return columns_; }

signals:
  void MouseUp(Qt::MouseButton button, int x, int y);

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  TColumnPainter painter_;
  int columns_ = 0;
  QImage strip_;  // reused from paint to paint; never wider than StripColumns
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
