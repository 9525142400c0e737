/*
 * Tests MyNetworkAccessManager in four areas: local-file blocking against a set of allowed paths,
 * blank answers once disposed, custom request headers, and the disk cache. Some tests call the
 * manager directly through fetch; others run a whole MultiPageLoader and read warnings from a
 * LoaderWaiter. initTestCase builds one temporary tree that every test shares, including symbolic
 * links inside the site folder that lead out of it. init clears the web engine's memory cache
 * before each test, so resources are requested again. Expected warnings use "$" in place of the
 * canonical tree root, and localFiles fills it in.
 */
#include "loader/multipageloader.h"
#include "loader/mynetworkaccessmanager.h"
#include "support/httpserver.h"
#include "support/loaderwaiter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSettings>
#include <QtTest>

#include <memory>

namespace {

// Two tests compare this text word for word: each request on a disposed manager must emit exactly
// this warning.
const char disposedWarning[] = "Received createRequest signal on a disposed ResourceObject's NetworkAccessManager. This might be an indication of an iframe taking too long to load.";

// What a request through the manager came back with.
struct Answer {
    QUrl url;
    QByteArray data;
    QStringList warnings;
};

// The warning connection uses guard as its context, so it is cut when guard is destroyed at
// return, before the lambda's reference to answer could outlive the call. The reply is owned by
// the unique_ptr and deleted on return.
Answer fetch(MyNetworkAccessManager& manager, const QUrl& url)
{
    Answer answer;
    QObject guard;
    QObject::connect(&manager, &MyNetworkAccessManager::warning, &guard,
                     [&answer](const QString& text) { answer.warnings << text; });
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    // A reply that has already finished will not emit finished again, so waiting on it would only
    // run out the timeout. If the ten-second wait expires, the url and data are read as they
    // stand.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(10000);
    }
    answer.url = reply->url();
    answer.data = reply->readAll();
    return answer;
}

