#include "inspection/annotationfile.h"

#include "engine/webextensions.h"
#include "support/pdftestutil.h"

#include <QFile>
#include <QPrinter>
#include <QSet>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

#include <poppler-qt5.h>

Q_DECLARE_METATYPE(QMarginsF)

namespace {

// Every element carries one word of its own, so that Poppler can tell where it was printed. Tall
// gaps push the items onto several pages.
QString fixturePage(int gap, int extraWidth)
{
    const QString spacer = QStringLiteral("<div style='height:%1px'></div>").arg(gap);
    QString body = QStringLiteral("<div style='width:%1px; height:4px'></div>").arg(extraWidth);
    body += "<h1 id=start>Overview</h1><p>Go to <a href='#later'>alphalink</a> or "
            "<a href='http://example.com/b'>betalink</a> here</p>"
            "<input name=first value=fieldone style='border:0; padding:0; font-size:16px'>";
    body += spacer;
    body += "<h2 name=later>Details</h2><p style='margin-left:120px'><a href='other.html#x'>gammalink</a></p>"
            "<textarea name=notes style='border:0; padding:0; font-size:16px'>areatwo</textarea>"
            "<h3>Closing</h3><select name=choice style='border:0; padding:0; font-size:16px'>"
            "<option>optone</option><option selected=selected>opttwo</option></select>";
    body += spacer;
    body += "<p><a href='http://example.com/d'>deltalink</a></p><h2 id=end>Summary</h2>"
            "<input name=last value=fieldthree style='border:0; padding:0; font-size:16px; margin-left:60px'>";
    return "<html><body style='font-family:sans-serif; font-size:16px'>" + body + "</body></html>";
}

struct Expectation {
    QByteArray line;
    QString word;
    int page = 0;
    int x = 0;
    int y = 0;
    int width = -1; // heading lines have no size
    int height = -1;
    bool inset = false; // the text is drawn inside the box, not at its edge
};

// The word each line's element shows, and the line's page and place: link lines hold the address,
// heading lines the text, form lines the value (or the select's name), each followed by the page and x, y.
bool readLine(const QByteArray& line, Expectation* out)
{
    static const QHash<QByteArray, QString> linkWords{
        {"#later", "alphalink"}, {"http://example.com/b", "betalink"},
        {"other.html#x", "gammalink"}, {"http://example.com/d", "deltalink"}};
    static const QHash<QByteArray, QString> selectWords{{"choice", "opttwo"}};
    const QList<QByteArray> fields = line.split(',');
    int pageField = -1;
    if ((fields.first() == "Internallink" || fields.first() == "Hyperlink") && fields.size() == 7) {
        out->word = linkWords.value(fields.at(1));
        pageField = 2;
    } else if (fields.first() == "Header" && fields.size() == 7) {
        out->word = QString::fromUtf8(fields.at(3));
        pageField = 4;
    } else if (fields.first() == "forms" && fields.size() == 11) {
        // Every option line of a select is placed on the select, which shows its selected option.
        out->inset = fields.at(5) == "select";
        out->word = out->inset ? selectWords.value(fields.at(1)) : QString::fromUtf8(fields.at(2));
        pageField = 6;
    } else {
        return false;
    }
    out->line = line;
    out->page = fields.at(pageField).toInt();
    out->x = fields.at(pageField + 1).toInt();
    out->y = fields.at(pageField + 2).toInt();
    if (fields.size() > pageField + 4) {
        out->width = fields.at(pageField + 3).toInt();
        out->height = fields.at(pageField + 4).toInt();
    }
    return !out->word.isEmpty();
}

}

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
    QVERIFY(PdfTestUtil::loadHtml(&page, fixturePage(gap, extraWidth)));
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

    const auto document = PdfTestUtil::openPdf(pdfPath);
    QVERIFY(document);
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());

    QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // the text ends with a line break
    QCOMPARE(lines.count("formbegin"), 1);
    QCOMPARE(lines.count("formend"), 1);
    lines.removeAll("formbegin");
    lines.removeAll("formend");
    // Four links, four headings, three fields and the two options of the select.
    QCOMPARE(lines.size(), 4 + 4 + 5);

    QSet<int> pages;
    for (const QByteArray& line : lines) {
        Expectation expected;
        QVERIFY2(readLine(line, &expected), line.constData());
        const PdfTestUtil::Word word = PdfTestUtil::findWord(words, expected.word);
        QVERIFY2(word.page >= 0, qPrintable("not in the PDF: " + expected.word));
        const QByteArray where = line + " / Poppler: page " + QByteArray::number(word.page + 1) + " at "
            + QByteArray::number(word.box.left()) + "," + QByteArray::number(word.box.top());
        QVERIFY2(expected.page == word.page + 1, where.constData());
        if (expected.inset) {
            // A select draws its text inside its box, past the style's frame: the box must hold it.
            const QRectF box(expected.x, expected.y, expected.width + 1, expected.height + 1);
            QVERIFY2(box.contains(word.box), where.constData());
        } else {
            QVERIFY2(qAbs(expected.x - word.box.left()) <= 3, where.constData());
            QVERIFY2(qAbs(expected.y - word.box.top()) <= 3, where.constData());
        }
        pages.insert(expected.page);
    }
    QVERIFY(pages.size() >= 3);
}

QTEST_MAIN(AnnotationPositionsTest)
#include "tst_annotationpositions.moc"
