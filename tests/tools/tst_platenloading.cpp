// How the command loads what a person gives it: relative files of a page on standard input, a base
// address, the user agent, content fetched after load, and the paper a page asks for with @page.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

// Encodes a solid 40×40 image as PNG bytes in memory. The colour shows which of two files named
// logo.png was actually loaded.
QByteArray png(const QColor& colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns an empty string when the PDF or its first page cannot be opened, so callers fail on a
// contains() check instead of dereferencing null.
QString firstPageText(const QString& path)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document)
        return QString();
    std::unique_ptr<Poppler::Page> page(document->page(0));
    return page ? page->text(QRectF()) : QString();
}

}

class tst_PlatenLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void relativeFilesOfStandardInput_data();
    void relativeFilesOfStandardInput();
    void userAgent();
    void waitNetworkIdle_data();
    void waitNetworkIdle();
    void paperFromPage_data();
    void paperFromPage();

private:
    QTemporaryDir dir;
    TestHttpServer server;
};

void tst_PlatenLoading::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(server.listen());
    // The served logo is blue and sent as image/png. The local logo, written by the test, is red.
    server.route(QStringLiteral("/assets/logo.png"), TestHttpResponse::text("image/png", png(Qt::blue)));
    server.route(QStringLiteral("/agent"), TestHttpResponse::html("<p>agent</p>"));
    // The page's script asks for its content a second after load.
    server.route(QStringLiteral("/late"), TestHttpResponse::html(
        "<p id=\"t\">EarlyText</p><script>setTimeout(function () {"
        " var x = new XMLHttpRequest(); x.open('GET', '/late-data');"
        " x.onload = function () { document.getElementById('t').textContent = x.responseText; };"
        " x.send(); }, 1000);</script>"));
    // The text the /late page's script puts into the page once its request completes.
    server.route(QStringLiteral("/late-data"), TestHttpResponse::text("text/plain", "LateContent"));
}

void tst_PlatenLoading::relativeFilesOfStandardInput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QColor>("colour");

    // logo.png in the current folder is red, the server's is blue.
    QTest::newRow("current folder by default") << QStringList() << QColor(Qt::red);
    // @SERVER@ becomes the server's address with its path removed, so the relative logo.png
    // resolves to /assets/logo.png on the server.
    QTest::newRow("--base-url") << QStringList {"--base-url", "@SERVER@/assets/"} << QColor(Qt::blue);
}

// The page comes on standard input ("-") and the command runs in a folder that holds a red
// logo.png. Without --base-url the relative image is found there; with it, the blue one comes from
// the server.
void tst_PlatenLoading::relativeFilesOfStandardInput()
{
    QFETCH(QStringList, options);
    QFETCH(QColor, colour);
    options.replaceInStrings(QStringLiteral("@SERVER@"), server.url().adjusted(QUrl::RemovePath).toString());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("logo.png")), png(Qt::red)));

    const QByteArray html = "<html><body style=\"margin:0\"><img src=\"logo.png\" width=\"40\" height=\"40\"></body></html>";
    // out.png is relative, so it lands in the folder passed as the current folder, where the test
    // reads it.
    const TestSupport::HostRun result = runPlaten(QStringList {"image", "-", "out.png", "--viewport", "100x100"} + options,
                                          html, 120000, folder.path());
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QImage image(folder.filePath(QStringLiteral("out.png")));
    QVERIFY(!image.isNull());
    // With body margin 0, the 40×40 image sits at the top left, so pixel (20, 20) is inside it.
    QCOMPARE(image.pixelColor(20, 20), colour);
}

void tst_PlatenLoading::userAgent()
{
    const QString output = dir.filePath(QStringLiteral("agent.pdf"));
    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/agent")), output,
                                           "--user-agent", "InvoiceBot/2.1 (+accounts)"});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // The server records each request, so the exact header the command sent can be compared.
    QCOMPARE(server.lastRequest(QStringLiteral("/agent")).header("User-Agent"), QByteArray("InvoiceBot/2.1 (+accounts)"));
}

void tst_PlatenLoading::waitNetworkIdle_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");

    QTest::newRow("printed at load") << QStringList() << "EarlyText";
    QTest::newRow("printed when the network is idle") << QStringList {"--wait-network-idle", "1500"} << "LateContent";
}

// --js-delay 0 prints as soon as the page has loaded, which gives EarlyText. The row with
// --wait-network-idle 1500 expects LateContent, fetched by the script one second after load.
void tst_PlatenLoading::waitNetworkIdle()
{
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    // The file name includes the data tag, so the two rows write separate PDFs.
    const QString output = dir.filePath(QStringLiteral("late-%1.pdf").arg(QTest::currentDataTag()));
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", server.urlString(QStringLiteral("/late")), output,
                                                       "--js-delay", "0"} + options);
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QString printed = firstPageText(output);
    QVERIFY2(printed.contains(text), qPrintable(printed));
}

// Sizes are in PDF points (1/72 in) after rounding. A5 (148 × 210 mm) is about 419.5 × 595.3 and
// rounds to 420 × 595; 4in × 6in is 288 × 432; letter is 612 × 792; 595 × 842 is the A4 size.
void tst_PlatenLoading::paperFromPage_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QSize>("points");

    QTest::newRow("A5") << QByteArray("@page { size: A5 }") << QSize(420, 595);
    QTest::newRow("A5 landscape") << QByteArray("@page { size: A5 landscape; margin: 1cm }") << QSize(595, 420);
    QTest::newRow("lengths") << QByteArray("@page { size: 4in 6in }") << QSize(288, 432);
    QTest::newRow("inside @media print") << QByteArray("@media print { @page { size: letter } }") << QSize(612, 792);
    QTest::newRow("no @page rule: the command's paper") << QByteArray("p { color: black }") << QSize(595, 842);
}

void tst_PlatenLoading::paperFromPage()
{
    QFETCH(QByteArray, style);
    QFETCH(QSize, points);
    // The tag's hash gives the file a plain number for a name, in place of the tag text with its
    // spaces, colons and @ signs.
    const QString page = dir.filePath(QStringLiteral("paper-%1.html").arg(qHash(QByteArray(QTest::currentDataTag()))));
    QVERIFY(TestSupport::writeFile(page, "<html><head><style>" + style + "</style></head><body><p>Sized</p></body></html>"));
    const QString output = dir.filePath(QStringLiteral("paper-%1.pdf").arg(qHash(QByteArray(QTest::currentDataTag()))));

    // --paper css takes the paper from the page's @page rule, falling back to the command's paper
    // when the page has none.
    const TestSupport::HostRun result = runPlaten({"pdf", page, output, "--paper", "css"});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> first(document->page(0));
    QVERIFY(first);
    // toSize() rounds each side to the nearest whole point, which is why A5 is compared as 420 ×
    // 595.
    QCOMPARE(first->pageSizeF().toSize(), points);
    QVERIFY(first->text(QRectF()).contains(QStringLiteral("Sized")));
}

QTEST_GUILESS_MAIN(tst_PlatenLoading)
#include "tst_platenloading.moc"
