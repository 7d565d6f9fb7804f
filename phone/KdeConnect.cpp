/*
 * Talks to the KDE Connect daemon over D-Bus with asynchronous calls that never start the service
 * and wait at most the configured timeout. ListDevices first asks the daemon for reachable paired
 * device ids. It then asks for each device's properties in parallel and delivers one list once
 * every answer, error or not, has come in. ShareFile hands a file: URL to one device's share
 * object and sorts any bus error into a failure kind. Each answer is bound to the caller's context
 * object, and the early answers are posted through a zero-delay timer, so none is given inside the
 * call.
 */
#include "KdeConnect.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

namespace {

const QString Service = QStringLiteral("org.kde.kdeconnect");
const QString DaemonPath = QStringLiteral("/modules/kdeconnect");
const QString DaemonInterface = QStringLiteral("org.kde.kdeconnect.daemon");
const QString DeviceInterface = QStringLiteral("org.kde.kdeconnect.device");
const QString ShareInterface = QStringLiteral("org.kde.kdeconnect.device.share");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString SharePlugin = QStringLiteral("kdeconnect_share");

// An id goes into an object path; one that cannot is not a device we can reach.
bool UsableId(const QString& id) {
  // Matches the characters D-Bus allows in an object path element; an empty id fails too, since at
  // least one character is required.
  static const QRegularExpression pathElement(QStringLiteral("^[A-Za-z0-9_]+$"));
  return pathElement.match(id).hasMatch();
}

QString DevicePath(const QString& id) { return DaemonPath + QStringLiteral("/devices/") + id; }

// Never starts the daemon through bus activation: the window only asks
// whether KDE Connect is there.
QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(Service, path, interface, method);
  call.setArguments(arguments);
  // With autostart off, a call to a daemon that is not running fails at once instead of launching
  // it; ShareFile maps that failure to NotRunning.
  call.setAutoStartService(false);
  return call;
}

// The daemon already filters; the device's own properties are asked again
// because it may have gone away meanwhile. Daemons before 23.08 say
// isTrusted where later ones say isPaired.
bool PairedAndReachable(const QVariantMap& properties) {
  // isPaired wins when present; otherwise isTrusted is used, and when neither is given the device
  // counts as paired, as a missing isReachable counts as reachable. A missing supportedPlugins
  // list passes; a present one must name the share plugin.
  const QVariant paired = properties.contains(QStringLiteral("isPaired"))
                              ? properties.value(QStringLiteral("isPaired"))
                              : properties.value(QStringLiteral("isTrusted"), true);
  const QVariant plugins = properties.value(QStringLiteral("supportedPlugins"));
  return paired.toBool() && properties.value(QStringLiteral("isReachable"), true).toBool() &&
         (!plugins.isValid() || plugins.toStringList().contains(SharePlugin));
}

}  // namespace

TKdeConnect::TKdeConnect(const QDBusConnection& bus, std::chrono::milliseconds timeout)
    : bus_(bus), timeoutMs_(static_cast<int>(timeout.count())) {}

