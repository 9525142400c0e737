// The options whose text needs reading (paper and margins with units, proxy addresses, repeated
// headers and cookies, form fields, credentials) and the page options, checked by their effect: the
// printed PDF, or what the loopback server received from the command.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

// Body and paragraph both have zero margins, so the text's position in the PDF is set by the page
// margins alone; margins() depends on this.
const QByteArray markerPage = "<html><body style=\"margin:0\"><p style=\"margin:0\">Marker</p></body></html>";

// Takes ownership of the loaded document; the pointer is empty when the file is missing or is not
// a readable PDF.
std::unique_ptr<Poppler::Document> openPdf(const QString& path)
{
    return std::unique_ptr<Poppler::Document>(Poppler::Document::load(path));
}

// Returns an empty string for an unreadable or page-less file, so the callers' contains() checks
// fail instead of crashing; the null rectangle asks for the whole page's text.
QString firstPageText(const QString& path)
{
    auto document = openPdf(path);
    if (!document || document->numPages() < 1)
        return QString();
    std::unique_ptr<Poppler::Page> page(document->page(0));
    return page->text(QRectF());
}

}

// All tests share one folder and one loopback server; tests that read the request log clear it
// first, so lastRequest only sees their own run.
class tst_PlatenOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void paper_data();
    void paper();
    void margins_data();
    void margins();
    void headersAndCookies_data();
    void headersAndCookies();
    void postFields();
    void proxyAddress();
    void credentials_data();
    void credentials();
    void pageOptions_data();
    void pageOptions();

private:
    // Writes the content into the shared folder and returns the full path, which callers place
    // directly on the command line.
    QString write(const QString& name, const QByteArray& content);
    QTemporaryDir dir;
    TestHttpServer server;
};

QString tst_PlatenOptions::write(const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    TestSupport::writeFile(path, content);
    return path;
}

void tst_PlatenOptions::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(server.listen());
    write(QStringLiteral("marker.html"), markerPage);
}

// Expected page sizes are in PDF points, at 72 per inch; for example, 210 mm is 210 / 25.4 × 72 ≈
// 595.3.
void tst_PlatenOptions::paper_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSizeF>("points");

    QTest::newRow("named Letter") << QStringList {"--paper", "letter"} << QSizeF(612, 792);
    QTest::newRow("size in millimetres") << QStringList {"--paper", "210mmx297mm"} << QSizeF(595.3, 841.9);
    QTest::newRow("size in inches") << QStringList {"--paper=8.5inx11in"} << QSizeF(612, 792);
    // The printer measures both sides in the height's unit: mixed units must still give 100 mm x 5 in.
    QTest::newRow("width and height in different units") << QStringList {"--paper-width", "100mm", "--paper-height", "5in"}
                                                         << QSizeF(283.5, 360);
    // 10 cm = 100 mm ≈ 283.5 pt and 15 cm = 150 mm ≈ 425.2 pt.
    QTest::newRow("centimetres") << QStringList {"--paper-width=10cm", "--paper-height=15cm"} << QSizeF(283.5, 425.2);
    // CSS pixels are counted at 96 per inch: 816 / 96 = 8.5 in = 612 pt. In "pxx" the second x is
    // the separator between width and height.
    QTest::newRow("CSS pixels") << QStringList {"--paper", "816pxx1056px"} << QSizeF(612, 792);
    // Landscape swaps A4's sides, so the width becomes the longer 841.9 pt.
    QTest::newRow("landscape A4") << QStringList {"--paper", "A4", "--orientation", "landscape"} << QSizeF(841.9, 595.3);
}

