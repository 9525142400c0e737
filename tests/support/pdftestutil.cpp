/*
 * Loads HTML into a web page, builds a PDF printer, and reads a PDF back through Poppler:
 * openPdf's document feeds words and pageText, and findWord searches the list that words returns.
 */
#include "support/pdftestutil.h"

#include <QPrinter>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>

#include <poppler-qt5.h>

namespace PdfTestUtil {

bool loadHtml(QWebPage* page, const QString& html, const QUrl& baseUrl, int timeoutMs)
{
    // The spy is attached before setHtml, so a loadFinished emitted during the call is still
    // caught; only then is waiting skipped.
    QSignalSpy finished(page, &QWebPage::loadFinished);
    page->mainFrame()->setHtml(html, baseUrl);
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return false;
    return finished.constFirst().value(0).toBool();
}

std::unique_ptr<QPrinter> makePrinter(const QString& outputPath, const QPageSize& paper, const QMarginsF& marginsMm,
                                      int dpi)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // A dpi of 0 or below keeps the resolution that the HighResolution mode chose.
    if (dpi > 0)
        printer->setResolution(dpi);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(outputPath);
    printer->setPageSize(paper);
    printer->setPageMargins(marginsMm, QPageLayout::Millimeter);
    printer->setPageOrientation(QPageLayout::Portrait);
    return printer;
}

std::unique_ptr<Poppler::Document> openPdf(const QString& path)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    // A locked document is dropped as well, so callers get null both for a file Poppler cannot
    // load and for a locked one.
    if (document && document->isLocked())
        document.reset();
    return document;
}

QVector<Word> words(Poppler::Document* document)
{
    QVector<Word> result;
    if (!document)
        return result;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page)
            continue;
        const QList<Poppler::TextBox*> boxes = page->textList();
        for (Poppler::TextBox* box : boxes) {
            result.append(Word{i, box->text(), box->boundingBox()});
            // textList hands over boxes the caller owns, so each is deleted once its text and box
            // are copied.
            delete box;
        }
    }
    return result;
}

Word findWord(const QVector<Word>& words, const QString& text)
{
    for (const Word& word : words) {
        if (word.text == text)
            return word;
    }
    Word none;
    none.page = -1;
    return none;
}

QString pageText(Poppler::Document* document, int page)
{
    std::unique_ptr<Poppler::Page> p(document ? document->page(page) : nullptr);
    if (!p)
        return QString();
    QStringList texts;
    const QList<Poppler::TextBox*> boxes = p->textList();
    for (Poppler::TextBox* box : boxes) {
        texts << box->text();
        delete box;
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace PdfTestUtil
