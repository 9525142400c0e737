#pragma once

#include <QMarginsF>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVector>

#include <memory>

class QPrinter;
class QWebPage;
namespace Poppler {
class Document;
}

// "Print this HTML to a PDF and open it with Poppler", for the tests of every folder.
namespace PdfTestUtil {

// Puts html into the page's main frame and waits for its loadFinished (which may come before setHtml
// returns). False when loading failed or did not end within timeoutMs.
bool loadHtml(QWebPage* page, const QString& html, const QUrl& baseUrl = QUrl(), int timeoutMs = 30000);

// A printer set up the way the converter sets it up: PDF format, the output file, paper, margins in
// millimetres, portrait, and a resolution in dpi (0: QPrinter::HighResolution's own).
std::unique_ptr<QPrinter> makePrinter(const QString& outputPath,
                                      const QPageSize& paper = QPageSize(QPageSize::Letter),
                                      const QMarginsF& marginsMm = QMarginsF(10, 10, 10, 10), int dpi = 96);

std::unique_ptr<Poppler::Document> openPdf(const QString& path);

// One word of extracted text, its 0-based page and its box in points from the page's top-left, y down.
struct Word {
    int page = 0;
    QString text;
    QRectF box;
};
QVector<Word> words(Poppler::Document* document);
// The first word whose text equals text, or a word with page -1.
Word findWord(const QVector<Word>& words, const QString& text);
// All words of a page joined by spaces, in Poppler's reading order.
QString pageText(Poppler::Document* document, int page);

} // namespace PdfTestUtil