void tst_PlatenOptions::paper()
{
    QFETCH(QStringList, options);
    QFETCH(QSizeF, points);
    const QString output = dir.filePath(QStringLiteral("paper.pdf"));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", dir.filePath(QStringLiteral("marker.html")), output} + options);
    QCOMPARE(result.exitCode, 0);
    auto document = openPdf(output);
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    const QSizeF size = page->pageSizeF();
    // A one-point tolerance absorbs rounding between units and points.
    QVERIFY2(qAbs(size.width() - points.width()) < 1.0 && qAbs(size.height() - points.height()) < 1.0,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

void tst_PlatenOptions::margins_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");

    // The expected left and top values are the text box's position in points; the default of 10 mm
    // is 10 / 25.4 × 72 ≈ 28.35.
    QTest::newRow("default 10mm") << QStringList() << 28.35 << 28.35;
    QTest::newRow("all four in inches") << QStringList {"--margin", "1in"} << 72.0 << 72.0;
    // 3 cm = 30 mm ≈ 85.04 pt, while 100 pt is taken as it stands.
    QTest::newRow("left in centimetres, top in points") << QStringList {"--margin-left", "3cm", "--margin-top", "100pt"}
                                                        << 85.04 << 100.0;
    // --margin 0 sets all four sides, and the later --margin-left 20 overrides only the left one;
    // a bare 20 means 20 mm ≈ 56.7 pt.
    QTest::newRow("bare number is millimetres") << QStringList {"--margin", "0", "--margin-left", "20"} << 56.7 << 0.0;
}

void tst_PlatenOptions::margins()
{
    QFETCH(QStringList, options);
    QFETCH(double, left);
    QFETCH(double, top);
    const QString output = dir.filePath(QStringLiteral("margins.pdf"));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", dir.filePath(QStringLiteral("marker.html")), output} + options);
    QCOMPARE(result.exitCode, 0);
    auto document = openPdf(output);
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    // textList hands back pointers that the caller owns; they are freed once the first box has
    // been read.
    const QList<Poppler::TextBox*> boxes = page->textList();
    QVERIFY(!boxes.isEmpty());
    const QRectF box = boxes.first()->boundingBox();
    // The first box must be the marker word, so that the position being measured belongs to the
    // marker text.
    QCOMPARE(boxes.first()->text(), QStringLiteral("Marker"));
    qDeleteAll(boxes);
    QVERIFY2(qAbs(box.left() - left) < 2.0, qPrintable(QString::number(box.left())));
    // The glyph box starts a little below the line box's top.
    QVERIFY2(box.top() >= top - 0.5 && box.top() < top + 6.0, qPrintable(QString::number(box.top())));
}

void tst_PlatenOptions::headersAndCookies_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("page request only") << false;
    QTest::newRow("with --repeat-headers") << true;
}

// The same page is fetched once for each row; the rows differ only in whether the sub-resource
// request also carries the custom headers.
void tst_PlatenOptions::headersAndCookies()
{
    QFETCH(bool, repeat);
    server.clearLog();
    server.route(QStringLiteral("/page"), TestHttpResponse::html("<html><head><link rel=stylesheet href=\"/style.css\">"
                                                                  "</head><body>Hello</body></html>"));
    server.route(QStringLiteral("/style.css"), TestHttpResponse::text("text/css", "body{color:black}"));
    // X-One is given twice in the "Name: value" form, and X-Two uses the "name=value" form after
    // "--header="; the cookie "theme" has a second "=" inside its value.
    QStringList arguments {"pdf", server.urlString(QStringLiteral("/page")), dir.filePath(QStringLiteral("h.pdf")),
                           "--header", "X-One: first value", "--header=X-Two=2", "--header", "X-One: again",
                           "--cookie", "session=abc", "--cookie=theme=dark=blue"};
    if (repeat)
        arguments << QStringLiteral("--repeat-headers");
    const TestSupport::HostRun result = runPlaten(arguments);
    QCOMPARE(result.exitCode, 0);

    const TestHttpRequest page = server.lastRequest(QStringLiteral("/page"));
    QList<QByteArray> ones;
    for (const auto& header : page.headers) {
        if (header.first.toLower() == "x-one")
            ones << header.second;
    }
    // Both values of a repeated header travel; the value keeps its inner blank.
    QVERIFY2(ones.join(',') == "first value,again" || ones.join(',') == "first value, again",
             ones.join('|').constData());
    QCOMPARE(page.header("X-Two"), QByteArray("2"));
    QCOMPARE(page.cookie("session"), QByteArray("abc"));
    // Only the first '=' separates name and value.
    QCOMPARE(page.cookie("theme"), QByteArray("dark=blue"));

    const TestHttpRequest style = server.lastRequest(QStringLiteral("/style.css"));
    // A style sheet request must have been logged, otherwise the header check below would run
    // against an empty request.
    QVERIFY(!style.method.isEmpty());
    // The style sheet request carries the custom header exactly when --repeat-headers was given.
    QCOMPARE(style.hasHeader("X-Two"), repeat);
}

void tst_PlatenOptions::postFields()
{
    server.clearLog();
    server.route(QStringLiteral("/form"), TestHttpResponse::html("<p>posted</p>"));
    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/form")), dir.filePath(QStringLiteral("p.pdf")),
                                           "--post", "q=a b", "--post", "lang=en"});
    QCOMPARE(result.exitCode, 0);
    const TestHttpRequest request = server.lastRequest(QStringLiteral("/form"));
    QCOMPARE(request.method, QByteArray("POST"));
    // The space in a field value is encoded as %20, and the fields are joined with "&" in the
    // order they were given.
    QCOMPARE(request.body, QByteArray("q=a%20b&lang=en"));
}

