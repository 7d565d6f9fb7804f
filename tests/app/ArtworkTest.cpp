// The artwork drawn at build time is the SVGs' own pixels, and auto-sized
// labels still take the width of their text once shown.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include "Artwork.h"
#include "controls/SkinControls.h"

namespace {

TEST(Artwork, PrerenderedPicturesAreTheSvgsPixels) {
  Art(QStringLiteral("background"));  // registers the resources
  const QStringList rasters = QDir(QStringLiteral(":/art")).entryList({QStringLiteral("*.argb")});
  EXPECT_TRUE(rasters.contains(QStringLiteral("background.argb")));
  EXPECT_TRUE(rasters.contains(QStringLiteral("play_over.argb")));
  for (const QString& raster : rasters) {
    const QString name = raster.chopped(5);
    SCOPED_TRACE(name.toStdString());
    QSvgRenderer renderer(QStringLiteral(":/art/%1.svg").arg(name));
    ASSERT_TRUE(renderer.isValid());
    QImage drawn(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
      QPainter painter(&drawn);
      renderer.render(&painter);
    }
    EXPECT_TRUE(Art(name).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == drawn);
  }
  // Pictures without a raster are drawn from their SVG.
  EXPECT_EQ(Art(QStringLiteral("about")).size(),
            QSvgRenderer(QStringLiteral(":/art/about.svg")).defaultSize());
}

TEST(SkinLabel, AnAutoSizedLabelFitsItsTextOnceShown) {
  QWidget window;
  auto* label = new TSkinLabel(QStringLiteral("一段比最小宽度长得多的文字"), true, &window);
  label->setGeometry(10, 10, 20, 13);
  label->FitWidthFrom(20);
  EXPECT_EQ(label->width(), 20);  // nothing measured yet
  window.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->width() == label->sizeHint().width(); }, 1000));
  EXPECT_GT(label->width(), 20);
  label->FitWidthFrom(500);
  label->Fit();
  EXPECT_EQ(label->width(), 500);
  EXPECT_EQ(label->pos(), QPoint(10, 10));
}

}  // namespace
