/*
 * Prints HTML pages to PDF through WebExtensions::print and checks the annotation text that
 * annotationText builds from the printed frame against the PDF itself. The first test prints a
 * fixture page at several widths and margins and writes the text beside the PDF through
 * writeAnnotationFile and annotationPath. It then lets SideFileCheck::compareWithPdf report any
 * record that disagrees with the PDF. The second test picks one record per case and checks that
 * its page and vertical place match where the PDF's text puts the element's word, or that every
 * value is zero when the element is not printed. In both tests annotationText is called while the
 * printer still exists, and the PDF is read only after the printer is destroyed.
 */
#include "inspection/annotationfile.h"

#include "engine/webextensions.h"
#include "support/pdftestutil.h"
#include "support/sidefilecheck.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <poppler-qt5.h>

// Lets QMarginsF be used as a data column in the first test's rows.
Q_DECLARE_METATYPE(QMarginsF)

class tst_AnnotationPositions : public QObject {
    Q_OBJECT
private slots:
    void linesMatchThePrintedPdf_data();
    void linesMatchThePrintedPdf();
    void recordsTellWhereElementsWerePrinted_data();
    void recordsTellWhereElementsWerePrinted();
};

void tst_AnnotationPositions::linesMatchThePrintedPdf_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<QMarginsF>("marginsMm");

    QTest::newRow("page width") << 1100 << 0 << QMarginsF(10, 10, 10, 10);
    // The content is wider than the printable width and is scaled down in the print, so record
    // positions must follow the same scale.
    QTest::newRow("wide content, scaled down") << 2400 << 1500 << QMarginsF(10, 10, 10, 10);
    // Fractional margins that differ on each side make an offset taken from the wrong side show up
    // as a mismatch.
    QTest::newRow("uneven margins") << 900 << 0 << QMarginsF(25.3, 17.9, 5, 12);
}

void tst_AnnotationPositions::linesMatchThePrintedPdf()
{
    QFETCH(int, gap);
    QFETCH(int, extraWidth);
    QFETCH(QMarginsF, marginsMm);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdfPath = dir.filePath("report.pdf");
    QWebPage page;
    QVERIFY(PdfTestUtil::loadHtml(&page, SideFileCheck::fixturePage(gap, extraWidth)));
    std::unique_ptr<QPrinter> printer = PdfTestUtil::makePrinter(pdfPath, QPageSize(QPageSize::Letter), marginsMm);
    QVERIFY(WebExtensions::print(page.mainFrame(), printer.get(), 0));

    // Links and forms are switched on so that the side file holds both kinds of records for the
    // comparison to check.
    AnnotationSwitches switches;
    switches.produceLinks = true;
    switches.produceForms = true;
    const QByteArray text = annotationText(page.mainFrame(), printer.get(), switches);
    printer.reset(); // finishes the PDF
    // annotationPath must turn report.pdf into report.txt in the same directory, and the read-back
    // below proves both that path and that the bytes are written unchanged.
    QVERIFY(writeAnnotationFile(annotationPath(pdfPath), text));
    QFile sideFile(dir.filePath("report.txt"));
    QVERIFY(sideFile.open(QIODevice::ReadOnly));
    QCOMPARE(sideFile.readAll(), text);

    int pages = 0;
    const QString mismatch = SideFileCheck::compareWithPdf(text, pdfPath, &pages);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The fixture must span at least three pages so that records placed after more than one page
    // break are compared.
    QVERIFY(pages >= 3);
}

QTEST_MAIN(tst_AnnotationPositions)
#include "tst_annotationpositions.moc"

