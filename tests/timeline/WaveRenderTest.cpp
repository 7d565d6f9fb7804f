/*
 * Checks the timeline painter pixel by pixel through TModelRender, which is both the model and its
 * painter. Each test sets the model (length, marks, cursor, scale, candidate starts, decoded
 * envelope) and lets a paint happen. It then reads the result back with PaintColumns into canvases
 * prefilled with Untouched, so any pixel the painter left alone shows as such. Windows of the last
 * paint are compared with the whole of it, and the fixture restarts the random sequence, shrinks
 * the font and turns any Qt message into a failure. The free functions TimelineColumns and
 * PeakHalfHeight are checked at the end.
 */
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ModelRender.h"
#include "RealEnvelope.h"

namespace {

constexpr int H = 152;  // the window's timeline height: envelope centre row 80, band rows 16..143

// Canvases start in this colour, so a pixel that still holds it was never painted.
constexpr QRgb Untouched = 0xFF123456;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Green = 0xFF008000;
constexpr QRgb Grey = 0xFF808080;
constexpr QRgb Purple = 0xFF800080;
constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Sky = 0xFFA6CAF0;
// Each Over colour is the exclusive-or of its two colours, with alpha kept. For example, A6 ^ 80 =
// 26, CA ^ 80 = 4A and F0 ^ 80 = 70 give SkyOverGrey, and FF0000 ^ FFFF00 gives RedOverYellow.
constexpr QRgb SkyOverGrey = 0xFF264A70;
constexpr QRgb SkyOverPurple = 0xFF26CA70;
constexpr QRgb SkyOverWhite = 0xFF59350F;
constexpr QRgb RedOverYellow = 0xFF00FF00;

// A canvas is always H rows high; only the width changes from test to test.
QImage Canvas(int width) {
  QImage image(width, H, QImage::Format_RGB32);
  image.fill(Untouched);
  return image;
}

// columns is the timeline length. start, end and cursor are columns, and any of them may lie off
// the timeline.
struct TScene {
  int columns, start, end, cursor;
};

// The last paint of the whole timeline, on a fresh canvas of width columns.
QImage Whole(TModelRender& render, int width) {
  QImage canvas = Canvas(width);
  // Reads the last paint from column 0 into as many columns as the canvas has. On a canvas wider
  // than the view, the columns past it keep Untouched wherever nothing was painted.
  render.PaintColumns(canvas, 0);
  return canvas;
}

// Sets the scene, then paints it once more, so that the paint under test
// starts from the pen mode the scene itself leaves.
QImage Show(TModelRender& render, const TScene& scene, int width) {
  // Each setter repaints on its own; NothingDrawnBeforeTheFirstPaintNorOnANullImage counts one
  // OnPainted call for each of five setter calls.
  render.SetTimelineLength(scene.columns);
  render.SetStartCol(scene.start);
  render.SetEndCol(scene.end);
  render.SetCursorCol(scene.cursor);
  render.Paint();
  return Whole(render, width);
}

// Colours compare as hex strings so that a failure prints them readably, e.g. ff008000 for Green.
std::string Hex(QRgb rgb) { return QString::number(rgb, 16).toStdString(); }

// "" when the two are equal, else the first pixel that differs.
std::string FirstDifference(const QImage& actual, const QImage& expected) {
  // Only the first mismatch in row order is reported, which keeps a failure message short.
  if (actual.size() != expected.size()) return "sizes differ";
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x)
      if (actual.pixel(x, y) != expected.pixel(x, y))
        return "(" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + Hex(actual.pixel(x, y)) + " instead of " + Hex(expected.pixel(x, y));
  return "";
}

// A message handler is a plain function pointer, so the collected texts live in a global that the
// fixture clears before each test.
std::vector<QString> messages;
void Collect(QtMsgType, const QMessageLogContext&, const QString& text) {
  messages.push_back(text);
}

