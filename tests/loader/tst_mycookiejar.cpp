/*
 * Tests MyCookieJar alone and through MultiPageLoader: how stored and configured cookies are
 * merged, which configured cookies are refused, and how the jar reads and writes its file. Stored
 * cookies come from a server's Set-Cookie or from the file, one raw cookie per line ending in ";";
 * configured ones come from LoadSettings.cookies or useCookie. File tests write a file, load it
 * into a fresh jar and look at what cookiesForUrl returns for the loopback address, while save
 * tests compare the whole file afterwards. Loader tests run a TestHttpServer and read the Cookie
 * header each request carried.
 */
#include "loader/multipageloader.h"
#include "loader/mycookiejar.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebSettings>
#include <QtTest>

namespace {

// Domain and path fit the loopback server, and the expiry a day ahead makes the cookie persistent
// rather than a session cookie.
QNetworkCookie storedCookie(const QByteArray& name, const QByteArray& value)
{
    QNetworkCookie cookie(name, value);
    cookie.setDomain(QStringLiteral("127.0.0.1"));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    return cookie;
}

// Reduces cookies to name and value so comparisons ignore domain, path and expiry.
QList<QPair<QByteArray, QByteArray>> pairs(const QList<QNetworkCookie>& cookies)
{
    QList<QPair<QByteArray, QByteArray>> result;
    for (const QNetworkCookie& cookie : cookies)
        result.append({ cookie.name(), cookie.value() });
    return result;
}

// Runs one conversion's loading of the pages and waits for its end.
bool runLoader(MultiPageLoader& loader)
{
    LoaderWaiter waiter(loader);
    loader.load();
    // A wait that runs out and a failed cycle both give false.
    return waiter.waitFinished() && waiter.ok;
}

} // namespace

