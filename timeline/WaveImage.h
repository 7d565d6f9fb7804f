// The timeline's widget: the renderer's columns in a scroll box.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

// The timeline view inside its scroll box. It is as wide as the timeline at
// the view's scale, so the scroll bar and mouse positions count the view's
// columns (timeline columns at the original scale), but it keeps no picture
// of its own: each paint draws only the exposed columns, through the column
// painter.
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
