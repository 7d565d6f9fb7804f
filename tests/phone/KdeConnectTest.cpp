// The KDE Connect client against a stand-in daemon on the test's private
// session bus (the program runs under dbus-run-session).
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "KdeConnect.h"
#include "QStringPrinter.h"

using namespace std::chrono_literals;

// Lets gtest print a device as {id, name} when a comparison of device lists fails.
void PrintTo(const TKdeDevice& device, std::ostream* os) {
  *os << '{' << device.Id.toStdString() << ", " << device.Name.toStdString() << '}';
}

namespace {

// The stand-in daemon, running until the test ends.
class TFakeDaemon {
public:
  // Starts the fake daemon built at FAKE_KDECONNECT. It waits up to 10 s for the process to start
  // and up to 10 s more for "ready"; if either wait runs out, Ready() is false.
  explicit TFakeDaemon(const QStringList& args) {
    process_.start(QStringLiteral(FAKE_KDECONNECT), args);
    ready_ = process_.waitForStarted(10000) &&
             QTest::qWaitFor([&] { return Output().contains("ready\n"); }, 10000);
  }
  // Kills the process so that its bus name is free before the next test starts a daemon of its
  // own.
  ~TFakeDaemon() {
    process_.kill();
    process_.waitForFinished(10000);
  }
  bool Ready() const { return ready_; }
  // Everything it has printed so far.
  QByteArray Output() {
    // readAllStandardOutput hands each byte over only once, so the bytes are appended to out_.
    // Each call then returns everything printed since the start.
    out_ += process_.readAllStandardOutput();
    return out_;
  }

private:
  QProcess process_;
  QByteArray out_;
  bool ready_ = false;
};

// Holds what ListDevices delivered. Devices stays empty until the callback runs, and Wait turns
// the event loop until it has run or the limit passes.
struct TListing {
  std::optional<std::vector<TKdeDevice>> Devices;
  void Ask(IKdeConnect& client, QObject* context) {
    client.ListDevices(context, [this](std::vector<TKdeDevice> found) { Devices = found; });
  }
  bool Wait(int ms) {
    return QTest::qWaitFor([&] { return Devices.has_value(); }, ms);
  }
};

// Answered is kept apart from Failure because a successful share leaves Failure empty, and an
// empty Failure alone cannot show that the callback ran.
struct TSharing {
  bool Answered = false;
  std::optional<TKdeShareFailure> Failure;
  void Ask(IKdeConnect& client, const QString& id, const QString& path, QObject* context) {
    client.ShareFile(id, path, context, [this](std::optional<TKdeShareFailure> failure) {
      Answered = true;
      Failure = failure;
    });
  }
  bool Wait(int ms) {
    return QTest::qWaitFor([&] { return Answered; }, ms);
  }
};

TEST(KdeConnect, ListsPairedReachableDevicesWithTheShareEitherWayPairingIsTold) {
  // Of the five devices, only a1 and b2 are paired, reachable and carry the share plugin. b2
  // reports its pairing under isTrusted, so both property names must be understood.
  TFakeDaemon daemon({"--device", "a1", "Pixel 7",  "rps",   // paired, reachable
                      "--device", "c3", "陌生手机", "rs",    // not paired
                      "--device", "b2", "旧手机",   "rpts",  // isTrusted, older daemon
                      "--device", "d4", "Away",     "ps",    // not reachable
                      "--device", "e5", "No share", "rp"});  // share plugin off
  ASSERT_TRUE(daemon.Ready());
  TKdeConnect client(QDBusConnection::sessionBus(), 5s);
  QObject context;
  TListing listing;
  listing.Ask(client, &context);
  ASSERT_TRUE(listing.Wait(10000));
  // Listed in the order the fake returns ids, which is its command-line order with c3 and d4
  // filtered out.
  const std::vector<TKdeDevice> expected{{"a1", "Pixel 7"}, {"b2", QStringLiteral("旧手机")}};
  EXPECT_EQ(*listing.Devices, expected);

  // An answer for a window that has gone is dropped, not delivered.
  auto gone = std::make_unique<QObject>();
  // Its context is destroyed before any answer can come. A later request on a live context is then
  // awaited, plus 50 ms, by which time the dropped answer would have arrived.
  TListing dropped;
  dropped.Ask(client, gone.get());
  gone.reset();
  TListing after;
  after.Ask(client, &context);
  ASSERT_TRUE(after.Wait(10000));
  QTest::qWait(50);
  EXPECT_FALSE(dropped.Devices.has_value());
}

TEST(KdeConnect, SharesTheFileUrlOfANameWithSpacesAndChinese) {
  TFakeDaemon daemon({"--device", "a1", "Pixel 7", "rps", "--device", "e5", "No share", "rp"});
  ASSERT_TRUE(daemon.Ready());
  TKdeConnect client(QDBusConnection::sessionBus(), 5s);
  QObject context;
  // The space, the Chinese characters and the '#' all need percent-encoding in a file URL, which
  // checks how the path is sent.
  const QString path = QDir::tempPath() + QStringLiteral("/我的 铃声 #1.m4r");

  TSharing sharing;
  sharing.Ask(client, "a1", path, &context);
  ASSERT_TRUE(sharing.Wait(10000));
  EXPECT_FALSE(sharing.Failure.has_value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.Output().contains("share "); }, 10000));
  // The last line printed is "share ID URL". It splits into exactly three parts only because the
  // URL carries its spaces encoded.
  const QList<QByteArray> line = daemon.Output().trimmed().split('\n').last().split(' ');
  ASSERT_EQ(line.size(), 3);
  EXPECT_EQ(line[1], "a1");
  const QString url = QString::fromUtf8(line[2]);
  EXPECT_TRUE(url.startsWith("file:///")) << qPrintable(url);
  // %20 is a space, %23 is '#', and the rest are UTF-8 bytes. The URL must also decode back to
  // exactly the same local path.
  EXPECT_TRUE(url.contains("%20%E9%93%83%E5%A3%B0%20%231.m4r"))
      << qPrintable(url);  // " 铃声 #1.m4r"
  EXPECT_EQ(QUrl(url).toLocalFile(), path);

  TSharing noPlugin;
  // e5 is paired and reachable but has no share plugin, so the share is expected to fail with
  // NoSharePlugin.
  noPlugin.Ask(client, "e5", path, &context);
  ASSERT_TRUE(noPlugin.Wait(10000));
  ASSERT_TRUE(noPlugin.Failure.has_value());
  EXPECT_EQ(noPlugin.Failure->Kind, TKdeShareFailure::TKind::NoSharePlugin);
}

