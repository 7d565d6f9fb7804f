/*
 * The about dialog is a fixed 300×266 window with the artwork as its whole background. Labels for
 * the version, the homepage and the support address are placed at fixed points over it, and a flat
 * Continue button closes the dialog. The homepage label starts with DefaultHomepage and switches
 * to the homepage in info when the dialog is shown.
 */
#include "aboutUnit.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "Artwork.h"
#include "appDefine.h"
#include "controls/SkinControls.h"

const QString SupportEmail = QStringLiteral("support@chimora.example.org");

// Each label is placed at an absolute position and sized to its text. Its colour is set through
// the palette's WindowText role rather than a style sheet.
static QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, const QFont& font,
                         const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->move(x, y);
  label->adjustSize();
  return label;
}

TAboutForm::TAboutForm(const TApplicationInfo& info, QWidget* parent)
    : QDialog(parent), info_(info) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(tr("关于"));
  // Title bar with close and minimise; no maximise, no resizing.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(300, 266);
  setFont(SkinFont(11));

  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->SetPicture(Art(QStringLiteral("about")));
  // The image covers the whole fixed-size dialog, so every other control sits on top of the
  // artwork.
  Image1->setGeometry(0, 0, 300, 266);

  Label1 = MakeLabel(this, QStringLiteral("( Version 1.20 )"), 97, 68, SkinFont(13, true),
                     QColor(128, 0, 128));
  Label1->setObjectName(QStringLiteral("Label1"));
  lblHomepage = MakeLabel(this, DefaultHomepage, 49, 165, font(), Qt::black);
  lblHomepage->setObjectName(QStringLiteral("lblHomepage"));
  Label3 = MakeLabel(this, SupportEmail, 49, 188, font(), Qt::black);
  Label3->setObjectName(QStringLiteral("Label3"));

  SpeedButton1 = new QPushButton(tr("继续(&C)"), this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setGeometry(189, 230, 67, 20);
  SpeedButton1->setFlat(true);
  SpeedButton1->setFont(SkinFont(11));
  SpeedButton1->setCursor(Qt::PointingHandCursor);
  SpeedButton1->setStyleSheet(QStringLiteral(
      "QPushButton { color: #800000; border: 1px solid transparent; background: transparent; }"
      "QPushButton:hover { border: 1px solid #800000; background: rgba(255,255,255,120); }"
      "QPushButton:pressed { background: rgba(128,0,0,40); }"));
  connect(SpeedButton1, &QPushButton::clicked, this, &TAboutForm::SpeedButton1Click);
}

void TAboutForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show the program asked for reruns FormShow. A show coming from the window system, such
  // as being restored after minimising, does not.
  if (!event->spontaneous()) FormShow();
}

void TAboutForm::FormShow() {
  // With an empty homepage the label keeps the default set in the constructor.
  if (info_.Homepage.isEmpty()) return;
  lblHomepage->setText(info_.Homepage);
  lblHomepage->adjustSize();  // a long address widens the label to the right
}

void TAboutForm::SpeedButton1Click() { close(); }
