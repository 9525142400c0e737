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

Q_DECLARE_METATYPE(QMarginsF)

class AnnotationPositionsTest : public QObject {
    Q_OBJECT
private slots:
    void linesMatchThePrintedPdf_data();
    void linesMatchThePrintedPdf();
};

void AnnotationPositionsTest::linesMatchThePrintedPdf_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<QMarginsF>("marginsMm");

    QTest::newRow("page width") << 1100 << 0 << QMarginsF(10, 10, 10, 10);
    QTest::newRow("wide content, scaled down") << 2400 << 1500 << QMarginsF(10, 10, 10, 10);
    QTest::newRow("uneven margins") << 900 << 0 << QMarginsF(25.3, 17.9, 5, 12);
}

void AnnotationPositionsTest::linesMatchThePrintedPdf()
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

    AnnotationSwitches switches;
    switches.produceLinks = true;
    switches.produceForms = true;
    const QByteArray text = annotationText(page.mainFrame(), printer.get(), switches);
    printer.reset(); // finishes the PDF
    QVERIFY(writeAnnotationFile(annotationPath(pdfPath), text));
    QFile sideFile(dir.filePath("report.txt"));
    QVERIFY(sideFile.open(QIODevice::ReadOnly));
    QCOMPARE(sideFile.readAll(), text);

    int pages = 0;
    const QString mismatch = SideFileCheck::compareWithPdf(text, pdfPath, &pages);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(pages >= 3);
}

QTEST_MAIN(AnnotationPositionsTest)
#include "tst_annotationpositions.moc"