void tst_AnnotationPositions::recordsTellWhereElementsWerePrinted_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("record");  // the record's start, up to its page
    QTest::addColumn<int>("page");        // 1-based, 0: not printed
    QTest::addColumn<QString>("word");    // printed on that page at the record's place ("" for none)

    // Letter with 10 mm margins: 980 px of the 740 px wide layout a page. The heading's padding
    // begins on page 1, its text does not fit there and the break falls into the padding.
    QTest::newRow("heading pushed by a break")
        << "<div style='height:960px'></div><h2 style='margin:0;padding-top:40px'>Comparisons</h2>"
        << "Header,H2,,Comparisons," << 2 << "Comparisons";
    QTest::newRow("link pushed by a break")
        << "<div style='height:965px'></div><a style='display:inline-block;padding-top:30px' href='http://example.com/next'>Onward</a>"
        << "Hyperlink,http://example.com/next," << 2 << "Onward";
    QTest::newRow("hidden link")
        << "<p>Shown <a style='visibility:hidden' href='http://example.com/ghost'>Ghost</a></p>"
        << "Hyperlink,http://example.com/ghost," << 0 << "";
    QTest::newRow("link in a collapsed menu")
        << "<div style='height:0;overflow:hidden'><a href='http://example.com/menu'>Menu</a></div><p>Shown</p>"
        << "Hyperlink,http://example.com/menu," << 0 << "";
    QTest::newRow("link off the canvas")
        << "<div style='position:absolute;left:-600px;width:300px'><a href='http://example.com/off'>Off</a></div><p>Shown</p>"
        << "Hyperlink,http://example.com/off," << 0 << "";
}

void tst_AnnotationPositions::recordsTellWhereElementsWerePrinted()
{
    QFETCH(QString, body);
    QFETCH(QString, record);
    QFETCH(int, page);
    QFETCH(QString, word);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdfPath = dir.filePath("moved.pdf");
    QWebPage webPage;
    // The zero body margin keeps the layout's top at the page's top, which the pixel heights in
    // the rows rely on.
    QVERIFY(PdfTestUtil::loadHtml(&webPage, "<html><body style='margin:0'>" + body + "<p>End</p></body></html>"));
    std::unique_ptr<QPrinter> printer = PdfTestUtil::makePrinter(pdfPath);
    QVERIFY(WebExtensions::print(webPage.mainFrame(), printer.get(), 0));
    AnnotationSwitches switches;
    switches.produceLinks = true;
    const QString text = QString::fromUtf8(annotationText(webPage.mainFrame(), printer.get(), switches));
    printer.reset();

    QString line;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        if (l.startsWith(record))
            line = l;
    }
    QVERIFY2(!line.isEmpty(), qPrintable(text));
    // What follows the record's start is the page, then x and y, and link records add width and
    // height. For example, "...next,2,10,4,50,20" gives place [2,10,4,50,20], while a Header
    // record stops after y with three values.
    const QStringList place = line.mid(record.size()).split(QLatin1Char(','));
    QVERIFY(place.size() >= 3);
    QCOMPARE(place.at(0).toInt(), page);
    if (page == 0) {
        for (const QString& value : place)
            QCOMPARE(value, QStringLiteral("0"));
        return;
    }
    // The element's text is printed on that page, where the record puts the element.
    auto document = PdfTestUtil::openPdf(pdfPath);
    QVERIFY(document);
    const PdfTestUtil::Word printed = PdfTestUtil::findWord(PdfTestUtil::words(document.get()), word);
    // Word pages count from 0 and record pages from 1.
    QCOMPARE(printed.page + 1, page);
    const double y = place.at(2).toDouble();
    // The record's y may lie at most 1 unit below the word's top and less than 40 above it, which
    // leaves room for the padding above the text in the pushed rows.
    QVERIFY2(y <= printed.box.top() + 1 && printed.box.top() - y < 40, qPrintable(line));
    // Only five-value records, the links, carry a height, and their box must reach down to the
    // word's bottom, again within 1.
    if (place.size() == 5) {
        const double height = place.at(4).toDouble();
        QVERIFY2(y + height >= printed.box.bottom() - 1, qPrintable(line));
    }
}
