// The timeline's zoom in the window: keys and the wheel change the scale,
// the view keeps the cursor in sight, clicks name the column under the
// pointer, and a long song stops where a widget does.
#include <gtest/gtest.h>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "SongSession.h"
#include "WaveRender.h"
#include "WindowFixture.h"
#include "mainunit.h"

namespace {

constexpr int Viewport = 361;  // the scroll box's inner width

struct ZoomFixture : TWindowFixture {
  void SetUp() override { ShowActive(*form); }
  void OpenFake(std::int32_t lengthMs) {
    player.length = lengthMs;
    ASSERT_TRUE(form->OpenFile(QStringLiteral("/music/song.wav")));
    ASSERT_TRUE(WaitForTheSong(*form));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(form.get(), key, modifiers);
  }
  QScrollBar* Bar() { return form->ScrollBoxWave->horizontalScrollBar(); }
  double Scale() { return form->Zoom().Scale().PixelsPerSecond(); }
};

TEST_F(ZoomFixture, KeysStepThroughTheScales) {
  OpenFake(600'000);
  EXPECT_DOUBLE_EQ(Scale(), 5);  // every start
  ASSERT_EQ(form->ScrollBoxWave->viewport()->width(), Viewport);
  QCoreApplication::sendPostedEvents();  // the box lays out its scroll bar
  const int viewportHeight = form->ScrollBoxWave->viewport()->height();
  struct Step {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double scale;
    int width;
  };
  const Step steps[] = {
      {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, 10, 6000},
      {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier, 20, 12000},
      {"Ctrl+Shift+=", Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, 50, 30000},
      {"Ctrl+= at the largest", Qt::Key_Equal, Qt::ControlModifier, 50, 30000},
      {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, 20, 12000},
      {"Ctrl+0 fits", Qt::Key_0, Qt::ControlModifier, 361.0 / 600, Viewport},
      {"Ctrl+0 again: the nearest listed scale", Qt::Key_0, Qt::ControlModifier, 1, 600},
      {"Ctrl+- at the smallest", Qt::Key_Minus, Qt::ControlModifier, 1, 600},
      {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 361.0 / 600, Viewport},
      {"Ctrl+= from the fit", Qt::Key_Equal, Qt::ControlModifier, 1, 600},
      {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, 2, 1200},
      {"= alone is no zoom", Qt::Key_Equal, Qt::NoModifier, 2, 1200},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Key(s.key, s.modifiers);
    EXPECT_DOUBLE_EQ(Scale(), s.scale);
    EXPECT_DOUBLE_EQ(form->WaveRender()->Scale().PixelsPerSecond(), s.scale);
    EXPECT_EQ(form->imgWave->width(), s.width);
    EXPECT_EQ(Bar()->maximum(), s.width - Viewport);
    // The scroll bar stays when the song fits: the timeline does not jump.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->ScrollBoxWave->viewport()->height(), viewportHeight);
  }
  // The model keeps its columns.
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 3000);

  // Keys that move the cursor bring it into view at the scale.
  Key(Qt::Key_Equal);
  Key(Qt::Key_Equal);
  Key(Qt::Key_Equal);
  ASSERT_DOUBLE_EQ(Scale(), 20);
  Key(Qt::Key_End, Qt::NoModifier);
  EXPECT_EQ(Bar()->value(), Bar()->maximum());
  Key(Qt::Key_Home, Qt::NoModifier);
  EXPECT_EQ(Bar()->value(), 0);
}

// After a zoom the cursor stays where it was in the viewport if it can, and
// comes to the middle when it was out of sight.
TEST_F(ZoomFixture, TheCursorStaysInSight) {
  struct Case {
    const char* name;
    int cursor, scroll;
    Qt::Key key;
    int scrollAfter;
  };
  const Case cases[] = {
      {"in view: the same place", 600, 500, Qt::Key_Equal, 1100},
      {"in view, zoomed out", 600, 500, Qt::Key_Minus, 140},
      {"out of view: the middle", 2500, 0, Qt::Key_Equal, 5000 - Viewport / 2},
      {"out of view, zoomed out", 100, 2000, Qt::Key_Minus, 0},
      {"near the start: as near as can be", 20, 0, Qt::Key_Minus, 0},
      {"fitted: the whole song", 600, 500, Qt::Key_0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    form = std::make_unique<TMainForm>(player, dialogs, desktop);
    ShowActive(*form);
    OpenFake(600'000);
    form->Session().Timeline().SetCursorCol(c.cursor);
    Bar()->setValue(c.scroll);
    ASSERT_EQ(Bar()->value(), c.scroll);
    Key(c.key);
    EXPECT_EQ(Bar()->value(), c.scrollAfter);
    const int shownAt = form->TimelineX(c.cursor) - Bar()->value();
    EXPECT_GE(shownAt, 0);
    EXPECT_LT(shownAt, Viewport);
  }
}

TEST_F(ZoomFixture, CtrlAndTheWheelZoom) {
  OpenFake(600'000);
  QWidget* viewport = form->ScrollBoxWave->viewport();
  struct Turn {
    const char* name;
    int eighths;
    double scale;
  };
  const Turn turns[] = {
      {"a notch up zooms in", 120, 10},
      {"two notches at once", 240, 50},
      {"a notch down zooms out", -120, 20},
      {"a touchpad's small steps", -40, 20},
      {"add up", -40, 20},
      {"to a notch", -40, 10},
      {"a turn the other way starts again", 40, 10},
      {"", -80, 10},
      {"", -40, 5},
  };
  Bar()->setValue(0);
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), {}, {0, t.eighths},
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_DOUBLE_EQ(Scale(), t.scale);
  }
}

// A click moves the cursor to the column of the pixel right of the pointer,
// one pixel right at the original scale as ever; the view shows the painter's
// pixels of the scrolled place.
TEST_F(ZoomFixture, ClicksNameTheColumnUnderThePointer) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    int x, cursor;
  };
  const Case cases[] = {
      {"original", {}, 34, 35},
      {"50 px/s", {Qt::Key_Equal, Qt::Key_Equal, Qt::Key_Equal}, 3262, 326},
      {"50 px/s, a column's last pixel", {Qt::Key_Equal, Qt::Key_Equal, Qt::Key_Equal}, 3269, 327},
      {"10 px/s", {Qt::Key_Equal}, 95, 48},
      {"1 px/s", {Qt::Key_Minus, Qt::Key_Minus}, 65, 330},
      {"fitted", {Qt::Key_0}, 100, 839},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    form = std::make_unique<TMainForm>(player, dialogs, desktop);
    ShowActive(*form);
    OpenFake(600'000);
    for (const Qt::Key key : c.keys) Key(key);
    const int scroll = std::max(0, std::min(c.x - 100, Bar()->maximum()));
    Bar()->setValue(scroll);
    QTest::mouseClick(form->imgWave, Qt::LeftButton, {}, QPoint(c.x, 60));
    EXPECT_EQ(form->Session().Timeline().CursorCol(), c.cursor);
    form->imgWaveMouseUp(Qt::LeftButton, c.x, 60);
    EXPECT_EQ(form->Session().Timeline().CursorCol(), c.cursor);

    QWidget* viewport = form->ScrollBoxWave->viewport();
    const QImage shown = viewport->grab(QRect(0, 0, viewport->width(), 152))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QImage expected(viewport->width(), 152, QImage::Format_RGB32);
    expected.fill(Qt::blue);
    form->WaveRender()->PaintColumns(expected, scroll);
    EXPECT_TRUE(shown == expected);
  }
}

// The view of a song of days stays within a widget's widest: the larger
// scales are left out, the fit and the original scale are always there, and
// a new song keeps the scale where it can.
TEST_F(ZoomFixture, ALongSongStopsWhereTheWidgetDoes) {
  OpenFake(std::numeric_limits<std::int32_t>::max());
  Key(Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(Scale(), 5);
  EXPECT_EQ(form->imgWave->width(), 10'737'415);
  Key(Qt::Key_0);
  EXPECT_EQ(form->imgWave->width(), Viewport);
  Key(Qt::Key_0);
  EXPECT_DOUBLE_EQ(Scale(), 1);
  EXPECT_EQ(form->imgWave->width(), 2'147'483);

  OpenFake(360'000'000);  // 100 hours
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(Scale(), 20);
  EXPECT_EQ(form->imgWave->width(), 7'200'000);

  OpenFake(600'000);
  EXPECT_DOUBLE_EQ(Scale(), 20);
  Key(Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(Scale(), 50);
  OpenFake(std::numeric_limits<std::int32_t>::max());
  EXPECT_DOUBLE_EQ(Scale(), 5);
  EXPECT_EQ(form->imgWave->width(), 10'737'415);

  Key(Qt::Key_0);
  OpenFake(600'000);
  EXPECT_TRUE(form->Zoom().Fitted());
  EXPECT_EQ(form->imgWave->width(), Viewport);
}

}  // namespace
