// The addresses a phone on the same network could reach this machine at.
#pragma once

#include <QHostAddress>
#include <QString>
#include <vector>

struct TLocalAddress {
  QHostAddress Address;
  QString Interface;  // "wlp2s0"
};

// IPv4 first, the interface of the default route first of all; no
// loopback, link-local, container bridges (docker*, br-*, virbr*, veth*,
// cni*, podman*, lxc*/lxd*) or VPN tunnels (tun*, tap*, wg*, ppp*, tailscale*,
// zt*). Empty when only loopback is up.
std::vector<TLocalAddress> PhoneReachableAddresses();

// The rule behind it, for tests: interfaces as (name, address, is up and
// running), and the default route's interface ("" when none).
struct TInterfaceAddress {
  QString Interface;
  QHostAddress Address;
  bool Up = true;
};
std::vector<TLocalAddress> ChoosePhoneAddresses(const std::vector<TInterfaceAddress>& interfaces,
                                                const QString& defaultRouteInterface);
// The default route's interface from /proc/net/route's text.
QString DefaultRouteInterface(const QByteArray& procNetRoute);
