// The share window on 127.0.0.1 and a stand-in KDE Connect: the file is
// served at the address shown, the code reads back as that address, the
// status follows the share, and the main window's M and menu item open it
// for the ringtone saved last.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>

#include "ShareWindow.h"
#include "TestFiles.h"
#include "WindowFixture.h"

using namespace std::chrono_literals;

namespace {

// Answers from the event loop, as the real client does.
class TFakeKdeConnect : public IKdeConnect {
public:
  // Copied into the ListDevices answer when its zero-delay timer fires, so setting it before the
  // window asks is enough.
  std::vector<TKdeDevice> devices;
  // Passed to every ShareFile callback; nullopt stands for a successful hand-over.
  std::optional<TKdeShareFailure> failure;
  // Appended synchronously in ShareFile, so a test can check it right after a click, before the
  // callback has run.
  QStringList shared;  // "id path"

  // Qt drops a context-bound single-shot call if the context object is destroyed first, so a
  // closed window gets no late answer.
  void ListDevices(QObject* context, std::function<void(std::vector<TKdeDevice>)> done) override {
    QTimer::singleShot(0, context, [this, done] { done(devices); });
  }
  void ShareFile(const QString& id, const QString& path, QObject* context,
                 std::function<void(std::optional<TKdeShareFailure>)> done) override {
    shared << id + ' ' + path;
    QTimer::singleShot(0, context, [this, done] { done(failure); });
  }
};

// status is the first response line; complete is true only when the server closed the connection
// within the wait.
struct TResponse {
  QByteArray status;  // "HTTP/1.1 200 OK"
  QByteArray body;
  bool complete = false;
};

// A GET over a plain socket to the share's own address (127.0.0.1 here),
// while the event loop runs for the server in this thread.
TResponse Fetch(const QUrl& url, const QByteArray& userAgent = "test") {
  QTcpSocket socket;
  QByteArray received;
  bool closed = false;
  // readyRead can fire many times for one response, so chunks are appended rather than replaced.
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
  // A refused or failed connection also ends both waits early instead of letting them run to their
  // timeouts.
  QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
  socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
  // An empty TResponse, with empty status, comes back when no connection is made; tests that
  // expect the share to be gone compare its status with 200 OK.
  if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; },
                       10000) ||
      closed)
    return {};
  // Connection: close makes the server end the stream after the body, which is what marks the
  // response as finished; FullyEncoded turns the file name's non-ASCII characters and space into
  // percent escapes.
  socket.write("GET " + url.path(QUrl::FullyEncoded).toLatin1() +
               " HTTP/1.1\r\nHost: " + url.host().toLatin1() + "\r\nUser-Agent: " + userAgent +
               "\r\nConnection: close\r\n\r\n");
  const bool complete = QTest::qWaitFor([&] { return closed; }, 20000);
  // Bytes that arrive together with the disconnect are read here.
  received += socket.readAll();
  // Headers end at the first blank line; the body is taken raw, with no chunked decoding.
  const qsizetype end = received.indexOf("\r\n\r\n");
  if (end < 0) return {};
  return {received.left(received.indexOf("\r\n")), received.mid(end + 4), complete};
}

struct ShareWindowFixture : ::testing::Test {
  QTemporaryDir dir;
  // A name with non-ASCII characters and a space, so the served URL has to encode it; the first
  // test checks the decoded path ends with it.
  QString ringtone = dir.filePath(QStringLiteral("我的 铃声.m4r"));
  QByteArray bytes;
  std::shared_ptr<TFakeKdeConnect> phones = std::make_shared<TFakeKdeConnect>();
  // Read through the Services lambda each time it is called, so a test may replace it before
  // building the window.
  std::vector<TLocalAddress> addresses{{QHostAddress::LocalHost, QStringLiteral("lo")}};

  void SetUp() override {
    // The value at i is 7·i mod 251; for example, i = 36 gives 252 mod 251 = 1. The pattern
    // repeats only every 251 bytes, so a truncated or shifted body fails the comparison.
    for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(WriteAll(ringtone, bytes));
  }
  // Ten minutes keeps shares from expiring during a test; the expiry case passes 300 ms.
  TShareServices Services(std::chrono::milliseconds lifetime = 10min) {
    TShareServices services;
    services.Addresses = [this] { return addresses; };
    services.KdeConnect = phones;
    services.Options.Lifetime = lifetime;
    return services;
  }
  // StrictMode makes a malformed address text parse as an invalid QUrl, which the first test
  // asserts against.
  static QUrl Shown(TShareWindow& window) {
    return QUrl(window.AddressText->toPlainText(), QUrl::StrictMode);
  }
};

