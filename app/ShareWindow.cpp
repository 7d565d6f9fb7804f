/*
 * Builds the send-to-phone window, which serves the ringtone through a TShareServer on one local
 * address and shows the served URL both as text and as a QR code drawn by TQrView. The constructor
 * builds the controls, routes the server's Progress, Downloaded and Ended signals to the status
 * strip, lists the addresses and starts a share on the first one. Picking another address restarts
 * the server there. When a share ends and nothing new is serving, the code turns grey and the
 * address box and Stop are disabled. If a KDE Connect service is given, each device it lists
 * becomes a button that hands the file over instead.
 */
#include "ShareWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>

#include "Artwork.h"

namespace {

// The main window's blues (background.svg): its body, its pad's buttons and
// its status strip.
const QString Style = QStringLiteral(
    "QLabel { color: white; }"
    "QLabel#lblFile { color: #9fd0ff; }"
    "QLabel#lblNoNetwork { color: #ffd84a; }"
    "QPushButton { color: white; border: 1px solid #8cc4ff; border-radius: 4px;"
    " padding: 4px 14px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
    " stop:0 #3f8ceb, stop:0.5 #2063c4, stop:1 #134394); }"
    "QPushButton:hover { color: #ffff00; background: #4a9af5; }"
    "QPushButton:pressed { background: #134394; }"
    "QPushButton:disabled { color: #8fb3e6; border-color: #3a64a8; background: #173e7a; }"
    "QComboBox { color: white; background: #123670; border: 1px solid #8cc4ff;"
    " border-radius: 3px; padding: 2px 8px; }"
    "QComboBox QAbstractItemView { color: white; background: #154a9e;"
    " selection-background-color: #4a9af5; selection-color: #ffff00; }"
    "QPlainTextEdit { color: #0b1a38; background: #f4f8fe; border: 1px solid #8cc4ff;"
    " border-radius: 3px; selection-background-color: #4a9af5; selection-color: white; }"
    "QPlainTextEdit:disabled { color: #7f9fd0; }"
    "#statusStrip { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e4e9f1,"
    " stop:1 #b4c0d2); border-top: 1px solid #3a64a8; }"
    "#statusStrip QLabel { color: black; }");

constexpr int QuietZone = 4;   // modules, as readers expect
constexpr int MinModule = 4;   // pixels: a phone's camera reads it from a screen
constexpr int QrTarget = 240;  // pixels the code is drawn into, about
// Pixel width shared by the right column's labels and the address box, so their text wraps at the
// same edge.
constexpr int TextColumn = 340;

// Plain text, so a file name or message holding < or & is shown as written rather than read as
// markup.
QLabel* MakeLabel(const QString& text, QWidget* parent, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

}  // namespace

// Square at QrTarget until a code arrives; SetCode may grow it.
TQrView::TQrView(QWidget* parent) : QWidget(parent) { setFixedSize(QrTarget, QrTarget); }

// Each module gets QrTarget divided by the side in modules, quiet zone included, but never less
// than MinModule. A 25-module code gives 240 / 33 = 7 pixels; a 57-module code gives 240 / 65 = 3,
// which is raised to 4.
int TQrView::ModulePixels() const {
  if (!code_) return MinModule;
  return std::max(MinModule, QrTarget / (code_->Size + 2 * QuietZone));
}

void TQrView::SetCode(std::optional<TQrCode> code) {
  code_ = std::move(code);
  if (code_) {
    // With 7-pixel modules a 25-module code is 33 × 7 = 231 pixels, so the widget stays at 240. A
    // 57-module code at 4 pixels is 65 × 4 = 260, so the widget grows to fit it.
    const int side = (code_->Size + 2 * QuietZone) * ModulePixels();
    setFixedSize(std::max(side, QrTarget), std::max(side, QrTarget));
  }
  update();
}

void TQrView::SetLive(bool live) {
  live_ = live;
  update();
}

// Centred on white, so a code smaller than the place keeps a wider quiet zone.
void TQrView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!code_) return;
  // The code is drawn in light grey rather than black once SetLive(false) has been called.
  const QImage image = TShareWindow::QrImage(*code_, ModulePixels(),
                                             live_ ? QColor(Qt::black) : QColor(0xc8, 0xc8, 0xc8));
  // Integer centring: a 231-pixel image in a 240-pixel widget starts at (4, 4).
  painter.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