class tst_MyCookieJar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Clears WebKit's in-memory caches so answers cached by an earlier test are not reused and
        // each page and stylesheet is requested again.
        QWebSettings::clearMemoryCaches();
    }

    void cleanupTestCase()
    {
        QWebSettings::clearMemoryCaches();
    }

    // Configured cookies go everywhere, after the stored ones that match the address.
    void configuredAfterStored()
    {
        MyCookieJar jar;
        // Stored as a server would set it for this address.
        QVERIFY(jar.setCookiesFromUrl({ storedCookie("id", "7") }, QUrl(QStringLiteral("http://127.0.0.1/"))));
        QVERIFY(jar.useCookie(QUrl(QStringLiteral("http://127.0.0.1/")), QStringLiteral("user"), QStringLiteral("42")));

        using Pairs = QList<QPair<QByteArray, QByteArray>>;
        QCOMPARE(pairs(jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1:8080/a")))),
                 (Pairs { { "id", "7" }, { "user", "42" } }));
        // A host the stored cookie does not match still gets the configured cookie, so the address
        // given to useCookie does not limit where it goes.
        QCOMPARE(pairs(jar.cookiesForUrl(QUrl(QStringLiteral("http://example.org/")))), (Pairs { { "user", "42" } }));
    }

    void configuredCookiesOnTheWire()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html(
            "<html><head><link rel=\"stylesheet\" href=\"/style.css\"></head><body>x</body></html>"));
        server.route(QStringLiteral("/style.css"), TestHttpResponse::text("text/css", "body { color: red }"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        // The file holds one stored cookie in the same raw form the jar writes.
        QVERIFY(TestSupport::writeFile(cookieFile, storedCookie("id", "7").toRawForm(QNetworkCookie::Full) + ";\n"));

        LoadSettings settings;
        settings.cookies << qMakePair(QStringLiteral("user"), QStringLiteral("42"))
                         << qMakePair(QStringLiteral("expr"), QStringLiteral("a=b"))
                         << qMakePair(QStringLiteral("name"), QStringLiteral("Zo\u00eb"))
                         << qMakePair(QStringLiteral("evil"), QStringLiteral("1; admin=1"));
        MultiPageLoader loader(CookieFileSettings { cookieFile }, false);
        LoaderWaiter waiter(loader);
        QVERIFY(loader.addResource(server.url(QStringLiteral("/")), settings));
        loader.load();
        QVERIFY(waiter.waitFinished());
        QVERIFY(waiter.ok);
        // The refused cookie is reported once, by name, and the cycle still succeeds.
        QCOMPARE(waiter.warnings.filter(QStringLiteral("Dropped cookie \"evil\"")).size(), 1);

        using Pairs = QList<QPair<QByteArray, QByteArray>>;
        // Stored cookie first, then the configured ones in the order given; the non-ASCII value
        // goes out as its UTF-8 bytes and "evil" is absent.
        const Pairs expected { { "id", "7" }, { "user", "42" }, { "expr", "a=b" }, { "name", "Zo\xc3\xab" } };
        QCOMPARE(server.lastRequest(QStringLiteral("/")).cookies, expected);
        // The stylesheet request carries the same cookies, so they go with sub-resources as well
        // as with the page.
        QCOMPARE(server.lastRequest(QStringLiteral("/style.css")).cookies, expected);

        // Only what servers set, or the file held, is written back.
        const QByteArray saved = TestSupport::readFile(cookieFile);
        QVERIFY(saved.startsWith("id=7;"));
        // The configured cookies are not written back.
        QVERIFY2(!saved.contains("user") && !saved.contains("expr"), saved.constData());
    }

    // A cookie that would not stay one cookie in the Cookie header is refused.
    void unsendableCookies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << "a" << "1" << true;
        QTest::newRow("equals sign in value") << "a" << "b=c" << true;
        QTest::newRow("non-ascii name and value") << "n\u00e4me" << "\u00e9t\u00e9" << true;
        // An '=' in a value, an empty value and non-ASCII text are kept; only what breaks the
        // header's name=value layout is refused.
        QTest::newRow("empty value") << "a" << "" << true;
        QTest::newRow("semicolon in value") << "a" << "1; admin=1" << false;
        QTest::newRow("semicolon in name") << "a;b" << "1" << false;
        QTest::newRow("equals sign in name") << "a=b" << "1" << false;
        // A CR LF inside the value would start a new header line.
        QTest::newRow("line break in value") << "a" << "1\r\nX-Injected: 1" << false;
        QTest::newRow("blank in name") << "a b" << "1" << false;
        QTest::newRow("empty name") << "" << "1" << false;
    }

    void unsendableCookies()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, kept);
        MyCookieJar jar;
        // useCookie reports whether it kept the cookie; an empty address is accepted.
        QCOMPARE(jar.useCookie(QUrl(), name, value), kept);
        const QList<QNetworkCookie> sent = jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/")));
        // A refused cookie is not sent at all.
        QCOMPARE(sent.size(), kept ? 1 : 0);
        if (kept) {
            // Kept names and values come back unchanged through their UTF-8 form.
            QCOMPARE(QString::fromUtf8(sent.first().name()), name);
            QCOMPARE(QString::fromUtf8(sent.first().value()), value);
        }
    }

    // A cookie a server sets in one conversion goes with the next through the cookie file.
    void serverCookieSurvives()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/set"), TestHttpResponse::html("<p>set</p>").withHeader(
            "Set-Cookie", "id=7; Max-Age=3600; Domain=127.0.0.1; Path=/app"));
        server.route(QStringLiteral("/app/check"), TestHttpResponse::html("<p>check</p>"));
        server.route(QStringLiteral("/elsewhere"), TestHttpResponse::html("<p>elsewhere</p>"));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString cookieFile = dir.filePath(QStringLiteral("cookies.txt"));
        const CookieFileSettings fileSettings { cookieFile };
        LoadSettings settings;
        // This configured cookie must not end up in the file.
        settings.cookies << qMakePair(QStringLiteral("configured"), QStringLiteral("1"));
        {
            MultiPageLoader first(fileSettings, false);
            QVERIFY(first.addResource(server.url(QStringLiteral("/set")), settings));
            QVERIFY(runLoader(first));
        }
        // Missing before, the file now holds the server's cookie as its full Set-Cookie form.
        const QByteArray saved = TestSupport::readFile(cookieFile);
        const QList<QByteArray> lines = saved.split('\n');
        // One line plus the empty piece after its final newline, so the configured cookie was not
        // saved.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1), QByteArray());
        // Max-Age is stored as an absolute expires date, with domain and path kept.
        QVERIFY2(lines.at(0).startsWith("id=7; expires=") && lines.at(0).endsWith(";")
                     && lines.at(0).contains("domain=127.0.0.1") && lines.at(0).contains("path=/app"),
                 saved.constData());
        // No temporary or backup file is left beside the cookie file.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

        {
            MultiPageLoader second(fileSettings, false);
            LoadSettings plain;
            // Plain settings carry no configured cookies, so anything sent now comes from the
            // file.
            QVERIFY(second.addResource(server.url(QStringLiteral("/app/check")), plain));
            QVERIFY(second.addResource(server.url(QStringLiteral("/elsewhere")), plain));
            QVERIFY(runLoader(second));
        }
        using Pairs = QList<QPair<QByteArray, QByteArray>>;
        // /app/check lies under the cookie's path and gets it.
        QCOMPARE(server.lastRequest(QStringLiteral("/app/check")).cookies, (Pairs { { "id", "7" } }));
        // /elsewhere is outside Path=/app and gets nothing.
        QCOMPARE(server.lastRequest(QStringLiteral("/elsewhere")).cookies, Pairs());
    }

    void fileLineEnds_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }

    void fileLineEnds()
    {
        QFETCH(QByteArray, lineEnd);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        // Each cookie line ends with ";" and the row's line end.
        QVERIFY(TestSupport::writeFile(path, storedCookie("a", "1").toRawForm(QNetworkCookie::Full) + ";" + lineEnd
                                                 + storedCookie("b", "2").toRawForm(QNetworkCookie::Full) + ";" + lineEnd));
        MyCookieJar jar;
        jar.loadFromFile(path);
        using Pairs = QList<QPair<QByteArray, QByteArray>>;
        // CR LF lines read the same as LF lines, and both cookies keep file order.
        QCOMPARE(pairs(jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/")))), (Pairs { { "a", "1" }, { "b", "2" } }));
    }

    // Whatever lies at the path, reading never fails hard and never keeps garbage.
    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("empty") << "empty";
        QTest::newRow("10 MB of binary garbage") << "garbage";
    }

    void badFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        const QByteArray good = storedCookie("good", "1").toRawForm(QNetworkCookie::Full) + ";\n";
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cookies.txt")));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(TestSupport::writeFile(path, QByteArray()));
        } else if (kind == QLatin1String("garbage")) {
            // 10 MiB from a fixed seed, so every run writes the same bytes.
            QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
            QRandomGenerator random(7);
            // fillRange counts 32-bit words: size / 4 words fill the whole buffer.
            random.fillRange(reinterpret_cast<quint32*>(garbage.data()), garbage.size() / 4);
            // A good line after the garbage must still be found.
            QVERIFY(TestSupport::writeFile(path, garbage + "\n" + good));
        }

        MyCookieJar jar;
        // A cookie set before loading shows whether loadFromFile replaces or keeps what the jar
        // held.
        jar.setCookiesFromUrl({ storedCookie("before", "1") }, QUrl(QStringLiteral("http://127.0.0.1/")));
        jar.loadFromFile(path);
        const QList<QNetworkCookie> sent = jar.cookiesForUrl(QUrl(QStringLiteral("http://127.0.0.1/")));
        for (const QNetworkCookie& cookie : sent)
            QVERIFY(MyCookieJar::isSendable(cookie));

        if (kind == QLatin1String("missing") || kind == QLatin1String("folder")) {
            // Nothing could be read: the jar is left as it was.
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().name(), QByteArray("before"));
        } else if (kind == QLatin1String("garbage")) {
            bool found = false;
            for (const QNetworkCookie& cookie : sent)
                found = found || cookie.name() == "good";
            QVERIFY(found);
        } else {
            // An empty file that can be read replaces the jar's contents, so even "before" is
            // gone.
            QCOMPARE(sent.size(), 0);
        }
    }

    void saveReplacesWholeFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        // Filler longer than the save, which must not be left behind.
        QVERIFY(TestSupport::writeFile(path, QByteArray(4096, 'x')));

        MyCookieJar jar;
        jar.setCookiesFromUrl({ storedCookie("a", "1"), storedCookie("b", "2") }, QUrl(QStringLiteral("http://127.0.0.1/")));
        // A configured cookie, which must not be saved.
        QVERIFY(jar.useCookie(QUrl(), QStringLiteral("extra"), QStringLiteral("3")));
        QVERIFY(jar.saveToFile(path));
        // The file is exactly the two stored cookies, each ending in ";" and a newline.
        QCOMPARE(TestSupport::readFile(path),
                 storedCookie("a", "1").toRawForm(QNetworkCookie::Full) + ";\n"
                     + storedCookie("b", "2").toRawForm(QNetworkCookie::Full) + ";\n");
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("cookies.txt") });

        MyCookieJar empty;
        // An empty jar still saves, as an empty file.
        QVERIFY(empty.saveToFile(path));
        QCOMPARE(TestSupport::readFile(path), QByteArray());
    }

    // A save that cannot be done leaves what was there.
    void failedSaveKeepsOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folderPath = dir.filePath(QStringLiteral("cookies.txt"));
        // A folder at the save path, with a file inside, makes the save fail.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cookies.txt")));
        QVERIFY(TestSupport::writeFile(folderPath + QStringLiteral("/inside"), "kept"));

        MyCookieJar jar;
        jar.setCookiesFromUrl({ storedCookie("a", "1") }, QUrl(QStringLiteral("http://127.0.0.1/")));
        // saveToFile returns false and the folder and its file are untouched.
        QVERIFY(!jar.saveToFile(folderPath));
        QVERIFY(QFileInfo(folderPath).isDir());
        QCOMPARE(TestSupport::readFile(folderPath + QStringLiteral("/inside")), QByteArray("kept"));
        // A path whose folders do not exist also fails.
        QVERIFY(!jar.saveToFile(dir.filePath(QStringLiteral("no/such/folder/cookies.txt"))));
        // Only the original folder remains, so neither failed save left a file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList { QStringLiteral("cookies.txt") });
    }
};

QTEST_MAIN(tst_MyCookieJar)
#include "tst_mycookiejar.moc"