TEST_F(ShareWindowFixture, ServesTheFileAtTheAddressShownAndSaysWhenItIsDownloaded) {
  TShareWindow window(ringtone, Services());
  window.show();
  const QUrl url = Shown(window);
  ASSERT_TRUE(url.isValid()) << window.AddressText->toPlainText().toStdString();
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(url, window.Server().Url());
  EXPECT_TRUE(url.path().endsWith(QStringLiteral("/我的 铃声.m4r"))) << url.path().toStdString();
  EXPECT_EQ(window.lblStatus->text(), QStringLiteral("等待手机扫码…"));
  // With a single address there is no choice to offer, so the picker stays hidden; with two it
  // shows (see the address test).
  EXPECT_FALSE(window.AddressPicker->isVisibleTo(&window));

  // Emitting the server's Progress signal directly drives the status text without a real partial
  // download.
  emit window.Server().Progress(QStringLiteral("Pixel 7"), 45, 100);
  EXPECT_EQ(window.lblStatus->text(), QStringLiteral("Pixel 7 正在下载 45%"));

  const TResponse response = Fetch(url, "Mozilla/5.0 (Linux; Android 14; Pixel 7)");
  EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
  EXPECT_TRUE(response.body == bytes) << response.body.size() << " bytes";
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.lblStatus->text() == "已下载"; }, 5000))
      << window.lblStatus->text().toStdString();
}

// Each window lives in its own block and is destroyed before the next one starts serving.
TEST_F(ShareWindowFixture, StopCloseAndExpiryEndTheShare) {
  {
    TShareWindow window(ringtone, Services());
    window.show();
    const QUrl url = Shown(window);
    window.btnStop->click();
    EXPECT_FALSE(window.Server().Serving());
    EXPECT_EQ(window.lblStatus->text(), QStringLiteral("已停止"));
    EXPECT_FALSE(window.btnStop->isEnabled());
    // After the stop the fetch must not succeed: either the connection fails and yields an empty
    // status, or the server answers with something other than 200.
    EXPECT_NE(Fetch(url).status, "HTTP/1.1 200 OK");
  }
  {
    TShareWindow window(ringtone, Services());
    window.show();
    const QUrl url = Shown(window);
    window.btnClose->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Server().Serving());
    EXPECT_NE(Fetch(url).status, "HTTP/1.1 200 OK");
  }
  {
    // A 300 ms lifetime lets the share expire on its own; the wait allows up to 10 s for the
    // status to change.
    TShareWindow window(ringtone, Services(300ms));
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.lblStatus->text() == "已过期"; }, 10000))
        << window.lblStatus->text().toStdString();
    EXPECT_FALSE(window.Server().Serving());
  }
}

// Another address is another share: the first one's link is dead.
TEST_F(ShareWindowFixture, ChoosingAnotherAddressRestartsTheShareOnIt) {
  // Both entries use the loopback address so both can be fetched; only the interface names tell
  // them apart in the picker.
  addresses = {{QHostAddress::LocalHost, QStringLiteral("wlan0")},
               {QHostAddress::LocalHost, QStringLiteral("eth0")}};
  TShareWindow window(ringtone, Services());
  window.show();
  ASSERT_TRUE(window.AddressPicker->isVisibleTo(&window));
  ASSERT_EQ(window.AddressPicker->count(), 2);
  EXPECT_EQ(window.AddressPicker->itemText(1), QStringLiteral("127.0.0.1（eth0）"));
  const QUrl first = Shown(window);
  // Changing the index starts a new share at once, so the address read on the next line already
  // differs from the first.
  window.AddressPicker->setCurrentIndex(1);
  const QUrl second = Shown(window);
  EXPECT_NE(second, first);
  EXPECT_TRUE(window.Server().Serving());
  EXPECT_EQ(window.lblStatus->text(), QStringLiteral("等待手机扫码…"));
  EXPECT_NE(Fetch(first).status, "HTTP/1.1 200 OK");
  EXPECT_TRUE(Fetch(second).body == bytes);
}

