/*
 * Finds local addresses a phone could reach. It gathers every interface address with its up state
 * and reads the default route's interface from /proc/net/route. It then drops down interfaces,
 * container and tunnel name prefixes and unusable address kinds. IPv4 ranks before IPv6, with the
 * default-route interface first within each.
 */
#include "LocalAddress.h"

#include <QFile>
#include <QList>
#include <QNetworkInterface>
#include <algorithm>
#include <array>
#include <climits>

namespace {

// Container bridges and VPN tunnels: a phone on the Wi-Fi cannot reach them.
constexpr std::array<const char*, 14> UnreachablePrefixes = {
    "docker", "br-", "virbr", "veth", "cni", "podman",    "lxc",
    "lxd",    "tun", "tap",   "wg",   "ppp", "tailscale", "zt"};

// Matches by prefix, so any interface whose name merely begins with one, such as "wg0" or "tap5",
// is excluded.
bool Unreachable(const QString& interface) {
  return std::any_of(
      UnreachablePrefixes.begin(), UnreachablePrefixes.end(),
      [&](const char* prefix) { return interface.startsWith(QLatin1String(prefix)); });
}

bool Usable(const QHostAddress& address) {
  const auto protocol = address.protocol();
  if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
    return false;
  return !address.isLoopback() && !address.isLinkLocal() && !address.isMulticast() &&
         !address.isBroadcast() && address != QHostAddress::AnyIPv4 &&
         address != QHostAddress::AnyIPv6;
}

}  // namespace

std::vector<TLocalAddress> ChoosePhoneAddresses(const std::vector<TInterfaceAddress>& interfaces,
                                                const QString& defaultRouteInterface) {
  struct TRanked {
    int Rank;
    TLocalAddress Local;
  };
  std::vector<TRanked> ranked;
  for (const TInterfaceAddress& entry : interfaces) {
    if (!entry.Up || Unreachable(entry.Interface) || !Usable(entry.Address)) continue;
    // The same address on two interfaces is kept once, from the first interface listed.
    const bool seen = std::any_of(ranked.begin(), ranked.end(), [&](const TRanked& r) {
      return r.Local.Address == entry.Address;
    });
    if (seen) continue;
    // Phones reach IPv4 on a home network more surely than IPv6.
    const bool ipv6 = entry.Address.protocol() == QAbstractSocket::IPv6Protocol;
    const bool viaDefault =
        !defaultRouteInterface.isEmpty() && entry.Interface == defaultRouteInterface;
    // Rank is 2 for IPv6, plus 1 when not on the default route: default-route IPv4 is 0, other
    // IPv4 1, default-route IPv6 2 and other IPv6 3.
    ranked.push_back({(ipv6 ? 2 : 0) + (viaDefault ? 0 : 1), {entry.Address, entry.Interface}});
  }
  // A stable sort keeps the system's interface order among equal ranks.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const TRanked& a, const TRanked& b) { return a.Rank < b.Rank; });
  std::vector<TLocalAddress> chosen;
  chosen.reserve(ranked.size());
  for (TRanked& r : ranked) chosen.push_back(std::move(r.Local));
  return chosen;
}

QString DefaultRouteInterface(const QByteArray& procNetRoute) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., hexadecimal;
  // the default route goes to 00000000 with mask 00000000. With several, the
  // lowest metric wins, as in the kernel.
  constexpr unsigned RouteUp = 0x1;
  QString best;
  long long bestMetric = LLONG_MAX;
  const QList<QByteArray> lines = procNetRoute.split('\n');
  // Starts at 1 to skip the header line; short or blank lines fail the field count.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() < 8) continue;
    bool flagsOk = false, metricOk = false;
    const unsigned flags = fields[3].toUInt(&flagsOk, 16);
    const long long metric = fields[6].toLongLong(&metricOk);
    if (fields[1] != "00000000" || fields[7] != "00000000" || !flagsOk || !(flags & RouteUp) ||
        !metricOk)
      continue;
    if (metric < bestMetric) {
      bestMetric = metric;
      best = QString::fromUtf8(fields[0]);
    }
  }
  return best;
}

std::vector<TLocalAddress> PhoneReachableAddresses() {
  std::vector<TInterfaceAddress> interfaces;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const bool up =
        interface.flags().testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning) &&
        interface.type() != QNetworkInterface::Loopback;
    for (const QNetworkAddressEntry& entry : interface.addressEntries())
      interfaces.push_back({interface.name(), entry.ip(), up});
  }
  QFile route(QStringLiteral("/proc/net/route"));
  // An unreadable route file gives empty text, hence no default interface.
  const QByteArray routes = route.open(QIODevice::ReadOnly) ? route.readAll() : QByteArray();
  return ChoosePhoneAddresses(interfaces, DefaultRouteInterface(routes));
}
