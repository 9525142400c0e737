// The command's readers of typed values and batch lines, on the forms that cannot be seen end to end
// from a single run: SOCKS proxies and default ports, refused forms, and shell-like quoting.

#include "shellwords.h"
#include "valueparsers.h"

#include <QNetworkProxy>
#include <QtTest>

class tst_PlatenValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void proxy_data();
    void proxy();
    void crop_data();
    void crop();
    void shellWords_data();
    void shellWords();
};

void tst_PlatenValues::proxy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const int http = QNetworkProxy::HttpProxy;
    const int socks = QNetworkProxy::Socks5Proxy;
    const int none = QNetworkProxy::NoProxy;
    QTest::newRow("http with credentials") << "http://ann:p%40ss@proxy.lan:3128" << true << http << "proxy.lan" << 3128 << "ann" << "p@ss";
    QTest::newRow("http default port") << "http://proxy.lan" << true << http << "proxy.lan" << 8080 << "" << "";
    QTest::newRow("no scheme is http") << "10.0.0.5:8000" << true << http << "10.0.0.5" << 8000 << "" << "";
    QTest::newRow("socks5 default port") << "socks5://gate" << true << socks << "gate" << 1080 << "" << "";
    QTest::newRow("socks5h with user") << "SOCKS5H://bob@gate:9050" << true << socks << "gate" << 9050 << "bob" << "";
    QTest::newRow("none clears") << "none" << true << none << "" << -1 << "" << "";
    QTest::newRow("https refused") << "https://proxy:443" << false << 0 << "" << 0 << "" << "";
    QTest::newRow("path refused") << "http://proxy:3128/x" << false << 0 << "" << 0 << "" << "";
    QTest::newRow("port out of range") << "http://proxy:70000" << false << 0 << "" << 0 << "" << "";
    QTest::newRow("no host") << "http://:3128" << false << 0 << "" << 0 << "" << "";
}

void tst_PlatenValues::proxy()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    ProxySettings proxy;
    proxy.host = QStringLiteral("before");
    QString why;
    QCOMPARE(ValueParsers::parseProxy(text, &proxy, &why), ok);
    if (!ok) {
        QVERIFY(!why.isEmpty());
        QCOMPARE(proxy.host, QStringLiteral("before"));
        return;
    }
    QTEST(proxy.type, "type");
    QTEST(proxy.host, "host");
    QTEST(proxy.port, "port");
    QTEST(proxy.user, "user");
    QTEST(proxy.password, "password");
}

void tst_PlatenValues::crop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("list") << "10,20,300,400" << true << QRect(10, 20, 300, 400);
    QTest::newRow("list with blanks") << " 0 , 0 , 5 , 6 " << true << QRect(0, 0, 5, 6);
    QTest::newRow("geometry") << "300x400+10+20" << true << QRect(10, 20, 300, 400);
    QTest::newRow("geometry without offset") << "300x400" << true << QRect(0, 0, 300, 400);
    QTest::newRow("three numbers") << "1,2,3" << false << QRect();
    QTest::newRow("negative") << "-1,0,10,10" << false << QRect();
    QTest::newRow("no area") << "0,0,0,10" << false << QRect();
    QTest::newRow("overflow") << "0,0,99999999999,10" << false << QRect();
}

void tst_PlatenValues::crop()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QRect, rect);
    CropSettings crop;
    QString why;
    QCOMPARE(ValueParsers::parseCrop(text, &crop, &why), ok);
    if (ok)
        QCOMPARE(QRect(crop.left, crop.top, crop.width, crop.height), rect);
    else
        QCOMPARE(crop.width, -1);
}

void tst_PlatenValues::shellWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("plain") << "pdf a.html  b.pdf\t--quiet" << true << QStringList {"pdf", "a.html", "b.pdf", "--quiet"};
    QTest::newRow("single quotes keep everything") << "pdf 'my \"file\" $x.html' o.pdf" << true
                                                   << QStringList {"pdf", "my \"file\" $x.html", "o.pdf"};
    QTest::newRow("double quotes and escapes") << "x \"a \\\"b\\\" \\\\ \\n\"" << true << QStringList {"x", "a \"b\" \\ \\n"};
    QTest::newRow("backslash blank") << "pdf my\\ file.html" << true << QStringList {"pdf", "my file.html"};
    QTest::newRow("empty quoted word") << "pdf '' \"\"" << true << QStringList {"pdf", "", ""};
    QTest::newRow("joined quotes") << "--header='X: '\"1\"" << true << QStringList {"--header=X: 1"};
    QTest::newRow("comment after words") << "pdf a b # note" << true << QStringList {"pdf", "a", "b"};
    QTest::newRow("hash inside a word") << "pdf a#1 b" << true << QStringList {"pdf", "a#1", "b"};
    QTest::newRow("comment line") << "   # all comment" << true << QStringList();
    QTest::newRow("unterminated single") << "pdf 'a b" << false << QStringList();
    QTest::newRow("unterminated double") << "pdf \"a b" << false << QStringList();
    QTest::newRow("trailing backslash") << "pdf a\\" << false << QStringList();
}

void tst_PlatenValues::shellWords()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QStringList words;
    QString why;
    QCOMPARE(ShellWords::split(line, &words, &why), ok);
    if (ok)
        QTEST(words, "words");
    else
        QVERIFY(!why.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PlatenValues)
#include "tst_platenvalues.moc"
