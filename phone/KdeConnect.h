// KDE Connect's daemon on the session bus: the phones paired with this
// computer and reachable now, and a file handed to its share plugin, which
// sends it over KDE Connect's own link.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QObject;

struct TKdeDevice {
  QString Id;
  QString Name;
  bool operator==(const TKdeDevice&) const = default;
};

struct TKdeShareFailure {
  enum class TKind {
    NotRunning,     // no daemon on the bus
    NoAnswer,       // it did not answer in time
    NoSharePlugin,  // the device has none (disabled, or gone meanwhile)
    Refused,        // any other error the daemon sent
  };
  TKind Kind = TKind::Refused;
  QString Detail;  // the bus's error text
};

// What the share window needs of KDE Connect; a test puts a fake in its
// place. Answers come from the event loop, never from within the call, and
// none comes once context is destroyed.
class IKdeConnect {
public:
  virtual ~IKdeConnect() = default;
  // Paired and reachable devices, in the daemon's order; empty when KDE
  // Connect is not running or does not answer in time.
  virtual void ListDevices(QObject* context, std::function<void(std::vector<TKdeDevice>)> done) = 0;
  // nullopt once the daemon has taken the file (it sends it on its own).
  virtual void ShareFile(const QString& deviceId, const QString& path, QObject* context,
                         std::function<void(std::optional<TKdeShareFailure>)> done) = 0;
};

class TKdeConnect final : public IKdeConnect {
public:
  // Every call waits at most timeout for its answer: a daemon that hangs
  // must not keep the window waiting.
  explicit TKdeConnect(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

  void ListDevices(QObject* context, std::function<void(std::vector<TKdeDevice>)> done) override;
  void ShareFile(const QString& deviceId, const QString& path, QObject* context,
                 std::function<void(std::optional<TKdeShareFailure>)> done) override;

  // The file: URL the share plugin is given: fully percent-encoded, so a
  // name with spaces, '#' or Chinese characters arrives as it is.
  static QString FileUrl(const QString& path);

private:
  QDBusConnection bus_;
  int timeoutMs_;
};
