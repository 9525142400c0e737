/*
 * Decides whether an address or host name leads to the machine itself or to a private network, and
 * refusalFor answers with a reason to report or an empty string to go ahead. A literal address is
 * checked with isPrivate directly; a name is first tested against localhost, then resolved, and
 * every address it resolves to goes through isPrivate.
 */
#include "loader/privateaddress.h"

#include <QHostInfo>
#include <QPair>

namespace PrivateAddress {

namespace {

bool inSubnet(const QHostAddress& address, const char* subnet)
{
    const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(QString::fromLatin1(subnet));
    return address.isInSubnet(range);
}

}

bool isPrivate(const QHostAddress& address)
{
    // An address that did not parse is treated as private, so it is refused rather than let
    // through.
    if (address.isNull())
        return true;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return isPrivate(QHostAddress(ipv4));
    if (address.isLoopback() || address.isMulticast() || address == QHostAddress::AnyIPv4
        || address == QHostAddress::AnyIPv6 || address.isLinkLocal() || address.isSiteLocal()
        || address.isUniqueLocalUnicast() || address.isBroadcast())
        return true;
    static const char* const ranges[] = {
        "0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
        "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "240.0.0.0/4",
        // IPv4 translated (NAT64) and the 6to4 relay wrap IPv4 addresses too.
        "64:ff9b::/96", "::/128", "::1/128", "fc00::/7", "fe80::/10", "fec0::/10",
    };
    for (const char* range : ranges) {
        if (inSubnet(address, range))
            return true;
    }
    return false;
}

QString refusalFor(const QString& host)
{
    QString name = host;
    // "[::1]" becomes "::1", so the address literal of a URL's host parses.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return QStringLiteral("an address without a host");
    const QHostAddress literal(name);
    if (!literal.isNull())
        return isPrivate(literal) ? QStringLiteral("%1 is a private, loopback or link-local address").arg(name) : QString();
    // The whole name space of the machine itself, whatever the resolver says about it.
    const QString lower = name.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return QStringLiteral("%1 is the machine itself").arg(name);
    // fromName blocks until the lookup ends.
    const QHostInfo info = QHostInfo::fromName(name);
    // A name that does not resolve fails on its own, with the resolver's message.
    for (const QHostAddress& address : info.addresses()) {
        if (isPrivate(address))
            return QStringLiteral("%1 resolves to %2, a private, loopback or link-local address").arg(name, address.toString());
    }
    return QString();
}

}
