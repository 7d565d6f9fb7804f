// The reference for Chimora's start-up: the least a Qt Widgets program does
// to show a frameless window of Chimora's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setFixedSize(598, 422);
  window.show();
  return app.exec();
}