void tst_PlatenOptions::proxyAddress()
{
    // The loopback server plays the proxy: it sees requests for another host in absolute form (nothing
    // listens there, so only a request through the proxy can succeed) and
    // wants credentials before it forwards anything.
    server.clearLog();
    // The expected header is built from the decoded user name and password; the proxy URL below
    // percent-encodes them, and only the first colon in the user info separates the name from the
    // password.
    const QByteArray expected = "Basic " + QByteArray("agent smith:p@ss:word").toBase64();
    server.setFallback([expected](const TestHttpRequest& request) {
        if (request.header("Proxy-Authorization") != expected)
            return TestHttpResponse::html("proxy login", 407).withHeader("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return TestHttpResponse::html("<html><body><p>Through the proxy</p></body></html>");
    });
    const QString output = dir.filePath(QStringLiteral("proxy.pdf"));
    const QString proxy = QStringLiteral("http://agent%20smith:p%40ss:word@127.0.0.1:%1").arg(server.serverPort());
    const TestSupport::HostRun result = runPlaten({"pdf", "http://127.0.0.2:8099/page.html", output, "--proxy", proxy});
    // The fallback is removed right after the run, before any check can fail and return early, so
    // later tests never meet the proxy handler.
    server.setFallback(TestHttpServer::Handler());
    QVERIFY2(result.exitCode == 0, result.err.constData());

    bool forwarded = false;
    for (const TestHttpRequest& request : server.requests()) {
        if (request.target == QLatin1String("http://127.0.0.2:8099/page.html") && request.header("Proxy-Authorization") == expected)
            forwarded = true;
    }
    // The list of seen targets and headers is used only as the failure message.
    QStringList seen;
    for (const TestHttpRequest& request : server.requests())
        seen << request.target + QLatin1Char(' ') + QString::fromLatin1(request.header("Proxy-Authorization"));
    QVERIFY2(forwarded, qPrintable(seen.join(QStringLiteral(" | "))));
    QVERIFY(firstPageText(output).contains(QStringLiteral("Through the proxy")));
}

void tst_PlatenOptions::credentials_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right credentials") << QStringList {"--username", "ann", "--password", "s3cret"} << true;
    QTest::newRow("wrong password") << QStringList {"--username", "ann", "--password", "guess"} << false;
}

void tst_PlatenOptions::credentials()
{
    QFETCH(QStringList, options);
    QFETCH(bool, accepted);
    const QByteArray expected = "Basic " + QByteArray("ann:s3cret").toBase64();
    // The handler is registered again for each row; a request without the expected Authorization
    // header gets a 401 with a Basic challenge.
    server.handle(QStringLiteral("/private"), [expected](const TestHttpRequest& request) {
        if (request.header("Authorization") != expected)
            return TestHttpResponse::html("no", 401).withHeader("WWW-Authenticate", "Basic realm=\"r\"");
        return TestHttpResponse::html("<p>Private page</p>");
    });
    // The row's accepted flag (0 or 1) goes into the file name, so the two rows write different
    // files.
    const QString output = dir.filePath(QStringLiteral("private%1.pdf").arg(accepted));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", server.urlString(QStringLiteral("/private")), output} + options);
    // The run must succeed exactly when the credentials are right.
    QVERIFY2((result.exitCode == 0) == accepted, result.err.constData());
    if (accepted)
        QVERIFY(firstPageText(output).contains(QStringLiteral("Private page")));
    else
        QVERIFY2(result.err.contains("Invalid username or password"), result.err.constData());
}

// Each row converts a page from the examples folder and checks one text that must be on the first
// page and one that must not.
void tst_PlatenOptions::pageOptions_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");

    // The chart announces itself through window.status; no fixed delay is needed.
    QTest::newRow("window status") << "chart.html" << QStringList {"--js-delay", "0", "--window-status", "chart-drawn"}
                                   << "Quarterly revenue 2025" << "Loading chart";
    QTest::newRow("run script") << "invoice.html"
                                << QStringList {"--run-script", "document.querySelector('h1').textContent = 'Credit note'"}
                                << "Credit note" << "Invoice\n";
    QTest::newRow("element only") << "report.html" << QStringList {"--element", "#orders-table"} << "Unit price" << "Summary";
    QTest::newRow("user style sheet") << "invoice.html" << QStringList {"--user-style-sheet", "HIDE_CSS"}
                                      << "INV-2025-0417" << "Total due: EUR";
}

void tst_PlatenOptions::pageOptions()
{
    QFETCH(QString, page);
    QFETCH(QStringList, options);
    QFETCH(QString, present);
    QFETCH(QString, absent);
    // hide.css is written again for every row, and its path replaces the placeholder; in rows
    // without the placeholder the replacement does nothing.
    options.replaceInStrings(QStringLiteral("HIDE_CSS"), write(QStringLiteral("hide.css"), ".due { display: none }"));
    const QString output = dir.filePath(QStringLiteral("page.pdf"));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", TestSupport::sourcePath(QStringLiteral("examples/") + page), output} + options);
    QCOMPARE(result.exitCode, 0);
    const QString text = firstPageText(output);
    QVERIFY2(text.contains(present), qPrintable(text));
    QVERIFY2(!text.contains(absent), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_PlatenOptions)
#include "tst_platenoptions.moc"