// Header names are matched case-insensitively, as HTTP treats them. A count above one means the
// header went out twice, for example the engine's Accept plus the one from the settings.
int headerCount(const TestHttpRequest& request, const QByteArray& name)
{
    int count = 0;
    for (const auto& header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

} // namespace

class tst_MyNetworkAccessManager : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tree;
    // canonicalFilePath resolves any links in the temporary path. Expected warnings name resolved
    // paths, so they are built on this root, not on tree.path().
    QString root; // canonical path of the tree

    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tree.isValid());
        // canonicalFilePath gives an empty string for a path that does not exist, which is why the
        // tree is checked as valid first.
        root = QFileInfo(tree.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("site/img")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("other")));
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("site/img/a.png")), "inside"));
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("site/page.html")),
                                       "<html><body><p>page</p><img src=\"../other/b.png\"><img src=\"img/a.png\"></body></html>"));
        QVERIFY(TestSupport::writeFile(path(QStringLiteral("other/b.png")), "outside"));
        // Links that stay inside the allowed folder by name but lead out of it.
        QVERIFY(QFile::link(path(QStringLiteral("other/b.png")), path(QStringLiteral("site/link.png"))));
        // A directory link: site/otherdir/b.png resolves to other/b.png.
        QVERIFY(QFile::link(path(QStringLiteral("other")), path(QStringLiteral("site/otherdir"))));
    }

    void init()
    {
        // A style sheet or image kept in the engine's memory cache from an earlier test would never
        // reach the manager or the server again.
        QWebSettings::clearMemoryCaches();
    }

    void cleanupTestCase()
    {
        QWebSettings::clearMemoryCaches();
    }

    void localFiles_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<QStringList>("allowedPaths");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QByteArray>("content"); // empty when blocked
        QTest::addColumn<QString>("warning");    // empty when none

        const QStringList site { QStringLiteral("site") };
        QTest::newRow("file inside an allowed folder")
            << true << site << "site/img/a.png" << QByteArray("inside") << QString();
        // For a blocked file, the warning names the resolved file path, while the reply itself
        // turns into about:blank with no data.
        QTest::newRow("file outside the allowed folder")
            << true << site << "other/b.png" << QByteArray() << "Blocked access to file $/other/b.png";
        QTest::newRow("link to a file outside the allowed folder")
            << true << site << "site/link.png" << QByteArray() << "Blocked access to file $/other/b.png";
        QTest::newRow("path through a linked folder outside")
            << true << site << "site/otherdir/b.png" << QByteArray() << "Blocked access to file $/other/b.png";
        // The ".." segments go through site/img and out of site. The warning names the resolved
        // $/other/b.png, not the path as requested.
        QTest::newRow("dot-dot out of the allowed folder")
            << true << site << "site/img/../../other/b.png" << QByteArray() << "Blocked access to file $/other/b.png";
        // The file does not exist, and the expected warning ends right after "file " with no path.
        QTest::newRow("missing file")
            << true << site << "site/none.png" << QByteArray() << "Blocked access to file ";
        // Allowing a path that does not exist grants nothing, so even a file elsewhere in the tree
        // stays blocked.
        QTest::newRow("allowed entry that does not exist")
            << true << QStringList { QStringLiteral("gone") } << "site/img/a.png" << QByteArray()
            << "Blocked access to file $/site/img/a.png";
        QTest::newRow("allowed file itself")
            << true << QStringList { QStringLiteral("other/b.png") } << "other/b.png" << QByteArray("outside") << QString();
        // Allowing one file grants only that file, not the folder that holds it.
        QTest::newRow("allowed file does not open its folder")
            << true << QStringList { QStringLiteral("other/b.png") } << "site/img/a.png" << QByteArray()
            << "Blocked access to file $/site/img/a.png";
        // With blocking off, the empty allowed set does not matter and the file outside site is
        // read.
        QTest::newRow("blocking off")
            << false << QStringList() << "other/b.png" << QByteArray("outside") << QString();
    }

    void localFiles()
    {
        QFETCH(bool, block);
        QFETCH(QStringList, allowedPaths);
        QFETCH(QString, requested);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);

        LoadSettings settings;
        settings.blockLocalFileAccess = block;
        MyNetworkAccessManager manager(settings);
        // Allowed paths are given un-resolved, so some rows depend on the manager comparing them
        // against resolved targets.
        for (const QString& allowed : allowedPaths)
            manager.allow(path(allowed));

        const QUrl url = QUrl::fromLocalFile(root + QLatin1Char('/') + requested);
        const Answer answer = fetch(manager, url);
        // An empty content column stands for a blocked request: the reply URL must be about:blank
        // and there must be no data.
        if (content.isEmpty()) {
            QCOMPARE(answer.url, QUrl(QStringLiteral("about:blank")));
            QCOMPARE(answer.data, QByteArray());
        } else {
            QCOMPARE(answer.url, url);
            QCOMPARE(answer.data, content);
        }
        // For example, "Blocked access to file $/other/b.png" becomes the root followed by
        // "/other/b.png". A QString copy is made so the fetched column value is not changed.
        const QStringList expected = warning.isEmpty() ? QStringList() : QStringList { QString(warning).replace(QLatin1Char('$'), root) };
        QCOMPARE(answer.warnings, expected);
    }

    // Only local addresses are held against the allowed set.
    void httpNeverCompared()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/a.png"), TestHttpResponse::text("image/png", "remote"));

        LoadSettings settings;
        // Blocking is on and nothing is allowed, a setup that refuses any local file, yet the HTTP
        // address below must still be fetched.
        settings.blockLocalFileAccess = true;
        MyNetworkAccessManager manager(settings);
        const Answer answer = fetch(manager, server.url(QStringLiteral("/a.png")));
        QCOMPARE(answer.data, QByteArray("remote"));
        QCOMPARE(answer.warnings, QStringList());
    }

    void disposedAnswersBlank_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("web address") << false;
        QTest::newRow("local file") << true;
    }

    void disposedAnswersBlank()
    {
        QFETCH(bool, local);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/late"), TestHttpResponse::html("late"));

        LoadSettings settings;
        MyNetworkAccessManager manager(settings);
        // The flag is set directly, with no loader involved, so only the manager's own disposed
        // path is tested.
        manager.disposed = true;
        const QUrl url = local ? QUrl::fromLocalFile(path(QStringLiteral("other/b.png"))) : server.url(QStringLiteral("/late"));
        // Two requests are made to show that every request warns and answers blank, not just the
        // first.
        for (int i = 0; i < 2; ++i) {
            const Answer answer = fetch(manager, url);
            QCOMPARE(answer.url, QUrl(QStringLiteral("about:blank")));
            QCOMPARE(answer.data, QByteArray());
            QCOMPARE(answer.warnings, QStringList { QString::fromLatin1(disposedWarning) });
        }
        // No request reached the server, so the blank answer was made without using the network.
        QCOMPARE(server.requests().size(), 0);
    }

    // A page that is itself a local file may read itself but not the file beside its folder.
    void localPageKeepsItsOwnFile()
    {
        LoadSettings settings;
        settings.blockLocalFileAccess = true;
        // Only site/img is allowed, yet page.html sits one level up in site. The test expects the
        // page to load itself without a warning while ../other/b.png is blocked.
        settings.allowedPaths << path(QStringLiteral("site/img"));
        MultiPageLoader loader(CookieFileSettings(), false);
        LoaderWaiter waiter(loader);
        QVERIFY(loader.addResource(QUrl::fromLocalFile(path(QStringLiteral("site/page.html"))), settings));
        loader.load();
        QVERIFY(waiter.waitFinished());
        QVERIFY(waiter.ok);
        // On failure, QVERIFY2 prints every collected warning.
        QVERIFY2(waiter.warnings.contains(QStringLiteral("Blocked access to file ") + path(QStringLiteral("other/b.png"))),
                 qPrintable(waiter.warnings.join(QLatin1Char('\n'))));
        for (const QString& text : waiter.warnings)
            QVERIFY2(!text.contains(QStringLiteral("page.html")) && !text.contains(QStringLiteral("a.png")), qPrintable(text));
    }

    // Once the page counts as done, a frame that a script adds later is not fetched.
    void lateFrameAfterDone()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html(
            "<html><body><p>early</p><script>setTimeout(function() {"
            " var f = document.createElement('iframe'); f.src = '/late'; document.body.appendChild(f); }, 400);"
            "</script></body></html>"));
        server.route(QStringLiteral("/late"), TestHttpResponse::html("late"));

        LoadSettings settings;
        // With no JavaScript delay, the load finishes before the 400 ms timer in the page adds the
        // iframe. Its request therefore arrives after the page is done.
        settings.jsDelay = 0;
        MultiPageLoader loader(CookieFileSettings(), true);
        LoaderWaiter waiter(loader);
        QVERIFY(loader.addResource(server.url(QStringLiteral("/")), settings));
        loader.load();
        QVERIFY(waiter.waitFinished());
        // waitFinished returns before the timer fires, so the warning is polled for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(waiter.warnings.contains(QString::fromLatin1(disposedWarning)), 10000);
        QCOMPARE(server.requests(QStringLiteral("/late")).size(), 0);
    }

    void customHeaders_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("page only") << false;
        QTest::newRow("every request") << true;
    }

    void customHeaders()
    {
        QFETCH(bool, repeat);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html(
            "<html><head><link rel=\"stylesheet\" href=\"/style.css\"></head><body><p>x</p></body></html>"));
        server.route(QStringLiteral("/style.css"), TestHttpResponse::text("text/css", "p { color: red }"));

        LoadSettings settings;
        settings.repeatCustomHeaders = repeat;
        // Accept is chosen because the engine sets its own value. This tests whether the custom
        // value replaces the engine's or is added next to it.
        settings.customHeaders << qMakePair(QStringLiteral("X-Token"), QStringLiteral("abc"))
                               << qMakePair(QStringLiteral("Accept"), QStringLiteral("text/x-test"));
        MultiPageLoader loader(CookieFileSettings(), false);
        LoaderWaiter waiter(loader);
        QVERIFY(loader.addResource(server.url(QStringLiteral("/")), settings));
        loader.load();
        QVERIFY(waiter.waitFinished());

        const TestHttpRequest page = server.lastRequest(QStringLiteral("/"));
        QCOMPARE(page.header("X-Token"), QByteArray("abc"));
        // The engine sets its own Accept on the page's request after the loader's; only the manager,
        // the last to see the request, can replace it.
        if (repeat)
            QCOMPARE(page.header("Accept"), QByteArray("text/x-test"));
        // In both modes exactly one Accept must be sent, never the engine's and the custom one
        // together.
        QCOMPARE(headerCount(page, "Accept"), 1);

        // Exactly one style sheet request. This holds only because init cleared the memory cache.
        QCOMPARE(server.requests(QStringLiteral("/style.css")).size(), 1);
        const TestHttpRequest sheet = server.lastRequest(QStringLiteral("/style.css"));
        // Custom headers reach the style sheet's request only when they are repeated on every
        // request.
        QCOMPARE(sheet.hasHeader("X-Token"), repeat);
        QCOMPARE(headerCount(sheet, "Accept"), 1);
        QCOMPARE(sheet.header("Accept") == "text/x-test", repeat);
    }

    // A header that would split into two on the wire is dropped with a warning; the others go out.
    void headerWithLineBreak_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("page only") << false;
        QTest::newRow("every request") << true;
    }

    void headerWithLineBreak()
    {
        QFETCH(bool, repeat);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html(
            "<html><head><link rel=\"stylesheet\" href=\"/style.css\"></head><body><p>x</p></body></html>"));
        server.route(QStringLiteral("/style.css"), TestHttpResponse::text("text/css", "p { color: red }"));

        LoadSettings settings;
        settings.repeatCustomHeaders = repeat;
        // Three headers are malformed: a CR LF inside the value, an LF inside the name, and a
        // colon inside the name. X-Good is well formed and must still be sent.
        settings.customHeaders << qMakePair(QStringLiteral("X-Evil"), QStringLiteral("a\r\nX-Injected: 1"))
                               << qMakePair(QStringLiteral("X-Split: 2\nX-Name"), QStringLiteral("b"))
                               << qMakePair(QStringLiteral("X-Colon: 3"), QStringLiteral("c"))
                               << qMakePair(QStringLiteral("X-Good"), QStringLiteral("1"));
        MultiPageLoader loader(CookieFileSettings(), false);
        LoaderWaiter waiter(loader);
        QVERIFY(loader.addResource(server.url(QStringLiteral("/")), settings));
        loader.load();
        QVERIFY(waiter.waitFinished());

        // Makes sure the loop below checks at least one request.
        QVERIFY(!server.requests().isEmpty());
        for (const TestHttpRequest& request : server.requests()) {
            // None of the bad names may appear on any request, nor may the names hidden after a
            // line break (X-Injected, X-Name).
            QVERIFY2(!request.hasHeader("X-Injected") && !request.hasHeader("X-Evil") && !request.hasHeader("X-Split")
                         && !request.hasHeader("X-Name") && !request.hasHeader("X-Colon"),
                     qPrintable(request.target));
        }
        QCOMPARE(server.lastRequest(QStringLiteral("/")).header("X-Good"), QByteArray("1"));
        // X-Good reaches the style sheet only when headers are repeated, as in customHeaders.
        QCOMPARE(server.lastRequest(QStringLiteral("/style.css")).hasHeader("X-Good"), repeat);
        int dropped = 0;
        for (const QString& text : waiter.warnings)
            dropped += text.startsWith(QStringLiteral("Dropped custom header")) ? 1 : 0;
        // Only a lower bound of three is checked, one for each bad header, so extra warnings from
        // repeating headers per request also pass.
        QVERIFY2(dropped >= 3, qPrintable(waiter.warnings.join(QLatin1Char('\n'))));
    }

    void diskCache()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route(QStringLiteral("/"), TestHttpResponse::html("<html><body><p>kept</p></body></html>")
                                               .withHeader("Cache-Control", "max-age=3600"));
        QTemporaryDir cacheDir;
        QVERIFY(cacheDir.isValid());
        {
            LoadSettings settings;
            settings.cacheDir = cacheDir.filePath(QStringLiteral("cache"));
            MultiPageLoader loader(CookieFileSettings(), false);
            LoaderWaiter waiter(loader);
            QVERIFY(loader.addResource(server.url(QStringLiteral("/")), settings));
            loader.load();
            QVERIFY(waiter.waitFinished());
            QVERIFY(waiter.ok);
        }
        QNetworkDiskCache cache;
        cache.setCacheDirectory(cacheDir.filePath(QStringLiteral("cache")));
        // Valid metadata for the URL shows that an entry was written under the directory the
        // settings named.
        QVERIFY(cache.metaData(server.url(QStringLiteral("/"))).isValid());
        // QNetworkDiskCache::data returns a device owned by the caller, or null when there is no
        // entry, so it is held in a unique_ptr and checked.
        std::unique_ptr<QIODevice> data(cache.data(server.url(QStringLiteral("/"))));
        QVERIFY(data);
        QVERIFY(data->readAll().contains("<p>kept</p>"));
    }
};

// QTEST_MAIN provides main. The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(tst_MyNetworkAccessManager)
#include "tst_mynetworkaccessmanager.moc"
