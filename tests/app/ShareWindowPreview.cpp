// The share window as a user sees it, for the screenshots: the ringtone
// served on addresses given here (never this machine's own), and KDE
// Connect devices by name, without a daemon.
//   share_window_preview RINGTONE ADDRESS[=INTERFACE]... [--phone NAME]...
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "Artwork.h"
#include "ShareWindow.h"

namespace {

class TNamedPhones : public IKdeConnect {
public:
  std::vector<TKdeDevice> devices;
  void ListDevices(QObject* context, std::function<void(std::vector<TKdeDevice>)> done) override {
    QTimer::singleShot(0, context, [this, done] { done(devices); });
  }
  void ShareFile(const QString&, const QString&, QObject* context,
                 std::function<void(std::optional<TKdeShareFailure>)> done) override {
    QTimer::singleShot(0, context, [done] { done(std::nullopt); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(SkinFont(11));
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: %s RINGTONE ADDRESS[=INTERFACE]... [--phone NAME]...\n", argv[0]);
    return 2;
  }
  auto phones = std::make_shared<TNamedPhones>();
  std::vector<TLocalAddress> addresses;
  for (qsizetype i = 2; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--phone") && i + 1 < args.size()) {
      const QString name = args[++i];
      phones->devices.push_back({QStringLiteral("phone%1").arg(phones->devices.size()), name});
      continue;
    }
    const QHostAddress address(args[i].section('=', 0, 0));
    if (address.isNull()) {
      std::fprintf(stderr, "not an address: %s\n", qPrintable(args[i]));
      return 2;
    }
    addresses.push_back({address, args[i].section('=', 1)});
  }
  TShareServices services;
  services.Addresses = [addresses] { return addresses; };
  services.KdeConnect = phones;
  TShareWindow window(args[1], services);
  window.show();
  return app.exec();
}