QString TKdeConnect::FileUrl(const QString& path) {
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void TKdeConnect::ListDevices(QObject* context, std::function<void(std::vector<TKdeDevice>)> done) {
  if (!bus_.isConnected()) {
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
    return;
  }
  const QDBusMessage call = Call(DaemonPath, DaemonInterface, QStringLiteral("devices"),
                                 {true, true});  // only reachable, only paired
  // The watcher is parented to context and connected with context as receiver, so it is freed with
  // context and its answer is dropped if context goes first.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), context);
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, context,
      [bus = bus_, timeoutMs = timeoutMs_, context,
       done = std::move(done)](QDBusPendingCallWatcher* finished) mutable {
        // Deleted later, not at once, because it is the sender of the signal being handled.
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        // An error reply counts as no devices, and ids that cannot form an object path are dropped
        // before any further call.
        QStringList ids = reply.isError() ? QStringList() : reply.value();
        ids.removeIf([](const QString& id) { return !UsableId(id); });
        if (ids.isEmpty()) {
          done({});
          return;
        }
        // Each device's properties in parallel, gathered in the daemon's order.
        struct TGather {
          std::vector<std::optional<TKdeDevice>> Found;
          qsizetype Waiting = 0;
          std::function<void(std::vector<TKdeDevice>)> Done;
        };
        // Shared by every reply handler and freed with the last of them. Found holds one slot per
        // id, at its place in the daemon's list, and Waiting counts the replies still due.
        auto gather = std::make_shared<TGather>();
        gather->Found.resize(static_cast<std::size_t>(ids.size()));
        gather->Waiting = ids.size();
        gather->Done = done;
        for (qsizetype i = 0; i < ids.size(); ++i) {
          const QString id = ids[i];
          const QDBusMessage get = Call(DevicePath(id), PropertiesInterface,
                                        QStringLiteral("GetAll"), {DeviceInterface});
          auto* one = new QDBusPendingCallWatcher(bus.asyncCall(get, timeoutMs), context);
          QObject::connect(one, &QDBusPendingCallWatcher::finished, context,
                           [gather, id, i](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             const QDBusPendingReply<QVariantMap> properties = *answered;
                             if (!properties.isError() && PairedAndReachable(properties.value())) {
                               const QString name =
                                   properties.value().value(QStringLiteral("name")).toString();
                               gather->Found[static_cast<std::size_t>(i)] =
                                   TKdeDevice{id, name.isEmpty() ? id : name};
                             }
                             // Only the last reply gets past here: with three ids answering in the
                             // order 2, 0, 1, Waiting falls to 2, 1 and 0, and the third handler
                             // delivers slots 0, 1, 2 in order, skipping empty ones.
                             if (--gather->Waiting > 0) return;
                             std::vector<TKdeDevice> devices;
                             for (auto& device : gather->Found)
                               if (device) devices.push_back(std::move(*device));
                             gather->Done(std::move(devices));
                           });
        }
      });
}

void TKdeConnect::ShareFile(const QString& deviceId, const QString& path, QObject* context,
                            std::function<void(std::optional<TKdeShareFailure>)> done) {
  using TKind = TKdeShareFailure::TKind;
  if (!bus_.isConnected() || !UsableId(deviceId)) {
    // Without a bus there is no daemon to reach; an id that cannot be an object path is reported
    // as a device without the share plugin. Either failure is posted to the event loop with no
    // detail text.
    const TKind kind = bus_.isConnected() ? TKind::NoSharePlugin : TKind::NotRunning;
    QTimer::singleShot(0, context, [kind, done = std::move(done)] {
      done(TKdeShareFailure{kind, {}});
    });
    return;
  }
  const QDBusMessage call = Call(DevicePath(deviceId) + QStringLiteral("/share"), ShareInterface,
                                 QStringLiteral("shareUrl"), {FileUrl(path)});
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), context);
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, context,
      [done = std::move(done)](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusError error = finished->error();
        if (!finished->isError()) {
          done(std::nullopt);
          return;
        }
        // Any error not recognised below stays Refused, with the bus's message kept as the detail.
        TKind kind = TKind::Refused;
        switch (error.type()) {
          case QDBusError::ServiceUnknown:
          case QDBusError::Disconnected:
            kind = TKind::NotRunning;
            break;
          case QDBusError::NoReply:
          case QDBusError::Timeout:
          case QDBusError::TimedOut:
            kind = TKind::NoAnswer;
            break;
          case QDBusError::UnknownObject:
          case QDBusError::UnknownInterface:
          case QDBusError::UnknownMethod:
            kind = TKind::NoSharePlugin;
            break;
          default:
            // What the bus says to a call that may not start the service.
            if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
              kind = TKind::NotRunning;
            break;
        }
        done(TKdeShareFailure{kind, error.message()});
      });
}
