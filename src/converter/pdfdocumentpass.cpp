/*
 * Wraps one PDF print. prepare() builds a HeaderFooterPainter from the header and footer HTML,
 * gives it spacing in points and the title, URL and date, and attaches it to the main frame.
 * finish() detaches it, shows the fillable controls again, collects a document map and rewrites
 * the printed file through writePdfDocument. The decorated pointer records the attached frame, so
 * the destructor can detach it when finish() was never reached.
 */
#include "converter/pdfdocumentpass.h"

#include "converter/pdfdocumentwriter.h"
#include "engine/headerfooterpainter.h"
#include "engine/webextensions.h"
#include "inspection/documentmap.h"

#include <QDate>
#include <QWebFrame>

namespace {
// 72 points per inch over 25.4 millimetres per inch, so a 5 mm spacing becomes about 14.17 points.
const double pointsPerMillimetre = 72.0 / 25.4;
}

PdfDocumentPass::PdfDocumentPass(const PdfDocumentSettings& documentSettings)
    : settings(documentSettings)
{
}

PdfDocumentPass::~PdfDocumentPass()
{
    // A print that failed ends the pass without finish(): the frame must not keep our templates.
    if (decorated)
        WebExtensions::setPageDecoration(decorated, nullptr);
}

bool PdfDocumentPass::prepare(QWebFrame* mainFrame, QString* why)
{
    if (!settings.headerHtml.isEmpty() || !settings.footerHtml.isEmpty()) {
        margins.reset(new HeaderFooterPainter);
        if ((!settings.headerHtml.isEmpty() && !margins->loadHeader(settings.headerHtml, why))
            || (!settings.footerHtml.isEmpty() && !margins->loadFooter(settings.footerHtml, why))) {
            // The half-loaded painter is dropped before any frame is decorated, so the destructor
            // has nothing to take back.
            margins.reset();
            return false;
        }
        margins->setSpacing(settings.headerSpacing * pointsPerMillimetre, settings.footerSpacing * pointsPerMillimetre);
        // An empty title setting falls back to the page's own title.
        const QString title = settings.title.isEmpty() ? mainFrame->title() : settings.title;
        margins->setDocumentFields(title, mainFrame->url().toString(), QDate::currentDate().toString(Qt::ISODate));
        WebExtensions::setPageDecoration(mainFrame, margins.get());
        decorated = mainFrame;
    }
    if (settings.fillableForms)
        markFillableControls(mainFrame);
    return true;
}

bool PdfDocumentPass::finish(QWebFrame* mainFrame, QPrinter* printer, const QString& path, QString* why)
{
    // The templates served this print only.
    WebExtensions::setPageDecoration(mainFrame, nullptr);
    // Cleared so that the destructor does not detach the templates a second time.
    decorated = nullptr;
    if (settings.fillableForms)
        showFillableControls(mainFrame);
    DocumentMapSwitches switches;
    switches.links = settings.links;
    switches.headings = settings.outline;
    switches.fields = settings.fillableForms;
    const DocumentMap map = collectDocumentMap(mainFrame, printer, switches);
    return writePdfDocument(path, map, settings, why);
}