TEST_F(ShareWindowFixture, WithoutANetworkAddressItSaysSoInsteadOfACode) {
  addresses.clear();
  TShareWindow window(ringtone, Services());
  window.show();
  EXPECT_TRUE(window.lblNoNetwork->isVisible());
  EXPECT_EQ(window.lblNoNetwork->text(),
            QStringLiteral("这台电脑没有连上局域网：手机无法连接。请连接到与手机相同的 Wi-Fi "
                           "后再试。"));
  // All three parts that show the code must be hidden when there is no address.
  for (QWidget* part :
       std::initializer_list<QWidget*>{window.QrView, window.lblScan, window.AddressText})
    EXPECT_FALSE(part->isVisible()) << part->objectName().toStdString();
  EXPECT_FALSE(window.Server().Serving());
  EXPECT_FALSE(window.btnStop->isEnabled());
}

// The window as a phone's camera sees it: the code decodes to the address
// written beside it.
TEST_F(ShareWindowFixture, TheCodeOnScreenReadsAsTheAddressShown) {
  // A real decode: the saved screenshot goes through the external zbarimg tool, whose --raw output
  // is only the code's text; exit code 0 means a code was found.
  TShareWindow window(ringtone, Services());
  window.show();
  ASSERT_TRUE(window.QrView->Code().has_value());
  EXPECT_GE(window.QrView->ModulePixels(), 4);
  const QString png = dir.filePath(QStringLiteral("window.png"));
  ASSERT_TRUE(window.grab().save(png));
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {"--raw", "-q", png});
  ASSERT_TRUE(zbar.waitForFinished(20000));
  EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(),
            window.AddressText->toPlainText());
}

TEST(ShareWindow, CodeImageHasAQuietZoneOfFourModules) {
  const std::optional<TQrCode> code = EncodeQr("http://127.0.0.1:8080/x/y.m4r");
  ASSERT_TRUE(code.has_value());
  const int module = 5;
  const QImage image = TShareWindow::QrImage(*code, module);
  // Four blank modules on each side make the image 8 modules wider than the code; with module = 5
  // that is a 20-pixel margin per edge.
  const int side = (code->Size + 8) * module;
  ASSERT_EQ(image.size(), QSize(side, side));
  // Checks the innermost margin lines: row and column 19 (4·5−1) on the top and left, and side−20
  // on the bottom and right, each along its full length.
  for (int i = 0; i < side; ++i)
    for (const QPoint p : {QPoint(i, 4 * module - 1), QPoint(4 * module - 1, i),
                           QPoint(i, side - 4 * module), QPoint(side - 4 * module, i)})
      ASSERT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << ',' << p.y();
  // Every module one solid square: the finder pattern's corner is dark.
  for (int dy = 0; dy < module; ++dy)
    for (int dx = 0; dx < module; ++dx)
      EXPECT_EQ(image.pixel(4 * module + dx, 4 * module + dy), qRgb(0, 0, 0));
}

