// Which addresses a service keeps pages away from: the machine itself and private networks, in IPv4 and
// IPv6, also an IPv4 address carried inside an IPv6 one; public addresses pass.

#include "loader/privateaddress.h"

#include <QtTest>

// Each address is checked twice: once as a parsed QHostAddress through isPrivate, and once as a
// host string through refusalFor, where a non-empty result means the host is refused.
class tst_PrivateAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("loopback, anywhere in 127/8") << "127.5.6.7" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("IPv4 loopback inside IPv6") << "::ffff:127.0.0.1" << true;
        QTest::newRow("IPv4 private inside IPv6") << "::ffff:10.0.0.1" << true;
        QTest::newRow("10/8") << "10.20.30.40" << true;
        QTest::newRow("172.16/12, first") << "172.16.0.1" << true;
        // Bounds of 172.16/12: this is the last usable address inside it, and the next row is just
        // past it.
        QTest::newRow("172.16/12, last") << "172.31.255.254" << true;
        QTest::newRow("just past 172.16/12") << "172.32.0.1" << false;
        QTest::newRow("192.168/16") << "192.168.1.1" << true;
        QTest::newRow("link-local, cloud metadata") << "169.254.169.254" << true;
        QTest::newRow("IPv6 link-local") << "fe80::1" << true;
        QTest::newRow("IPv6 unique local") << "fd12:3456::1" << true;
        QTest::newRow("carrier-grade NAT") << "100.64.0.1" << true;
        QTest::newRow("unspecified") << "0.0.0.0" << true;
        QTest::newRow("IPv6 unspecified") << "::" << true;
        QTest::newRow("multicast") << "224.0.0.1" << true;
        QTest::newRow("IPv6 multicast") << "ff02::1" << true;
        // The loopback address is carried in the low bits after the NAT64 prefix, and it must
        // still count as private.
        QTest::newRow("NAT64 of loopback") << "64:ff9b::7f00:1" << true;
        QTest::newRow("public") << "93.184.216.34" << false;
        QTest::newRow("public, 8.8.8.8") << "8.8.8.8" << false;
        QTest::newRow("public IPv6") << "2001:4860:4860::8888" << false;
        // A public IPv4 address mapped into IPv6 stays public, so the mapped form is judged by the
        // address inside it.
        QTest::newRow("public inside IPv6") << "::ffff:8.8.8.8" << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        const QHostAddress parsed(address);
        // A row with a typo would parse as null and make both comparisons meaningless.
        QVERIFY(!parsed.isNull());
        QCOMPARE(PrivateAddress::isPrivate(parsed), isPrivate);
        // A host name written as the address gives the same answer, brackets or not.
        QCOMPARE(!PrivateAddress::refusalFor(address).isEmpty(), isPrivate);
        // Only IPv6 hosts are tried in brackets, the form a URL writes them in.
        if (parsed.protocol() == QAbstractSocket::IPv6Protocol)
            QCOMPARE(!PrivateAddress::refusalFor(QLatin1Char('[') + address + QLatin1Char(']')).isEmpty(), isPrivate);
    }

    void namesOfTheMachine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("localhost") << "localhost";
        QTest::newRow("upper case") << "LocalHost";
        QTest::newRow("a name under localhost") << "api.localhost";
        // An empty host is refused as well.
        QTest::newRow("no host") << "";
    }

    void namesOfTheMachine()
    {
        QFETCH(QString, host);
        // Only that a refusal is given is checked, not its text.
        QVERIFY(!PrivateAddress::refusalFor(host).isEmpty());
    }
};

QTEST_MAIN(tst_PrivateAddress)
#include "tst_privateaddress.moc"