// Without the daemon the bus says so at once: the answer comes long before
// the client's own time limit.
TEST(KdeConnect, WithoutTheDaemonNoDevicesAndTheShareSaysItIsNotRunning) {
  // No fake daemon is started here. The 30 s client limit against a 10 s wait shows that the
  // answer comes from the bus, not from the client's own timer.
  TKdeConnect client(QDBusConnection::sessionBus(), 30s);
  QObject context;
  TListing listing;
  listing.Ask(client, &context);
  ASSERT_TRUE(listing.Wait(10000));
  EXPECT_TRUE(listing.Devices->empty());

  TSharing sharing;
  sharing.Ask(client, "a1", QDir::tempPath() + "/x.m4r", &context);
  ASSERT_TRUE(sharing.Wait(10000));
  ASSERT_TRUE(sharing.Failure.has_value());
  EXPECT_EQ(sharing.Failure->Kind, TKdeShareFailure::TKind::NotRunning)
      << qPrintable(sharing.Failure->Detail);
}

TEST(KdeConnect, ADaemonThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  // The silent daemon owns the bus name but never replies, so only the client's 300 ms limit can
  // end each call.
  TFakeDaemon daemon({"--silent", "--device", "a1", "Pixel 7", "rps"});
  ASSERT_TRUE(daemon.Ready());
  TKdeConnect client(QDBusConnection::sessionBus(), 300ms);
  QObject context;
  TListing listing;
  listing.Ask(client, &context);
  ASSERT_TRUE(listing.Wait(10000));
  EXPECT_TRUE(listing.Devices->empty());

  TSharing sharing;
  sharing.Ask(client, "a1", QDir::tempPath() + "/x.m4r", &context);
  ASSERT_TRUE(sharing.Wait(10000));
  ASSERT_TRUE(sharing.Failure.has_value());
  EXPECT_EQ(sharing.Failure->Kind, TKdeShareFailure::TKind::NoAnswer);
}

}  // namespace