// A true At(x, y) is a dark module. Modules are offset by the quiet zone, so with Size 21 and
// 4-pixel modules the image is 29 × 4 = 116 pixels and module (0, 0) fills pixels 16 to 19 on each
// axis.
QImage TShareWindow::QrImage(const TQrCode& code, int modulePixels, const QColor& dark) {
  const int side = (code.Size + 2 * QuietZone) * modulePixels;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < code.Size; ++y)
    for (int x = 0; x < code.Size; ++x)
      if (code.At(x, y))
        painter.fillRect((x + QuietZone) * modulePixels, (y + QuietZone) * modulePixels,
                         modulePixels, modulePixels, dark);
  return image;
}

QString TShareWindow::IPhoneHint(const QString& ringtone) {
  // The suffix test ignores case, so "tone.M4R" also gets the first hint. Any other suffix gets
  // the advice to save an .m4r file first.
  if (QFileInfo(ringtone).suffix().compare(QLatin1String("m4r"), Qt::CaseInsensitive) == 0)
    return tr(
        "iPhone：文件会存入“文件”App；要设为铃声，需用 GarageBand 或电脑上的 访达/音乐 "
        "同步");
  return tr("iPhone：只有 .m4r 格式能设为铃声；请另存为 iPhone 铃声后再发送");
}

