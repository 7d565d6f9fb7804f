/*
 * Supplies the skin's pictures and its font. Art looks a name up in a process-wide cache, then
 * tries raw premultiplied pixels stored as a resource, then renders the SVG resource at its
 * default size. Whatever comes out, a null pixmap included, is cached, so each name is loaded
 * once. InitArt runs at the start of every Art call but registers the resources only once.
 */
#include "Artwork.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstring>

// The artwork sits in a static library; naming its initialiser keeps the
// linker from dropping it.
static void InitArt() {
  // A function-local static is initialised once, so the registration happens on the first call
  // only.
  static const bool done = [] {
    Q_INIT_RESOURCE(art);
    Q_INIT_RESOURCE(art_raster);
    return true;
  }();
  (void)done;
}

// The pixels drawn from the SVG at build time (RenderArt.cpp), if there.
static QPixmap Prerendered(const QString& name) {
  const QResource raw(QStringLiteral(":/art/%1.argb").arg(name));
  // The header is an 8-byte tag followed by the width and the height as little-endian 32-bit
  // values.
  constexpr qint64 Header = 16;
  // A compressed resource's data() holds compressed bytes, which cannot be read as pixels.
  if (!raw.isValid() || raw.compressionAlgorithm() != QResource::NoCompression ||
      raw.size() < Header || std::memcmp(raw.data(), "CHIMART1", 8) != 0)
    return {};
  const uchar* data = raw.data();
  const quint32 width = qFromLittleEndian<quint32>(data + 8);
  const quint32 height = qFromLittleEndian<quint32>(data + 12);
  // The size must be exactly the header plus 4 bytes per pixel: 100 by 50 needs 16 + 20000 = 20016
  // bytes.
  if (width == 0 || width > 4096 || height == 0 || height > 4096 ||
      raw.size() != Header + qint64{width} * height * 4)
    return {};
  const QImage image(data + Header, static_cast<int>(width), static_cast<int>(height),
                     static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
  return QPixmap::fromImage(image);
}

QPixmap Art(const QString& name) {
  InitArt();
  static QHash<QString, QPixmap> cache;
  if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
  QPixmap pixmap = Prerendered(name);
  if (!pixmap.isNull()) {
    cache.insert(name, pixmap);
    return pixmap;
  }
  QSvgRenderer renderer(QStringLiteral(":/art/%1.svg").arg(name));
  if (renderer.isValid()) {
    pixmap = QPixmap(renderer.defaultSize());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  cache.insert(name, pixmap);
  return pixmap;
}

QFont SkinFont(int pixelHeight, bool bold) {
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("sans-serif")});
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}
