#pragma once

#include <QHostAddress>
#include <QString>

// Telling the addresses of the machine itself and of private networks from public ones, so that a
// service converting pages for others does not let those pages reach what sits behind its firewall.
namespace PrivateAddress {

// Loopback, private-use (10/8, 172.16/12, 192.168/16, fc00::/7), link-local (169.254/16, fe80::/10),
// carrier-grade NAT (100.64/10), "this network" (0/8), unspecified and multicast addresses, also
// when an IPv6 address carries an IPv4 one (::ffff:127.0.0.1).
bool isPrivate(const QHostAddress& address);

// Why a request to host must not be made: empty when the host is public. A name is resolved, and
// refused when any of its addresses is private.
QString refusalFor(const QString& host);

}
