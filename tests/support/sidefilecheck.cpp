/*
 * Builds a fixture page whose links, headings and form fields each show one distinct word, and
 * checks a side file's lines against where Poppler places those words in the printed PDF.
 * compareWithPdf validates the file's shape, turns each line into an expectation with readLine and
 * compares it with the first matching word from PdfTestUtil; since each item's word appears once
 * in the fixture, that match is the item's text.
 */
#include "support/sidefilecheck.h"

#include "support/pdftestutil.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>

#include <poppler-qt5.h>

namespace SideFileCheck {

namespace {

// width and height stay -1 when the line carries no size; only inset expectations use them.
struct Expectation {
    QString word;
    int page = 0;
    int x = 0;
    int y = 0;
    int width = -1; // heading lines have no size
    int height = -1;
    bool inset = false; // the text is drawn inside the box, not at its edge
};

// The word each line's element shows, and the line's page and place: link lines hold the address,
// heading lines the text, form lines the value (or the select's name), each followed by page, x, y.
bool readLine(const QByteArray& line, Expectation* out)
{
    static const QHash<QByteArray, QString> linkWords {
        {"#later", "alphalink"}, {"http://example.com/b", "betalink"},
        {"other.html#x", "gammalink"}, {"http://example.com/d", "deltalink"}};
    static const QHash<QByteArray, QString> selectWords {{"choice", "opttwo"}};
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
    out->page = fields.at(pageField).toInt();
    out->x = fields.at(pageField + 1).toInt();
    out->y = fields.at(pageField + 2).toInt();
    // Example: a link line has 7 fields with page at 2, so width and height come from fields 5 and
    // 6; a heading line, page at 4, would need more than 8 fields and keeps -1.
    if (fields.size() > pageField + 4) {
        out->width = fields.at(pageField + 3).toInt();
        out->height = fields.at(pageField + 4).toInt();
    }
    return !out->word.isEmpty();
}

}

QString fixturePage(int gap, int extraWidth)
{
    // The spacers of gap pixels split the items into three groups, which a large enough gap pushes
    // onto separate pages; the first div's width widens the content by extraWidth.
    const QString spacer = QStringLiteral("<div style='height:%1px'></div>").arg(gap);
    QString body = QStringLiteral("<div style='width:%1px; height:4px'></div>").arg(extraWidth);
    // Form fields drop border and padding so their text starts at the box's corner, which the
    // 3-point check on x and y compares against.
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

QString compareWithPdf(const QByteArray& text, const QString& pdfPath, int* pagesSeen)
{
    const auto document = PdfTestUtil::openPdf(pdfPath);
    if (!document)
        return QStringLiteral("the PDF does not open");
    const QVector<PdfTestUtil::Word> words = PdfTestUtil::words(document.get());

    QList<QByteArray> lines = text.split('\n');
    // Splitting on '\n' leaves an empty last piece only when the text ends with a line break.
    if (lines.takeLast() != QByteArray())
        return QStringLiteral("the text does not end with a line break");
    if (lines.count("formbegin") != 1 || lines.count("formend") != 1)
        return QStringLiteral("not one form section");
    lines.removeAll("formbegin");
    lines.removeAll("formend");
    // With the two markers gone, 4 link, 4 heading and 5 form lines remain for the fixture, since
    // both select options have a line of their own.
    if (lines.size() != fixtureLineCount)
        return QStringLiteral("%1 item lines instead of %2").arg(lines.size()).arg(fixtureLineCount);

    QSet<int> pages;
    for (const QByteArray& line : lines) {
        Expectation expected;
        if (!readLine(line, &expected))
            return QStringLiteral("unexpected line: ") + QString::fromUtf8(line);
        const PdfTestUtil::Word word = PdfTestUtil::findWord(words, expected.word);
        if (word.page < 0)
            return QStringLiteral("not in the PDF: ") + expected.word;
        const QString where = QString::fromUtf8(line) + QStringLiteral(" / Poppler: page %1 at %2,%3")
                                  .arg(word.page + 1).arg(word.box.left()).arg(word.box.top());
        // Side-file pages count from 1, Poppler's from 0.
        if (expected.page != word.page + 1)
            return where;
        if (expected.inset) {
            // A select draws its text inside its box, past the style's frame: the box must hold it.
            const QRectF box(expected.x, expected.y, expected.width + 1, expected.height + 1);
            // The box is one unit wider and taller than the line's size, so a word ending exactly
            // at that right or bottom edge still counts as held.
            if (!box.contains(word.box))
                return where;
        } else if (qAbs(expected.x - word.box.left()) > 3 || qAbs(expected.y - word.box.top()) > 3) {
            // Reached when x or y is off by more than 3: an expected x of 72 passes for a Poppler
            // left of 74.5 and fails here for 75.5.
            return where;
        }
        pages.insert(expected.page);
    }
    if (pagesSeen)
        *pagesSeen = pages.size();
    return QString();
}

}