TShareWindow::TShareWindow(const QString& ringtone, TShareServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ringtone_(ringtone),
      services_(std::move(services)),
      server_(std::make_unique<TShareServer>()) {
  setObjectName(QStringLiteral("ShareWindow"));
  setWindowTitle(tr("发送到手机"));
  setFont(SkinFont(12));
  setStyleSheet(Style);
  BuildControls();

  connect(server_.get(), &TShareServer::Progress, this,
          [this](const QString& device, qint64 sent, qint64 size) {
            // A size of 0 or less reads as complete. Otherwise, 512 of 2048 bytes gives 25,
            // clamped to the range 0 to 100.
            const qint64 percent = size > 0 ? std::clamp<qint64>(sent * 100 / size, 0, 100) : 100;
            ShowStatus(tr("%1 正在下载 %2%").arg(device).arg(percent));
          });
  connect(server_.get(), &TShareServer::Downloaded, this,
          [this](const QString&) { ShowStatus(tr("已下载")); });
  connect(server_.get(), &TShareServer::Ended, this, &TShareWindow::ShareEnded);
  connect(btnStop, &QPushButton::clicked, this, &TShareWindow::StopShare);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  // Without an Addresses function the list stays empty, and the window shows the no-network state
  // below.
  addresses_ = services_.Addresses ? services_.Addresses() : std::vector<TLocalAddress>{};
  for (const TLocalAddress& address : addresses_)
    AddressPicker->addItem(address.Interface.isEmpty()
                               ? address.Address.toString()
                               : tr("%1（%2）").arg(address.Address.toString(), address.Interface));
  // With only one address there is nothing to choose, so the picker is hidden.
  AddressPicker->setVisible(addresses_.size() > 1);
  // Connected only after filling the picker: adding the first item makes it current, and that must
  // not start a share. The first share is started explicitly below.
  connect(AddressPicker, &QComboBox::currentIndexChanged, this, &TShareWindow::StartShare);
  if (addresses_.empty()) {
    QrView->hide();
    lblScan->hide();
    AddressText->hide();
    lblNoNetwork->show();
    btnStop->setEnabled(false);
  } else {
    // This goes through the same path a later pick of the picker uses.
    StartShare(0);
  }

  // The device list arrives through a callback. Buttons appear only from it, so SendTo runs only
  // when KdeConnect is set.
  if (services_.KdeConnect)
    services_.KdeConnect->ListDevices(
        this, [this](std::vector<TKdeDevice> devices) { ShowPhones(devices); });
}

TShareWindow::~TShareWindow() {
  // No status for a window on its way out.
  server_->disconnect(this);
  // The disconnect comes first so that whatever Stop reports never reaches this window's slots.
  server_->Stop();
}

void TShareWindow::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The window follows its layout's size hint, so when the QR view grows for a large code the
  // window grows with it.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 14, 18, 16);
  body->setSpacing(10);
  outer->addLayout(body);

  lblTitle = MakeLabel(tr("发送到手机"), this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setFont(SkinFont(16, true));
  lblFile = MakeLabel(QFileInfo(ringtone_).fileName(), this);
  lblFile->setObjectName(QStringLiteral("lblFile"));
  lblFile->setToolTip(ringtone_);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(12);
  heading->addWidget(lblTitle);
  heading->addWidget(lblFile, 1, Qt::AlignBottom);
  body->addLayout(heading);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(16);
  body->addLayout(columns);

  QrView = new TQrView(this);
  QrView->setObjectName(QStringLiteral("QrView"));
  lblNoNetwork = MakeLabel(tr("这台电脑没有连上局域网：手机无法连接。请连接到与手机相同的 Wi-Fi "
                              "后再试。"),
                           this, true);
  lblNoNetwork->setObjectName(QStringLiteral("lblNoNetwork"));
  lblNoNetwork->setFixedWidth(QrTarget);
  lblNoNetwork->hide();
  auto* left = new QVBoxLayout;
  left->addWidget(QrView);
  left->addWidget(lblNoNetwork);
  left->addStretch(1);
  columns->addLayout(left);

  auto* right = new QVBoxLayout;
  right->setSpacing(8);
  columns->addLayout(right);
  lblScan = MakeLabel(tr("用手机扫描二维码，或在手机浏览器中打开："), this, true);
  lblScan->setObjectName(QStringLiteral("lblScan"));
  lblScan->setFixedWidth(TextColumn);
  right->addWidget(lblScan);
  AddressPicker = new QComboBox(this);
  AddressPicker->setObjectName(QStringLiteral("AddressPicker"));
  AddressPicker->setToolTip(tr("手机所在的网络"));
  right->addWidget(AddressPicker);
  AddressText = new QPlainTextEdit(this);
  AddressText->setObjectName(QStringLiteral("AddressText"));
  AddressText->setReadOnly(true);
  AddressText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // An address has no spaces to break at.
  AddressText->setWordWrapMode(QTextOption::WrapAnywhere);
  AddressText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  AddressText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  AddressText->setFont(SkinFont(13));
  // No caret blinking in it until the user goes there.
  AddressText->setFocusPolicy(Qt::ClickFocus);
  // Tall enough for three lines of its own font plus 14 pixels; a longer address scrolls
  // vertically.
  AddressText->setFixedSize(TextColumn, QFontMetrics(AddressText->font()).lineSpacing() * 3 + 14);
  right->addWidget(AddressText);
  lblAndroid = MakeLabel(tr("Android：扫码下载后在 设置 › 声音 中选择铃声"), this, true);
  lblAndroid->setObjectName(QStringLiteral("lblAndroid"));
  lblAndroid->setFixedWidth(TextColumn);
  right->addWidget(lblAndroid);
  lblIPhone = MakeLabel(IPhoneHint(ringtone_), this, true);
  lblIPhone->setObjectName(QStringLiteral("lblIPhone"));
  lblIPhone->setFixedWidth(TextColumn);
  right->addWidget(lblIPhone);
  right->addStretch(1);

  PhoneRow = new QWidget(this);
  PhoneRow->setObjectName(QStringLiteral("PhoneRow"));
  auto* phones = new QHBoxLayout(PhoneRow);
  phones->setContentsMargins(0, 0, 0, 0);
  phones->setSpacing(8);
  // The row holds this label then a stretch. ShowPhones inserts buttons before that stretch.
  phones->addWidget(MakeLabel(QStringLiteral("KDE Connect："), PhoneRow));
  phones->addStretch(1);
  PhoneRow->hide();
  body->addWidget(PhoneRow);

  statusStrip_ = new QWidget(this);
  statusStrip_->setObjectName(QStringLiteral("statusStrip"));
  // This lets the style sheet's gradient and top border paint the strip over the window's own
  // gradient.
  statusStrip_->setAttribute(Qt::WA_StyledBackground);
  auto* strip = new QHBoxLayout(statusStrip_);
  strip->setContentsMargins(12, 6, 12, 6);
  strip->setSpacing(8);
  lblStatus = MakeLabel(QString(), statusStrip_);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  strip->addWidget(lblStatus, 1);
  btnStop = new QPushButton(tr("停止"), statusStrip_);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  btnClose = new QPushButton(tr("关闭"), statusStrip_);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  strip->addWidget(btnStop);
  strip->addWidget(btnClose);
  outer->addWidget(statusStrip_);
}

// The diagonal body gradient is painted here because the style sheet gives the window itself no
// background. Children such as the status strip paint over it.
void TShareWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient body(0, 0, width() * 0.35, height());
  body.setColorAt(0, QColor(0x1a, 0x32, 0x63));
  body.setColorAt(0.55, QColor(0x11, 0x24, 0x4a));
  body.setColorAt(1, QColor(0x0b, 0x1a, 0x38));
  painter.fillRect(rect(), body);
}

