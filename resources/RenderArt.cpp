// Build step: renders each SVG of the artwork once, so that the program
// starts from ready pixels instead of parsing and drawing vectors (and
// loading fonts for their texts) before its first frame.
//   render_art OUT_DIR FILE.svg...
// writes OUT_DIR/NAME.argb: "CHIMART1", width and height as little-endian
// 32-bit numbers, then the rows of premultiplied ARGB32 pixels.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR FILE.svg...\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const QString svg = QString::fromLocal8Bit(argv[i]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
      std::fprintf(stderr, "render_art: %s is no SVG\n", argv[i]);
      return 1;
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      renderer.render(&painter);
    }
    QByteArray bytes("CHIMART1");
    for (const int v : {image.width(), image.height()}) {
      const quint32 le = qToLittleEndian(static_cast<quint32>(v));
      bytes.append(reinterpret_cast<const char*>(&le), 4);
    }
    for (int y = 0; y < image.height(); ++y)
      bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    QFile file(out + '/' + QFileInfo(svg).completeBaseName() + QStringLiteral(".argb"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "render_art: cannot write %s\n", qPrintable(file.fileName()));
      return 1;
    }
  }
  return 0;
}
