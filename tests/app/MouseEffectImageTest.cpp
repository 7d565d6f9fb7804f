/*
 * Drives a TMouseEffectImage through scripted sequences of enter, leave, press, release, move and
 * double-click events and checks, after each event, which of three solid-coloured pictures it
 * shows. It also counts the Click signals it emits. Every picture is a single flat colour, so one
 * corner pixel tells which one is shown. Each table case builds a fresh button with its own
 * revert-on-leave and count-second-press settings. Two further tests check when a picture replaced
 * during hover or press appears, and that the widget takes the size of its picture.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include "controls/MouseEffectImage.h"

namespace {

// A flat 20×10 pixmap, so any pixel, including (0, 0), identifies the colour; the point (5, 5)
// used by Send falls inside it.
QPixmap Filled(QColor color) {
  QPixmap pixmap(20, 10);
  pixmap.fill(color);
  return pixmap;
}

enum class Step {
  Enter,
  Leave,
  Press,
  Release,
  RightPress,
  RightRelease,
  MoveOff,
  ReleaseOff,
  DoubleClick
};

// One scripted run: every step is paired with the look expected right after it, and clicks is the
// total of Click signals over the whole run.
struct Case {
  const char* name;
  bool revertOnLeave;
  std::vector<std::pair<Step, char>> steps;  // step, then the look shown: N, O(ver), D(own)
  int clicks;
  // Only the last two cases turn this on; all others keep the button's default of not counting the
  // second press.
  bool countSecondPress = false;
};

void Send(TMouseEffectImage& button, Step step) {
  // Inside is within the 20×10 picture the button sizes itself to; outside at (50, 50) lies beyond
  // it on both axes.
  const QPointF inside(5, 5), outside(50, 50);
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent event(type, at, button.mapToGlobal(at), b, held, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
  };
  switch (step) {
    case Step::Enter: {
      QEnterEvent event(inside, inside, button.mapToGlobal(inside));
      QApplication::sendEvent(&button, &event);
      break;
    }
    case Step::Leave: {
      QEvent event(QEvent::Leave);
      QApplication::sendEvent(&button, &event);
      break;
    }
    case Step::Press:
      mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
      break;
    case Step::Release:
      mouse(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
      break;
    case Step::RightPress:
      mouse(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
      break;
    case Step::RightRelease:
      mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
      break;
    // The move reports the left button as still held, so it is a drag off the button rather than a
    // plain hover move.
    case Step::MoveOff:
      mouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
      break;
    case Step::ReleaseOff:
      mouse(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
      break;
    case Step::DoubleClick:
      mouse(QEvent::MouseButtonDblClick, inside, Qt::LeftButton, Qt::LeftButton);
      break;
  }
}

// Maps the top-left pixel of the shown picture to N (red), O (green) or D (blue); any other
// colour, or a null picture, gives '?'.
char Look(const TMouseEffectImage& button) {
  const QRgb shown = button.Picture().toImage().pixel(0, 0);
  if (shown == QColor(Qt::red).rgb()) return 'N';
  if (shown == QColor(Qt::green).rgb()) return 'O';
  if (shown == QColor(Qt::blue).rgb()) return 'D';
  return '?';
}

TEST(MouseEffectImage, FollowsTheStateTable) {
  using S = Step;
  const Case cases[] = {
      {"click, normal after release",
       false,
       {{S::Enter, 'O'}, {S::Press, 'D'}, {S::Release, 'N'}, {S::Leave, 'N'}, {S::Enter, 'O'}},
       1},
      {"click, revert on leave keeps pressed",
       true,
       {{S::Enter, 'O'}, {S::Press, 'D'}, {S::Release, 'D'}, {S::Leave, 'N'}},
       1},
      {"press, move off, release elsewhere: no click",
       false,
       {{S::Enter, 'O'}, {S::Press, 'D'}, {S::MoveOff, 'N'}, {S::ReleaseOff, 'N'}},
       0},
      {"second press of a double click is no press",
       false,
       {{S::Enter, 'O'},
        {S::Press, 'D'},
        {S::Release, 'N'},
        {S::DoubleClick, 'N'},
        {S::Release, 'N'}},
       1},
      {"double click with revert on leave",
       true,
       {{S::Enter, 'O'},
        {S::Press, 'D'},
        {S::Release, 'D'},
        {S::Leave, 'N'},
        {S::Enter, 'O'},
        {S::DoubleClick, 'O'},
        {S::Release, 'O'}},
       1},
      {"other buttons change nothing",
       false,
       {{S::Enter, 'O'}, {S::RightPress, 'O'}, {S::RightRelease, 'O'}},
       0},
      {"a counted second press clicks with the double click's look",
       false,
       {{S::Enter, 'O'},
        {S::Press, 'D'},
        {S::Release, 'N'},
        {S::DoubleClick, 'N'},
        {S::Release, 'N'}},
       2,
       true},
      {"a counted second press released off the button",
       false,
       {{S::Press, 'D'}, {S::Release, 'N'}, {S::DoubleClick, 'N'}, {S::ReleaseOff, 'N'}},
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh button per case, so no hover, press or double-click state carries over between
    // cases.
    TMouseEffectImage button;
    button.SetOverPicture(Filled(Qt::green));
    button.SetDownPicture(Filled(Qt::blue));
    button.SetOriginPicture(Filled(Qt::red));
    button.SetRevertOnLeave(c.revertOnLeave);
    button.SetCountSecondPress(c.countSecondPress);
    int clicks = 0;
    // The connection lives as long as the button, which dies at the end of the iteration, so the
    // lambda never outlives clicks.
    QObject::connect(&button, &TMouseEffectImage::Click, [&] { ++clicks; });
    // Before any event the normal picture shows, because it was set last.
    EXPECT_EQ(Look(button), 'N');
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Send(button, c.steps[i].first);
      EXPECT_EQ(Look(button), c.steps[i].second) << "after step " << i;
    }
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST(MouseEffectImage, PicturesSetWhileHoveredShowAtTheNextNotification) {
  TMouseEffectImage button;
  EXPECT_TRUE(button.Picture().isNull());  // nothing until a picture is set
  button.SetOverPicture(Filled(Qt::green));
  button.SetOriginPicture(Filled(Qt::red));
  Send(button, Step::Enter);
  button.SetOverPicture(Filled(Qt::blue));
  button.SetDownPicture(Filled(Qt::green));
  EXPECT_EQ(Look(button), 'O');  // still the old hover picture
  Send(button, Step::Press);
  EXPECT_EQ(Look(button), 'O');  // the new pressed picture (green)
  button.SetOriginPicture(Filled(Qt::blue));
  EXPECT_EQ(Look(button), 'D');  // a new normal picture shows at once
}

// The button takes the size of the shown picture, so the press and release points in Send land
// inside it.
TEST(MouseEffectImage, SizesItselfToThePictureItShows) {
  TMouseEffectImage button;
  QPixmap big(47, 48);
  big.fill(Qt::red);
  button.SetOriginPicture(big);
  EXPECT_EQ(button.size(), QSize(47, 48));
}

}  // namespace