class WaveRenderTest : public ::testing::Test {
protected:
  // A small font keeps the texts in the top rows, clear of the ticks (rows 11..15).
  void SetUp() override {
    // Restarts the random sequence so that each render's random envelope starts from the same
    // state. FirstEnvelopeAfterStartUp's exact heights depend on it.
    ResetRandomForTesting();
    appFont_ = QGuiApplication::font();
    QFont small = appFont_;
    small.setPixelSize(6);
    QGuiApplication::setFont(small);
    messages.clear();
    // The handler in force before is kept so that TearDown can put it back.
    previousHandler_ = qInstallMessageHandler(Collect);
  }
  void TearDown() override {
    qInstallMessageHandler(previousHandler_);
    QGuiApplication::setFont(appFont_);
    // The streamed text is built only when the check fails, so front() is never read from an empty
    // vector.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  }

private:
  // The application font as it was before SetUp shrank it. TearDown restores it so that one test's
  // font does not reach the next.
  QFont appFont_;
  QtMessageHandler previousHandler_ = nullptr;
};

// A fresh sequence gives these ten heights. At the original scale the width equals the timeline
// length.
TEST_F(WaveRenderTest, FirstEnvelopeAfterStartUp) {
  TModelRender render(276, H);
  render.SetTimelineLength(10);
  EXPECT_EQ(render.Envelope(), (std::vector<std::int32_t>{40, 30, 37, 31, 26, 29, 25, 18, 21, 19}));
  EXPECT_EQ(render.Width(), 10);
}

TEST_F(WaveRenderTest, EnvelopeStaysBetweenItsTurningPoints) {
  TModelRender render(276, H);
  render.SetTimelineLength(100'000);
  const std::vector<std::int32_t> envelope = render.Envelope();
  // Steps run from -10 to 9; above 44 they are turned down and below 20 they are turned up, as in
  // the plain walk of the envelope tests. So 44 + 9 = 53 is the highest height and 20 - 10 = 10
  // the lowest.
  const auto [low, high] = std::minmax_element(envelope.begin(), envelope.end());
  EXPECT_GE(*low, 10);
  EXPECT_LE(*high, 53);
}

TEST_F(WaveRenderTest, LengthZeroKeepsTheEnvelope) {
  TModelRender render(276, H);
  render.SetTimelineLength(10);
  const std::vector<std::int32_t> first = render.Envelope();
  render.SetTimelineLength(0);
  EXPECT_EQ(render.Envelope(), first);
  EXPECT_EQ(render.Width(), 0);
  EXPECT_EQ(render.TimelineLength(), 0);
}

TEST_F(WaveRenderTest, SecondsAndSelectionEdges) {
  struct Case {
    int start, end, cursor;
    int startSecond, endSecond, cursorSecond, low, high;
  };
  // Seconds are columns divided by five, truncated toward zero: 100 gives 20, -3 gives 0 and -5
  // gives -1. Low and high are the smaller and larger of start and end, while the start and end
  // seconds keep the order they were set in.
  const Case cases[] = {
      {100, 150, 20, 20, 30, 4, 100, 150},
      {-3, 4, 24, 0, 0, 4, -3, 4},
      {-5, 9, 25, -1, 1, 5, -5, 9},
      {150, 100, -4, 30, 20, 0, 100, 150},  // reversed: the seconds stay raw
  };
  // A render with no timeline length still takes the marks and reports their seconds.
  for (const Case& c : cases) {
    TModelRender render(276, H);
    render.SetStartCol(c.start);
    render.SetEndCol(c.end);
    render.SetCursorCol(c.cursor);
    SCOPED_TRACE(c.start);
    EXPECT_EQ(render.StartSecond(), c.startSecond);
    EXPECT_EQ(render.EndSecond(), c.endSecond);
    EXPECT_EQ(render.CursorSecond(), c.cursorSecond);
    EXPECT_EQ(render.SelectionLow(), c.low);
    EXPECT_EQ(render.SelectionHigh(), c.high);
  }
}

TEST_F(WaveRenderTest, PixelsOfScenes) {
  struct Probe {
    int x, y;
    QRgb rgb;
    const char* what;
  };
  struct Case {
    const char* name;
    TScene scene;
    std::vector<Probe> probes;
  };
  // The pen mode follows the scene's last column: exclusive-or when the selection takes it in
  // (start ≤ columns - 1 ≤ end), copy otherwise. The band covers columns start..end - 1 over rows
  // 16..143. The markers stand at row H - 8 = 144 and widen down to row 151; the start's base runs
  // left to start - 7 and the end's right to end + 7. The cursor triangle is 11 wide at row 0 and
  // narrows by one each side per row to its tip at row 8.
  const std::vector<Case> cases = {
      {"initial selection, copy mode",
       {198, 100, 150, 20},
       {{50, 20, Black, "background"},
        {100, 16, Grey, "band's first column and row"},
        {149, 143, Grey, "band's last column and row"},
        {99, 20, Black, "left of the band"},
        {150, 20, Black, "EndCol is not banded"},
        {100, 144, Yellow, "start marker tip"},
        {99, 144, Black, "beside the start marker tip"},
        {93, 151, Yellow, "start marker base, left end"},
        {92, 151, Black, "left of the start marker"},
        {101, 151, Black, "right of the start marker"},
        {150, 144, Red, "end marker tip"},
        {151, 144, Black, "beside the end marker tip"},
        {157, 151, Red, "end marker base, right end"},
        {158, 151, Black, "right of the end marker"},
        {149, 151, Black, "left of the end marker"},
        {50, 80, Green, "envelope outside the selection"},
        {100, 80, Purple, "envelope over the band"},
        {149, 80, Purple, "envelope over the band's last column"},
        {150, 80, Green, "EndCol's envelope flipped over black"},
        {151, 80, Green, "envelope right of the selection"},
        {20, 80, Sky, "cursor line over the envelope"},
        {20, 143, Sky, "cursor line's last row"},
        {20, 144, Black, "cursor line stops before H - 8"},
        {15, 0, Sky, "cursor triangle, left corner"},
        {25, 0, Sky, "cursor triangle, right corner"},
        {14, 0, Black, "left of the triangle"},
        {26, 0, Black, "right of the triangle"},
        {16, 1, Sky, "triangle row 1, left end"},
        {24, 1, Sky, "triangle row 1, right end"},
        {15, 1, Black, "left of triangle row 1"},
        {25, 1, Black, "right of triangle row 1"},
        {20, 8, Sky, "triangle tip"},
        {19, 8, Black, "left of the tip"},
        {21, 8, Black, "right of the tip"},
        {34, 11, White, "tick top"},
        {34, 10, Black, "above the tick"},
        {33, 12, Black, "left of the tick"},
        {35, 12, Black, "right of the tick"},
        {196, 15, White, "ruler line"},
        {197, 15, Black, "ruler line stops before its last point"}}},
      {"selection reaching the last column, exclusive-or mode",
       {30, 10, 29, 20},
       {{12, 20, Grey, "band"},
        {12, 80, Purple, "envelope over the band"},
        {29, 80, Green, "EndCol's envelope flipped over black"},
        {29, 20, Black, "EndCol is not banded"},
        {20, 20, SkyOverGrey, "cursor flips the band"},
        {20, 80, SkyOverPurple, "cursor flips the envelope"},
        {20, 15, SkyOverWhite, "cursor flips the ruler line"},
        {20, 10, Sky, "cursor over black"},
        {20, 0, Black, "line and triangle flip each other back"},
        {20, 5, Black, "line and triangle flip each other back"},
        {15, 0, Sky, "triangle, left corner"},
        {25, 0, Sky, "triangle, right corner"},
        {16, 1, Sky, "triangle row 1"},
        {24, 15, Black, "tick flips the ruler line back"},
        {24, 14, White, "tick over black"},
        {23, 15, White, "ruler line"},
        {28, 15, White, "ruler line's last pixel"},
        {29, 15, White, "tick at the last column, past the ruler line"},
        {10, 144, Yellow, "start marker flips black"},
        {3, 151, Yellow, "start marker base"},
        {29, 144, Red, "end marker flips black"}}},
      {"start and end on the last column, exclusive-or mode",
       {30, 29, 29, -100},
       {{29, 144, RedOverYellow, "the two markers flip their shared column"},
        {29, 151, RedOverYellow, "the two markers flip their shared column"},
        {28, 145, Yellow, "start marker"},
        {29, 80, Green, "the lone selected column, flipped over black"},
        {28, 80, Green, "envelope"},
        {29, 20, Black, "empty band"}}},
      {"cursor at column 0, start marker cut at the left edge",
       {30, 3, 10, 0},
       {{0, 0, Sky, "triangle's right half"},
        {5, 0, Sky, "triangle's right corner"},
        {4, 1, Sky, "triangle row 1"},
        {0, 8, Sky, "triangle tip"},
        {1, 8, Black, "right of the tip"},
        {0, 100, Sky, "cursor line"},
        {1, 80, Green, "envelope"},
        {3, 80, Purple, "envelope over the band"},
        {3, 144, Yellow, "start marker tip"},
        {0, 147, Yellow, "start marker, cut"},
        {0, 151, Yellow, "start marker, cut"},
        {10, 144, Red, "end marker tip"}}},
      {"selection from left of column 0 past the end",
       {30, -5, 40, 100},
       {{0, 16, Grey, "band"},
        {29, 143, Grey, "band"},
        {0, 80, Purple, "envelope"},
        {29, 80, Purple, "envelope"},
        {24, 15, Black, "exclusive-or tick"}}},
  };
  // Each scene gets a render and a canvas exactly as wide as its timeline, so the last canvas
  // column is the timeline's last.
  for (const Case& c : cases) {
    TModelRender render(c.scene.columns, H);
    const QImage canvas = Show(render, c.scene, c.scene.columns);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(Hex(canvas.pixel(p.x, p.y)), Hex(p.rgb))
          << c.name << ": " << p.what << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

TEST_F(WaveRenderTest, EnvelopeLinesLeaveOutTheirLastPoint) {
  TModelRender render(30, H);
  const QImage canvas = Show(render, {30, 10, 20, -100}, 30);
  for (int j = 0; j < 30; ++j) {
    const int e = render.Envelope()[j];
    // The end column is selected but not banded, so its line flips over black and shows Green;
    // columns 10..19 inside the band show Purple over Grey. Each line runs from row 80 - e to 80 +
    // e - 1, so the two rows just outside it keep the background.
    const bool selected = 10 <= j && j <= 20, banded = 10 <= j && j < 20;
    const QRgb on = selected && banded ? Purple : Green;
    const QRgb off = banded ? Grey : Black;
    SCOPED_TRACE(j);
    EXPECT_EQ(Hex(canvas.pixel(j, 80 - e - 1)), Hex(off));
    EXPECT_EQ(Hex(canvas.pixel(j, 80 - e)), Hex(on));
    EXPECT_EQ(Hex(canvas.pixel(j, 80 + e - 1)), Hex(on));
    EXPECT_EQ(Hex(canvas.pixel(j, 80 + e)), Hex(off));
  }
}

// The mode the last envelope column leaves governs the cursor of the same
// paint and the ruler and markers of the next one.
TEST_F(WaveRenderTest, PenModeLastsIntoTheNextPaint) {
  TModelRender render(30, H);
  Show(render, {30, 10, 29, 20}, 30);
  // Show left the exclusive-or mode, since end 29 was the last column. The repaint this setter
  // makes still draws its ruler flipping, but its last envelope column is no longer selected, so
  // its cursor is already copied.
  render.SetEndCol(25);
  QImage canvas = Whole(render, 30);
  EXPECT_EQ(Hex(canvas.pixel(24, 15)), Hex(Black)) << "ruler still drawn flipping";
  EXPECT_EQ(Hex(canvas.pixel(20, 20)), Hex(Sky)) << "cursor already copied";
  // The next paint starts in copy mode and draws the tick at 24 in plain white.
  render.Paint();
  canvas = Whole(render, 30);
  EXPECT_EQ(Hex(canvas.pixel(24, 15)), Hex(White));
}

TEST_F(WaveRenderTest, TicksAndLabels) {
  struct Case {
    int columns;
    std::vector<int> ticks;
    std::vector<std::pair<int, QString>> labels;
  };
  // At five columns a second, ticks close each second at columns 5k - 1 over rows 11..14, and
  // labels name every fifth second at column 25k - 1. Row 15 is the ruler: white up to the
  // second-to-last column and at any tick.
  const Case cases[] = {
      {4, {}, {}},
      {5, {4}, {}},
      {24, {4, 9, 14, 19}, {}},
      {25, {4, 9, 14, 19, 24}, {{24, "5"}}},
      {50, {4, 9, 14, 19, 24, 29, 34, 39, 44, 49}, {{24, "5"}, {49, "10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // Wider than the timeline, so that a label at the last column would show.
    TModelRender render(c.columns + 16, H);
    // Start and end far beyond the timeline, and the cursor before it, keep the rows checked here
    // free of band, markers and cursor.
    const QImage canvas = Show(render, {c.columns, 100, 150, -100}, c.columns + 16);
    for (int x = 0; x < c.columns; ++x) {
      const bool tick = std::find(c.ticks.begin(), c.ticks.end(), x) != c.ticks.end();
      for (int y = 11; y <= 14; ++y)
        EXPECT_EQ(Hex(canvas.pixel(x, y)), Hex(tick ? White : Black)) << x;
      EXPECT_EQ(Hex(canvas.pixel(x, 15)), Hex(tick || x < c.columns - 1 ? White : Black)) << x;
    }
    // Rows 0..10: black under the timeline, "(S)" written once, the labels.
    QImage expected = Canvas(canvas.width());
    {
      QPainter painter(&expected);
      // The expected text is painted with the same application font and ascent, so the glyph
      // pixels match exactly.
      painter.fillRect(0, 0, c.columns, 11, Qt::black);
      painter.setPen(Qt::white);
      const int ascent = painter.fontMetrics().ascent();
      painter.drawText(QPoint(0, ascent), QStringLiteral("(S)"));
      for (const auto& [x, text] : c.labels) painter.drawText(QPoint(x, ascent), text);
    }
    // Rows 0..10 are compared over the whole canvas, including the 16 columns past the timeline,
    // where only label text may land.
    EXPECT_EQ(FirstDifference(canvas.copy(0, 0, canvas.width(), 11),
                              expected.copy(0, 0, canvas.width(), 11)),
              "");
  }
}

TEST_F(WaveRenderTest, ALongerTimelinePaintsTheColumnsItAdds) {
  // The render is made 10 columns wide and the timeline then grows to 40.
  TModelRender render(10, H);
  render.SetTimelineLength(10);
  render.SetTimelineLength(40);
  const QImage canvas = Whole(render, 40);
  // Column 38 gets its ruler and column 39 is painted Black rather than left Untouched, so the
  // added columns were all drawn.
  EXPECT_EQ(Hex(canvas.pixel(38, 15)), Hex(White));
  EXPECT_EQ(Hex(canvas.pixel(39, 20)), Hex(Black));
}

TEST_F(WaveRenderTest, NothingDrawnBeforeTheFirstPaintNorOnANullImage) {
  TModelRender render(0, H);
  int painted = 0;
  render.OnPainted = [&] { ++painted; };
  // Before any paint, reading the columns leaves the canvas as it was.
  EXPECT_EQ(FirstDifference(Whole(render, 10), Canvas(10)), "");
  render.SetTimelineLength(0);
  render.SetStartCol(3);
  render.SetEndCol(4);
  render.SetCursorCol(5);
  render.SetTimelineLength(25);
  // Each of the five setter calls counts a paint, including length 0 and marks set while there is
  // no timeline.
  EXPECT_EQ(painted, 5);
  QImage none;
  render.PaintColumns(none, 0);
  EXPECT_TRUE(none.isNull());
}

// A view paints only the columns it shows: each window must hold exactly the
// pixels of the whole paint there, wherever it cuts a label, a marker or the
// cursor, past the end too, and painting windows must not move the pen mode.
TEST_F(WaveRenderTest, WindowsShowTheWholePaintsPixels) {
  // Reference is 40 columns wider than the timeline, so windows that run past the end compare with
  // the whole paint's columns there.
  constexpr int Columns = 300, Window = 37, Reference = Columns + 40;
  struct Position {
    int first;
    const char* what;
  };
  struct Case {
    const char* name;
    int fontPixels;
    TScene scene;
    std::vector<Position> positions;
  };
  const Case cases[] = {
      {"initial selection, copy mode",
       6,
       {Columns, 100, 150, 20},
       {{0, "start"},
        {131, "middle, through the end of the band"},
        {Columns - Window, "last page"},
        {51, "cuts the label 10 (column 49)"},
        {97, "cuts the start marker"},
        {18, "cuts the cursor triangle"},
        {280, "past the end"}}},
      {"selection to the last column, exclusive-or mode",
       6,
       {Columns, 130, 299, 160},
       {{0, "start"},
        {140, "middle, cursor over the band"},
        {Columns - Window, "last page"},
        {Columns - 1, "the last column alone and beyond"},
        {76, "cuts the label 20 (column 99)"}}},
      {"large texts over exclusive-or ticks and band rows",
       20,
       {Columns, 40, 299, 52},
       {{0, "start, (S) and the first labels"},
        {50, "cuts the label 10 and the cursor"},
        {152, "middle"},
        {Columns - Window, "last page"},
        {276, "cuts the label 60 at the last column"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFont font = QGuiApplication::font();
    font.setPixelSize(c.fontPixels);
    // The font is set before the render is made and painted; TearDown restores the original.
    QGuiApplication::setFont(font);
    TModelRender render(Columns, H);
    const QImage whole = Show(render, c.scene, Reference);
    for (const Position& p : c.positions) {
      QImage window = Canvas(Window);
      // Each window reads columns first..first + 36 of the last paint, which here is the one Show
      // made.
      render.PaintColumns(window, p.first);
      EXPECT_EQ(FirstDifference(window, whole.copy(p.first, 0, Window, H)), "") << p.what;
    }
    EXPECT_EQ(FirstDifference(Whole(render, Reference), whole), "") << "the pen mode moved";
  }
}

// The chorus candidates' flags: a pole through the ruler at each start and a
// numbered box beside it, drawn over everything but the cursor. They change
// no other pixel, windows show them as the whole paint does, and without
// candidates the timeline is what it always was.
TEST_F(WaveRenderTest, CandidateFlagsOnTheRuler) {
  constexpr QRgb Orange = 0xFFFF8000;
  constexpr int Columns = 300, Width = Columns + 20;
  const TScene scene{Columns, 130, 299, 20};  // exclusive-or mode: the flags stay copied
  TModelRender render(Columns, H);
  const QImage before = Show(render, scene, Width);

  // Starts in columns 50 (exactly), 120 (within it) and 240.
  render.SetCandidateStartsMs({10000, 24150, 48000});
  const QImage flagged = Whole(render, Width);
  // At five columns a second, 10000 ms is column 50 exactly, and 24150 ms is column 120.75, which
  // falls in 120.
  const int poles[] = {50, 120, 240};
  // A flag is its pole (column pole, rows 0..15) plus a box at columns pole + 1..pole + 9, rows
  // 4..14.
  const auto inFlag = [&](int x, int y) {
    for (const int pole : poles)
      if ((x == pole && y <= 15) || (x > pole && x <= pole + 9 && y >= 4 && y < 15)) return true;
    return false;
  };
  // Every pixel outside the three flags must equal the paint without candidates.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < Width; ++x)
      if (!inFlag(x, y)) {
        ASSERT_EQ(flagged.pixel(x, y), before.pixel(x, y)) << "(" << x << ", " << y << ")";
      }
  std::vector<QImage> boxes;
  for (const int pole : poles) {
    SCOPED_TRACE(pole);
    for (const int y : {0, 3, 15}) EXPECT_EQ(Hex(flagged.pixel(pole, y)), Hex(Orange));
    for (const auto& [x, y] :
         {std::pair{pole + 1, 4}, {pole + 9, 4}, {pole + 1, 14}, {pole + 9, 14}})
      EXPECT_EQ(Hex(flagged.pixel(x, y)), Hex(Orange)) << "box corner " << x << ", " << y;
    EXPECT_EQ(Hex(flagged.pixel(pole + 10, 8)), Hex(before.pixel(pole + 10, 8)))
        << "right of the box";
    // The 9 by 11 box holds the number. More than three dark pixels show that text was drawn, and
    // neighbouring boxes must differ.
    const QImage box = flagged.copy(pole + 1, 4, 9, 11);
    int dark = 0;
    for (int y = 0; y < box.height(); ++y)
      for (int x = 0; x < box.width(); ++x) dark += qRed(box.pixel(x, y)) < 0x80;
    EXPECT_GT(dark, 3) << "the number in the box";
    boxes.push_back(box);
  }
  EXPECT_NE(boxes[0], boxes[1]);
  EXPECT_NE(boxes[1], boxes[2]);

  // Windows start a few columns left of each pole, so each one holds a whole flag.
  for (const int first : {45, 118, 235}) {
    QImage window = Canvas(37);
    render.PaintColumns(window, first);
    EXPECT_EQ(FirstDifference(window, flagged.copy(first, 0, 37, H)), "") << first;
  }

  // With the list emptied, the paint is the one from before.
  render.SetCandidateStartsMs({});
  EXPECT_EQ(FirstDifference(Whole(render, Width), before), "");
}

// The sound's envelope takes the random one's place in painting only: the
// random envelope, the random sequence and the pen mode go on as without it,
// and switching back shows the very pixels of before.
TEST_F(WaveRenderTest, TheRealEnvelopeIsDrawnInPlaceOfTheRandomOne) {
  TModelRender render(30, H);
  const QImage randomLook = Show(render, {30, 10, 29, 20}, 30);
  const std::vector<std::int32_t> random = render.Envelope();
  int redraws = 0;
  render.OnPainted = [&] { ++redraws; };

  // Switching to the decoded envelope is one redraw, and no column is decoded yet.
  render.ShowRealEnvelope(true);
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(render.RealEnvelope().empty());
  QImage canvas = Whole(render, 30);
  EXPECT_EQ(Hex(canvas.pixel(5, 80)), Hex(Black)) << "not yet decoded: no line";
  EXPECT_EQ(Hex(canvas.pixel(12, 80)), Hex(Grey)) << "not yet decoded, in the band";

  // Values are half-heights from row 80: 64 fills rows 16..143, 1 only rows 79..80, and 0 draws
  // nothing; 30 at column 12 runs rows 50..109, in Purple over the band. Values that fall off the
  // timeline are dropped and the later ones kept, so column 0 gets 9 (row 71) and column 29 gets 5
  // (row 75).
  render.SetRealEnvelope(4, {64, 1, 0});
  render.SetRealEnvelope(12, {30});
  render.SetRealEnvelope(-2, {7, 7, 9});  // only column 0 lies on the timeline
  render.SetRealEnvelope(29, {5, 5, 5});  // only column 29
  render.SetRealEnvelope(40, {5});        // none
  // Five redraws in all: the switch plus four of the five calls.
  EXPECT_EQ(redraws, 5);
  canvas = Whole(render, 30);
  struct Probe {
    int x, y;
    QRgb rgb;
  };
  // (20, 15) still flips, so the decoded envelope leaves the pen mode the random one would.
  const Probe probes[] = {
      {4, 16, Green},    {4, 143, Green}, {3, 15, White},  {4, 144, Black},        {5, 79, Green},
      {5, 80, Green},    {5, 78, Black},  {5, 81, Black},  {6, 80, Black},         {12, 50, Purple},
      {12, 109, Purple}, {12, 49, Grey},  {12, 110, Grey}, {0, 71, Green},         {0, 70, Black},
      {1, 80, Black},    {29, 75, Green}, {29, 74, Black}, {20, 15, SkyOverWhite},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Hex(canvas.pixel(p.x, p.y)), Hex(p.rgb)) << "(" << p.x << ", " << p.y << ")";
  }
  // The random heights behind the decoded envelope are unchanged.
  EXPECT_EQ(render.Envelope(), random);

  render.ShowRealEnvelope(false);
  EXPECT_EQ(FirstDifference(Whole(render, 30), randomLook), "");

  // The next timeline gets what it would have got anyway, and starts with no
  // decoded column.
  render.ShowRealEnvelope(true);
  // A new length empties the decoded columns, and a later call fills the gap before it with zeros.
  render.SetTimelineLength(12);
  EXPECT_TRUE(render.RealEnvelope().empty());
  render.SetRealEnvelope(11, {3});
  EXPECT_EQ(render.RealEnvelope(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}));
  // plain never shows a decoded envelope. After the same reset and the same lengths, 30 then 12,
  // it must hold the same random envelope.
  TModelRender plain(30, H);
  ResetRandomForTesting();
  plain.SetTimelineLength(30);
  plain.SetTimelineLength(12);
  EXPECT_EQ(render.Envelope(), plain.Envelope());
}

// The random envelope is walked again from checkpoints for each window, in
// any order: windows across checkpoints, read from the far end first, hold
// the pixels of one paint of the whole timeline.
TEST_F(WaveRenderTest, WindowsReadFarFirstShowTheWholePaintsPixels) {
  constexpr int Columns = 9000, Window = 37;
  // At one checkpoint per 4096 columns, 9000 columns cross two checkpoints. The window at 4090
  // straddles 4096 and the one at 8180 straddles 8192.
  const TScene scene{Columns, 4080, 8200, 8190};
  TModelRender render(Columns, H);
  render.SetTimelineLength(scene.columns);
  render.SetStartCol(scene.start);
  render.SetEndCol(scene.end);
  render.SetCursorCol(scene.cursor);
  render.Paint();
  std::vector<QImage> windows;
  // Windows are read from the far end first, so each one must be walked again from a checkpoint
  // rather than continued from the one before.
  for (const int first : {Columns - Window, 8180, 4090, 0}) {
    windows.push_back(Canvas(Window));
    render.PaintColumns(windows.back(), first);
  }
  // The reference render starts from the same random state that render did.
  ResetRandomForTesting();
  TModelRender whole(Columns, H);
  const QImage canvas = Show(whole, scene, Columns);
  int i = 0;
  for (const int first : {Columns - Window, 8180, 4090, 0}) {
    EXPECT_EQ(FirstDifference(windows[i++], canvas.copy(first, 0, Window, H)), "") << first;
  }
}

// A length far beyond what the file holds costs neither a stored envelope
// nor decoded columns it does not have.
TEST_F(WaveRenderTest, AClaimedLengthCostsOnlyWhatIsShownAndDecoded) {
  TModelRender render(276, H);
  render.SetTimelineLength(1'000'000'000);
  // Setting a billion columns stores one checkpoint, not a billion heights.
  EXPECT_EQ(render.RandomEnvelope().Checkpoints(), 1u);
  render.ShowRealEnvelope(true);
  render.SetRealEnvelope(0, {5, 5, 5});
  EXPECT_EQ(render.RealEnvelope().size(), 3u);

  constexpr std::int32_t Far = 20'000'000;
  QImage window = Canvas(276);
  // Column 20 000 000 lies far past the three decoded columns.
  render.PaintColumns(window, Far);
  EXPECT_EQ(Hex(window.pixel(0, 80)), Hex(Black)) << "not decoded: no line";
  EXPECT_EQ(Hex(window.pixel(275, 79)), Hex(Black));
  render.ShowRealEnvelope(false);
  // Back on the random envelope, the far window walks from checkpoints up to column Far + 276 and
  // no further, which the bound below checks.
  render.PaintColumns(window, Far);
  for (int j = 0; j < 276; ++j) {
    const int e = render.RandomEnvelope().At(Far + j);
    SCOPED_TRACE(j);
    EXPECT_EQ(Hex(window.pixel(j, 80 - e - 1)), Hex(Black));
    EXPECT_EQ(Hex(window.pixel(j, 80 - e)), Hex(Green));
    EXPECT_EQ(Hex(window.pixel(j, 80 + e - 1)), Hex(Green));
  }
  EXPECT_LE(render.RandomEnvelope().Checkpoints(),
            std::size_t{(Far + 276) / TRandomEnvelope::CheckpointColumns + 1});
  EXPECT_EQ(render.RealEnvelope().size(), 3u);
}

// The scales the tests below paint at, by name.
struct TNamedScale {
  const char* name;
  TTimelineScale scale;
};
// {361, 60} fits 60 seconds, the 300 columns used below, into 361 pixels.
const TNamedScale OtherScales[] = {
    {"1 px/s", {1, 1}},   {"2 px/s", {2, 1}},    {"10 px/s", {10, 1}},
    {"50 px/s", {50, 1}}, {"fitted", {361, 60}},
};

// The window [first, first + width) of the last paint.
QImage WindowAt(TModelRender& render, std::int64_t first, int width) {
  QImage window = Canvas(width);
  // first is narrowed to the int32 column that PaintColumns takes.
  render.PaintColumns(window, static_cast<std::int32_t>(first));
  return window;
}

// Ticks and labels keep their seconds at every scale; the labels stand at
// least 50 pixels apart at steps a reader counts in, the ticks at least 5.
TEST_F(WaveRenderTest, TicksAndLabelsFollowTheScale) {
  struct Case {
    const char* name;
    TTimelineScale scale;
    int columns;
    int width;  // of the view
    std::int64_t tickMs;
    std::vector<std::pair<int, QString>> labels;
  };
  // Labels stand at the pixel where their second ends. Fitted, 120 s is 120 × 361 / 600 = 72.2, so
  // the label goes at pixel 71.
  const Case cases[] = {
      {"1 px/s: a label a minute, a tick every 5 s",
       {1, 1},
       1500,
       300,
       5000,
       {{59, "60"}, {119, "120"}, {179, "180"}, {239, "240"}, {299, "300"}}},
      {"2 px/s: a label every 30 s, a tick every 5 s",
       {2, 1},
       450,
       180,
       5000,
       {{59, "30"}, {119, "60"}, {179, "90"}}},
      {"10 px/s: a label every 5 s, a tick every half second",
       {10, 1},
       150,
       300,
       500,
       {{49, "5"}, {99, "10"}, {149, "15"}, {199, "20"}, {249, "25"}, {299, "30"}}},
      {"50 px/s: a label every second, a tick every tenth",
       {50, 1},
       30,
       300,
       100,
       {{49, "1"}, {99, "2"}, {149, "3"}, {199, "4"}, {249, "5"}, {299, "6"}}},
      {"600 s fitted into 361 pixels: a label every 2 min, a tick every 10 s",
       {361, 600},
       3000,
       361,
       10'000,
       {{71, "120"}, {143, "240"}, {215, "360"}, {287, "480"}, {360, "600"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TModelRender render(c.columns, H);
    render.SetScale(c.scale);
    const int canvasWidth = c.width + 16;
    const QImage canvas = Show(render, {c.columns, 100'000, 100'001, -100}, canvasWidth);
    // ScaledWidth is the view's width: 1500 columns are 300 s, so 300 pixels at 1 px/s.
    ASSERT_EQ(render.ScaledWidth(), c.width);
    std::vector<bool> tick(c.width, false);
    // A column is 200 ms, so the timeline lasts columns × 200 ms, and a tick at ms lands on pixel
    // ms × Pixels / (1000 × Seconds) - 1. At 10 px/s, 500 ms gives 5 - 1 = 4; fitted, 10 000 ms
    // gives 6.01, so 6 - 1 = 5.
    for (std::int64_t ms = c.tickMs; ms <= std::int64_t{c.columns} * 200; ms += c.tickMs)
      tick[ms * c.scale.Pixels / (1000 * c.scale.Seconds) - 1] = true;
    for (int x = 0; x < c.width; ++x) {
      for (int y = 11; y <= 14; ++y)
        ASSERT_EQ(Hex(canvas.pixel(x, y)), Hex(tick[x] ? White : Black)) << x << ", " << y;
      ASSERT_EQ(Hex(canvas.pixel(x, 15)), Hex(tick[x] || x < c.width - 1 ? White : Black)) << x;
    }
    // Nothing is painted past the view's last pixel.
    EXPECT_EQ(Hex(canvas.pixel(c.width, 15)), Hex(Untouched));
    QImage expected = Canvas(canvasWidth);
    {
      QPainter painter(&expected);
      painter.fillRect(0, 0, c.width, 11, Qt::black);
      painter.setPen(Qt::white);
      const int ascent = painter.fontMetrics().ascent();
      painter.drawText(QPoint(0, ascent), QStringLiteral("(S)"));
      for (const auto& [x, text] : c.labels) painter.drawText(QPoint(x, ascent), text);
    }
    EXPECT_EQ(
        FirstDifference(canvas.copy(0, 0, canvasWidth, 11), expected.copy(0, 0, canvasWidth, 11)),
        "");
  }
}

// The marks, the cursor and the candidates' flags stay at their times: a
// mark set to the millisecond at its own time, a column's at its start.
TEST_F(WaveRenderTest, MarksCursorAndFlagsKeepTheirTimesAtEveryScale) {
  constexpr QRgb Orange = 0xFFFF8000;
  struct Case {
    const char* name;
    TTimelineScale scale;
    std::int64_t startMs;  // the start is set to the millisecond
    int endCol, cursorCol;
    int startX, endX, cursorX, flagX;  // the flag at 65.250 s
  };
  // Each x is time × Pixels / Seconds, rounded down. The start, 65.25 s, gives 326 at 5 px/s and
  // 39.26, so 39, fitted. End column 1500 is 300 s, giving 180.5, so 180. Cursor column 2999
  // starts at 599.8 s, giving 360.88, so 360.
  const Case cases[] = {
      {"original", {5, 1}, 65250, 400, 20, 326, 400, 20, 326},
      {"1 px/s", {1, 1}, 65250, 400, 20, 65, 80, 4, 65},
      {"10 px/s", {10, 1}, 65250, 400, 55, 652, 800, 110, 652},
      {"50 px/s", {50, 1}, 65250, 400, 327, 3262, 4000, 3270, 3262},
      {"fitted", {361, 600}, 65250, 1500, 2999, 39, 180, 360, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TModelRender render(3000, H);
    render.SetScale(c.scale);
    render.SetTimelineLength(3000);
    render.SetStartMs(c.startMs);
    render.SetEndCol(c.endCol);
    render.SetCursorCol(c.cursorCol);
    render.Paint();
    // The window runs from 20 pixels left of the start (but not before 0) to 20 pixels past the
    // end.
    const int first = std::max(c.startX - 20, 0);
    const QImage window = WindowAt(render, first, c.endX - first + 20);
    const auto at = [&](int x, int y) { return Hex(window.pixel(x - first, y)); };
    EXPECT_EQ(at(c.startX, H - 8), Hex(Yellow)) << "start marker tip";
    EXPECT_EQ(at(c.startX - 1, H - 8), Hex(Black)) << "left of the start marker tip";
    EXPECT_EQ(at(c.startX, 20), Hex(Grey)) << "the band's first pixel";
    EXPECT_EQ(at(c.startX - 1, 20), Hex(Black)) << "left of the band";
    EXPECT_EQ(at(c.endX, H - 8), Hex(Red)) << "end marker tip";
    EXPECT_EQ(at(c.endX - 1, 20), Hex(Grey)) << "the band's last pixel";
    EXPECT_EQ(at(c.endX, 20), Hex(Black)) << "right of the band";
    // A 21-pixel window puts the cursor at its pixel 10; the line is one pixel wide at row 100.
    const QImage cursor = WindowAt(render, c.cursorX - 10, 21);
    EXPECT_EQ(Hex(cursor.pixel(10, 100)), Hex(Sky)) << "cursor line";
    EXPECT_EQ(Hex(cursor.pixel(10, 8)), Hex(Sky)) << "cursor triangle's tip";
    EXPECT_NE(Hex(cursor.pixel(9, 100)), Hex(Sky));

    // A flag at the same time as the start stands at the same pixel.
    render.SetCandidateStartsMs({65250});
    const QImage flag = WindowAt(render, c.flagX - 10, 21);
    EXPECT_EQ(Hex(flag.pixel(10, 2)), Hex(Orange)) << "flag pole";
    EXPECT_NE(Hex(flag.pixel(9, 2)), Hex(Orange));
  }
}

// Below the original scale a pixel shows the highest of the columns whose
// start falls in it; above, a column spans several pixels.
TEST_F(WaveRenderTest, TheEnvelopeIsResampledAtOtherScales) {
  struct Case {
    const char* name;
    TTimelineScale scale;
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> pixels;
  };
  // Below the original scale each pixel takes the highest of its columns. At 2 px/s, pixel 0 holds
  // columns 0..2 (max 10), pixel 1 columns 3..4 (2), pixel 2 columns 5..7 (20) and pixel 3 columns
  // 8..9 (5).
  const Case cases[] = {
      {"1 px/s: five columns a pixel",
       {1, 1},
       {3, 10, 7, 1, 2, 20, 1, 1, 1, 5, 4, 4, 4, 4, 4},
       {10, 20, 4}},
      {"2 px/s: two or three columns a pixel",
       {2, 1},
       {3, 10, 7, 1, 2, 20, 1, 1, 1, 5},
       {10, 2, 20, 5}},
      {"10 px/s: two pixels a column", {10, 1}, {3, 10, 7, 1, 2}, {3, 3, 10, 10, 7, 7, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int columns = static_cast<int>(c.columns.size());
    TModelRender render(columns, H);
    render.SetScale(c.scale);
    render.ShowRealEnvelope(true);
    // Start, end and cursor lie off the timeline, leaving no band or cursor over the lines. The
    // 1-pixel canvas only serves to paint the scene.
    Show(render, {columns, 1000, 1100, -100}, 1);
    // Set after Show, this call's own redraw is the paint read below.
    render.SetRealEnvelope(0, c.columns);
    // Each line runs from row 80 - e to row 80 + e - 1.
    const QImage canvas = Whole(render, static_cast<int>(c.pixels.size()));
    for (std::size_t x = 0; x < c.pixels.size(); ++x) {
      SCOPED_TRACE(x);
      const int e = c.pixels[x];
      EXPECT_EQ(Hex(canvas.pixel(x, 80 - e)), Hex(Green));
      EXPECT_EQ(Hex(canvas.pixel(x, 80 - e - 1)), Hex(Black));
      EXPECT_EQ(Hex(canvas.pixel(x, 80 + e - 1)), Hex(Green));
      EXPECT_EQ(Hex(canvas.pixel(x, 80 + e)), Hex(Black));
    }
  }

  // The random envelope too, across the pieces the columns are read in: a
  // long song fitted into 361 pixels.
  constexpr int Columns = 200'000;
  TModelRender render(Columns, H);
  // 200 000 columns are 40 000 s, fitted into 361 pixels, which is about 554 columns a pixel.
  render.SetScale({361, Columns / 5});
  Show(render, {Columns, Columns + 10, Columns + 20, -100}, 1);
  const std::vector<std::int32_t> envelope = render.Envelope();
  const QImage canvas = Whole(render, 361);
  for (int x = 0; x < 361; ++x) {
    const auto [first, end] = render.Scale().ColumnsOfPixel(x);
    // The expected height is the highest random height among the pixel's columns.
    const int e = *std::max_element(envelope.begin() + first, envelope.begin() + end);
    ASSERT_EQ(Hex(canvas.pixel(x, 80 - e)), Hex(Green)) << x;
    ASSERT_EQ(Hex(canvas.pixel(x, 80 - e - 1)), Hex(Black)) << x;
  }
}

// Windows hold the whole paint's pixels at every scale, wherever they cut a
// label, a marker or the cursor, and past the end.
TEST_F(WaveRenderTest, WindowsShowTheWholePaintsPixelsAtEveryScale) {
  constexpr int Columns = 300, Window = 37;
  for (const TNamedScale& s : OtherScales) {
    SCOPED_TRACE(s.name);
    for (const TScene& scene : {TScene{Columns, 100, 150, 20}, TScene{Columns, 130, 299, 160}}) {
      SCOPED_TRACE(scene.start);
      ResetRandomForTesting();
      TModelRender render(Columns, H);
      render.SetScale(s.scale);
      render.SetTimelineLength(Columns);
      // Two candidate flags join the scene, so the windows also cut flags at each scale.
      render.SetCandidateStartsMs({21'500, 40'000});
      // These 60 seconds make the view 60 pixels wide at 1 px/s and 3000 at 50 px/s.
      const int width = static_cast<int>(render.ScaledWidth());
      const QImage whole = Show(render, scene, width + 40);
      // The positions include width - 1, a window lying almost wholly past the end.
      for (const int first : {0, width / 3 - 7, width / 2 + 5, width - Window, width - 1}) {
        QImage window = Canvas(Window);
        render.PaintColumns(window, first);
        EXPECT_EQ(FirstDifference(window, whole.copy(first, 0, Window, H)), "") << first;
      }
      EXPECT_EQ(FirstDifference(Whole(render, width + 40), whole), "") << "the pen mode moved";
    }
  }
}

// A new scale is a redraw, not a paint: the pen mode stays (here the ruler
// still flips, the cursor is already copied), and the original scale shows
// the very pixels of before.
TEST_F(WaveRenderTest, AScaleIsARedrawAndTheOriginalComesBack) {
  TModelRender render(30, H);
  // Show ends in exclusive-or mode. The repaint from SetEndCol(25) draws its ruler flipping and
  // its cursor copied, and that look is kept as original.
  Show(render, {30, 10, 29, 20}, 40);
  render.SetEndCol(25);
  const QImage original = Whole(render, 40);
  int redraws = 0;
  render.OnPainted = [&] { ++redraws; };
  for (const TNamedScale& s : OtherScales) render.SetScale(s.scale);
  render.SetScale({361, 60});  // the same again: nothing to draw
  // Each new scale is one redraw; setting the same scale again is none.
  EXPECT_EQ(redraws, 5);
  EXPECT_NE(FirstDifference(Whole(render, 40), original), "");
  // 10 pixels per 2 s is the original 5 px/s ratio, so Original() holds and the redraw gives back
  // the captured pixels, pen mode included.
  render.SetScale({10, 2});
  EXPECT_EQ(redraws, 6);
  EXPECT_TRUE(render.Scale().Original());
  EXPECT_EQ(FirstDifference(Whole(render, 40), original), "");
}

// Far into a long timeline at the largest scale the painter walks only the
// columns the window shows.
TEST_F(WaveRenderTest, AFarWindowAtALargeScaleWalksOnlyItsColumns) {
  TModelRender render(276, H);
  // At 50 px/s a column spans ten pixels.
  render.SetScale({50, 1});
  render.SetTimelineLength(2'000'000);
  // A selection before column 0 leaves nothing banded over the lines checked.
  render.SetStartCol(-10);
  render.SetEndCol(-5);
  render.Paint();
  constexpr std::int32_t Far = 15'000'000;  // column 1 500 000
  const QImage window = WindowAt(render, Far, 276);
  for (int j = 0; j < 276; ++j) {
    // Pixel Far + j shows column (Far + j) / 10.
    const int e = render.RandomEnvelope().At((Far + j) / 10);
    ASSERT_EQ(Hex(window.pixel(j, 80 - e)), Hex(Green)) << j;
    ASSERT_EQ(Hex(window.pixel(j, 80 - e - 1)), Hex(Black)) << j;
  }
  // The window covers at most 28 columns past Far / 10, so checkpoints reach no further than that.
  EXPECT_LE(render.RandomEnvelope().Checkpoints(),
            std::size_t{(Far / 10 + 28) / TRandomEnvelope::CheckpointColumns + 1});
}

// Whole seconds to columns, stopping at the longest time the player seeks to.
TEST(TimelineColumns, StopAtTheLongestTimeline) {
  // Seconds become five columns each, capped at LongestTimelineColumns. So 205 s gives 1025, 2 147
  // 483 s gives exactly the cap, any more (up to INT64_MAX) gives the cap too, and negatives give
  // 0.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0},
      {-1, 0},
      {205, 1025},
      {2'147'483, 10'737'415},
      {2'147'484, 10'737'415},
      {618'475'290, 10'737'415},  // 2^32 frames of 144 ms: 3.1 billion columns
      {INT64_MAX, 10'737'415},
  };
  for (const auto& [seconds, columns] : cases)
    EXPECT_EQ(TimelineColumns(seconds), columns) << seconds;
  EXPECT_EQ(LongestTimelineColumns, 10'737'415);
}

// Half-heights of a band 64 rows high each way (surface height 152).
TEST(PeakHalfHeight, DecibelsFromTheFloorToFullScale) {
  // Full scale gives the whole 64-row half band, and a louder peak is clipped to it. 0.5 (about -6
  // dBFS) gives 56 and 0.1 (-20 dBFS) gives 38. Zero, negative and NaN peaks give the floor of 1.
  const std::pair<float, std::int32_t> cases[] = {
      {1.0f, 64},    {2.0f, 64},  {0.5f, 56}, {0.1f, 38}, {0.3f, 50},
      {0.00398f, 2}, {0.001f, 1}, {0.0f, 1},  {-0.5f, 1}, {std::nanf(""), 1},
  };
  for (const auto& [peak, pixels] : cases) EXPECT_EQ(PeakHalfHeight(peak, H), pixels) << peak;
  EXPECT_EQ(PeakHalfHeight(1.0f, 60), 18);  // a smaller surface, a smaller band
}

}  // namespace