void TShareWindow::StartShare(int addressIndex) {
  // The picker reports -1 when it is emptied, and that index starts nothing.
  if (addressIndex < 0 || addressIndex >= static_cast<int>(addresses_.size())) return;
  TShareOptions options = services_.Options;
  options.Address = addresses_[static_cast<std::size_t>(addressIndex)].Address;
  // Any earlier share is stopped before the new one starts, so only one address is served at a
  // time.
  server_->Stop();
  // Start returns a message only on failure. The window then drops the code and the address and
  // disables Stop.
  if (const std::optional<QString> failure = server_->Start(ringtone_, options)) {
    QrView->SetCode(std::nullopt);
    AddressText->clear();
    btnStop->setEnabled(false);
    ShowStatus(tr("无法分享：%1").arg(*failure));
    return;
  }
  const QString url = QString::fromLatin1(server_->Url().toEncoded());
  AddressText->setPlainText(url);
  AddressText->setEnabled(true);
  // EncodeQr may yield no code. The status below reports the address as too long, but the text
  // address stays usable.
  QrView->SetCode(EncodeQr(url.toLatin1()));
  QrView->SetLive(true);
  btnStop->setEnabled(true);
  ShowStatus(QrView->Code() ? tr("等待手机扫码…") : tr("地址太长，无法生成二维码"));
}

void TShareWindow::StopShare() { server_->Stop(); }

void TShareWindow::ShareEnded(TShareServer::TEnd why) {
  // The end of the share a new address replaced.
  if (server_->Serving()) return;
  // The code greys out so that nobody scans an address that no longer serves.
  QrView->SetLive(false);
  AddressText->setEnabled(false);
  btnStop->setEnabled(false);
  switch (why) {
    case TShareServer::TEnd::Stopped:
      ShowStatus(tr("已停止"));
      break;
    case TShareServer::TEnd::Expired:
      ShowStatus(tr("已过期"));
      break;
    case TShareServer::TEnd::Downloaded:
      ShowStatus(tr("已下载"));
      break;
  }
}

void TShareWindow::ShowStatus(const QString& text) { lblStatus->setText(text); }

void TShareWindow::ShowPhones(const std::vector<TKdeDevice>& devices) {
  // The cast relies on PhoneRow having been given a QHBoxLayout in BuildControls.
  auto* row = static_cast<QHBoxLayout*>(PhoneRow->layout());
  for (const TKdeDevice& device : devices) {
    auto* button = new QPushButton(tr("发送到 %1").arg(device.Name), PhoneRow);
    // The device Id makes each button's object name distinct.
    button->setObjectName(QStringLiteral("btnPhone_") + device.Id);
    // The device is copied into the lambda, so the button keeps working after the devices vector
    // is gone.
    connect(button, &QPushButton::clicked, this, [this, device] { SendTo(device); });
    // count() - 1 is the trailing stretch, so buttons line up after the label in the order they
    // are listed.
    row->insertWidget(row->count() - 1, button);
    PhoneButtons.push_back(button);
  }
  // An empty list keeps the whole row hidden.
  PhoneRow->setVisible(!devices.empty());
}

void TShareWindow::SendTo(const TKdeDevice& device) {
  ShowStatus(tr("正在交给 KDE Connect…"));
  services_.KdeConnect->ShareFile(
      device.Id, ringtone_, this,
      [this, name = device.Name](std::optional<TKdeShareFailure> failure) {
        using TKind = TKdeShareFailure::TKind;
        if (!failure) {
          ShowStatus(tr("已交给 KDE Connect 发送到 %1").arg(name));
          return;
        }
        QString reason;
        switch (failure->Kind) {
          case TKind::NotRunning:
            reason = tr("KDE Connect 没有运行");
            break;
          case TKind::NoAnswer:
            reason = tr("KDE Connect 没有响应");
            break;
          case TKind::NoSharePlugin:
            reason = tr("这台设备没有启用 KDE Connect 的分享功能");
            break;
          case TKind::Refused:
            // A refusal uses the service's own detail text as the reason.
            reason = failure->Detail;
            break;
        }
        ShowStatus(tr("发送到 %1 失败：%2").arg(name, reason));
      });
}

void TShareWindow::closeEvent(QCloseEvent* event) {
  // The share ends when the window closes, not only when it is destroyed.
  server_->Stop();
  QWidget::closeEvent(event);
}