// The extension check ignores case: RING.M4R gets the same hint as ring.m4r, and every other
// extension gets the second hint.
TEST(ShareWindow, TheIPhoneLineSaysWhatTheFileIsGoodForThere) {
  struct Case {
    const char* file;
    const char* hint;
  } const cases[] = {
      {"/x/ring.m4r",
       "iPhone：文件会存入“文件”App；要设为铃声，需用 GarageBand 或电脑上的 访达/音乐 同步"},
      {"/x/RING.M4R",
       "iPhone：文件会存入“文件”App；要设为铃声，需用 GarageBand 或电脑上的 访达/音乐 同步"},
      {"/x/ring.mp3", "iPhone：只有 .m4r 格式能设为铃声；请另存为 iPhone 铃声后再发送"},
      {"/x/ring.ogg", "iPhone：只有 .m4r 格式能设为铃声；请另存为 iPhone 铃声后再发送"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TShareWindow::IPhoneHint(QString::fromUtf8(c.file)), QString::fromUtf8(c.hint))
        << c.file;
}

TEST_F(ShareWindowFixture, KdeConnectButtonsOnlyForItsDevicesAndTheirOutcome) {
  {
    TShareWindow window(ringtone, Services());
    window.show();
    // The 20 ms wait lets the zero-delay device list arrive; with no devices the row stays hidden
    // and no buttons are made.
    QTest::qWait(20);
    EXPECT_FALSE(window.PhoneRow->isVisible());
    EXPECT_TRUE(window.PhoneButtons.empty());
  }
  {
    TShareServices services = Services();
    // Without a KDE Connect client at all, the row stays hidden as well.
    services.KdeConnect.reset();
    TShareWindow window(ringtone, services);
    window.show();
    QTest::qWait(20);
    EXPECT_FALSE(window.PhoneRow->isVisible());
  }
  phones->devices = {{"a1", "Pixel 7"}, {"b2", QStringLiteral("旧手机")}};
  TShareWindow window(ringtone, Services());
  window.show();
  // Buttons appear only after the asynchronous device list arrives, one per device in list order.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.PhoneButtons.size() == 2; }, 5000));
  EXPECT_TRUE(window.PhoneRow->isVisible());
  EXPECT_EQ(window.PhoneButtons[0]->text(), QStringLiteral("发送到 Pixel 7"));
  EXPECT_EQ(window.PhoneButtons[1]->text(), QStringLiteral("发送到 旧手机"));

  window.PhoneButtons[1]->click();
  // The share call carries the device id, a space and the full ringtone path.
  EXPECT_EQ(phones->shared, QStringList{QStringLiteral("b2 ") + ringtone});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window.lblStatus->text() == QStringLiteral("已交给 KDE Connect 发送到 旧手机");
      },
      5000))
      << window.lblStatus->text().toStdString();

  // From here every share attempt reports NoAnswer, so the next click must show a failure status.
  phones->failure = TKdeShareFailure{TKdeShareFailure::TKind::NoAnswer, {}};
  window.PhoneButtons[0]->click();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window.lblStatus->text() ==
               QStringLiteral("发送到 Pixel 7 失败：KDE Connect 没有响应");
      },
      5000))
      << window.lblStatus->text().toStdString();
}

// M and the menu item act on the ringtone saved last; the prompt after the
// save stays as it was.
TEST_F(TWindowFixture, SendToPhoneActsOnTheRingtoneSavedLast) {
  QStringList opened;
  // The window opener is replaced by a recorder, so no share window is built and each call is only
  // logged.
  form->ShowShareWindow = [&](const QString& ringtone) { opened << ringtone; };
  // Builds a fresh context menu on each call and finds the item by its full text, including the
  // tab-separated M shortcut; a missing item fails the test.
  auto menuItem = [&] {
    QMenu menu;
    form->BuildContextMenu(menu);
    for (QAction* action : menu.actions())
      if (action->text() == QStringLiteral("发送到手机…\tM")) return action->isEnabled();
    ADD_FAILURE() << "no menu item";
    return false;
  };
  ShowActive(*form);
  // Before any ringtone is saved, the menu item is disabled and M shows a status message instead
  // of opening anything.
  EXPECT_FALSE(menuItem());
  QTest::keyClick(form.get(), Qt::Key_M);
  EXPECT_EQ(form->sb_status->text(), QStringLiteral("请先保存铃声"));
  EXPECT_TRUE(opened.isEmpty());

  TConversionResult saved;
  saved.Succeeded = true;
  saved.TargetFile = QStringLiteral("/music/ring.m4r");
  // A successful conversion records its target as the last ringtone and raises the completion
  // prompt through the fake dialogs.
  form->ConversionFinished(saved);
  EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("confirm: ") + TMainForm::CompletionPrompt});
  TConversionResult failed;
  failed.FailureReason = QStringLiteral("Conversion failed.");
  // A later failed conversion leaves the last saved ringtone unchanged.
  form->ConversionFinished(failed);
  EXPECT_EQ(form->LastRingtone(), QStringLiteral("/music/ring.m4r"));
  EXPECT_TRUE(menuItem());
  QTest::keyClick(form.get(), Qt::Key_M);
  EXPECT_EQ(opened, QStringList{QStringLiteral("/music/ring.m4r")});
}

}  // namespace
