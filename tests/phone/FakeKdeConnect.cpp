// A stand-in for KDE Connect's daemon on the tests' private session bus:
// the daemon's device list, each device's properties and the share
// plugin's shareUrl, as the real daemon answers them.
//   phone_fake_kdeconnect [--silent] [--device ID NAME FLAGS]...
// FLAGS: r reachable, p paired, t the pairing told as isTrusted (daemons
// before 23.08), s the share plugin loaded. --silent takes the name and
// never answers. Prints "ready" once on the bus and "share ID URL" for each
// file it is given.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <vector>

namespace {

// One device from the command line. Flags is a string of the letters r, p, t and s, and Has tests
// for one letter, so "rpts" sets all four.
struct TDevice {
  QString Id;
  QString Name;
  QString Flags;
  bool Has(char flag) const { return Flags.contains(QLatin1Char(flag)); }
};

// The object path that main registers with SubPath, so this object is handed every call on this
// path or on any path below it.
const QString Root = QStringLiteral("/modules/kdeconnect");

// Builds the reply to each D-Bus call from the device list it was given, so its answers depend
// only on the command line.
class TFakeDaemon : public QDBusVirtualObject {
public:
  TFakeDaemon(std::vector<TDevice> devices, bool silent)
      : devices_(std::move(devices)), silent_(silent) {}

  // Returns an empty description: the client calls the methods by name, so no introspection data
  // is needed.
  QString introspect(const QString&) const override { return {}; }

  // Returns true even when silent, so the bus sends no error of its own. A silent daemon leaves
  // each call unanswered until the caller's own time limit runs out.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    if (silent_) return true;
    bus.send(Answer(message));
    return true;
  }

private:
  QDBusMessage Answer(const QDBusMessage& message) {
    const QString path = message.path();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (path == Root && message.interface() == QLatin1String("org.kde.kdeconnect.daemon") &&
        member == QLatin1String("devices") && args.size() == 2) {
      // Each argument is a filter, and a device is listed only if it passes every filter that is
      // on. With both off, every id comes back in command-line order.
      const bool onlyReachable = args[0].toBool(), onlyPaired = args[1].toBool();
      QStringList ids;
      for (const TDevice& device : devices_)
        if ((!onlyReachable || device.Has('r')) && (!onlyPaired || device.Has('p')))
          ids << device.Id;
      return message.createReply(ids);
    }
    // Each device serves two objects: its properties at Root/devices/ID and its share plugin at
    // that path plus /share.
    for (const TDevice& device : devices_) {
      const QString devicePath = Root + QStringLiteral("/devices/") + device.Id;
      if (path == devicePath && member == QLatin1String("GetAll") &&
          args.value(0).toString() == QLatin1String("org.kde.kdeconnect.device")) {
        QVariantMap properties{{QStringLiteral("name"), device.Name},
                               {QStringLiteral("isReachable"), device.Has('r')}};
        // The 't' flag picks the key, isTrusted or isPaired, that carries the paired state, while
        // 'p' gives its value. One fake can therefore speak either dialect.
        properties.insert(
            device.Has('t') ? QStringLiteral("isTrusted") : QStringLiteral("isPaired"),
            device.Has('p'));
        QStringList plugins{QStringLiteral("kdeconnect_ping")};
        if (device.Has('s')) plugins << QStringLiteral("kdeconnect_share");
        properties.insert(QStringLiteral("supportedPlugins"), plugins);
        return message.createReply(QVariant::fromValue(properties));
      }
      // shareUrl is matched only for devices with 's'. On any other device the call falls through
      // to the UnknownObject error.
      if (device.Has('s') && path == devicePath + QStringLiteral("/share") &&
          message.interface() == QLatin1String("org.kde.kdeconnect.device.share") &&
          member == QLatin1String("shareUrl") && args.size() == 1) {
        // The URL is printed and flushed at once, so the test can read "share ID URL" while this
        // process keeps running.
        std::printf("share %s %s\n", qPrintable(device.Id),
                    args[0].toString().toUtf8().constData());
        std::fflush(stdout);
        return message.createReply();
      }
    }
    // Anything unmatched gets UnknownObject, including a known path called with an unknown member.
    return message.createErrorReply(QDBusError::UnknownObject,
                                    QStringLiteral("No such object path '%1'").arg(path));
  }

  std::vector<TDevice> devices_;
  bool silent_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  std::vector<TDevice> devices;
  bool silent = false;
  // Each --device consumes the next three arguments. A --device with fewer than three left falls
  // to the unknown-argument branch and exits with 2.
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--silent")) {
      silent = true;
    } else if (args[i] == QLatin1String("--device") && i + 3 < args.size()) {
      devices.push_back({args[i + 1], args[i + 2], args[i + 3]});
      i += 3;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
      return 2;
    }
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  TFakeDaemon daemon(std::move(devices), silent);
  // The objects are registered before the service name is taken. A client that sees the name
  // therefore already finds the objects under it.
  if (!bus.registerVirtualObject(Root, &daemon, QDBusConnection::SubPath) ||
      !bus.registerService(QStringLiteral("org.kde.kdeconnect"))) {
    std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // "ready" is printed only after both registrations succeed, and the test waits for this line
  // before it calls anything.
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
