#include "converter/converter_p.h"

#include "converter/pdfdocumentpass.h"
#include "converter/pdfimagepass.h"
#include "converter/pdfrewrite.h"
#include "converter/pdftextpass.h"
#include "engine/fontcoverage.h"
#include "engine/frameprintstate.h"
#include "engine/pagerule.h"
#include "engine/pageprinter.h"
#include "engine/replyrecorder.h"
#include "engine/webextensions.h"
#include "inspection/annotationfile.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <cmath>
#include <memory>

namespace {

const QString unableToWrite = QStringLiteral("Unable to write to destination");

// PDF readers accept pages from 3 to 14,400 units (1/72 inch) on a side; paper outside that range
// (and NaN, infinite, zero or negative sizes) cannot make a usable document, and a huge page can
// exhaust memory in the painting layer. Such paper fails the conversion like a printer that cannot
// write, rather than being replaced by a size nobody asked for.
const double minimumPagePoints = 3.0;
const double maximumPagePoints = 14400.0;

// Points per unit of QPrinter::Unit (millimetre, point, inch, pica, didot, cicero); device pixels
// depend on the printer's resolution.
double pointsPerUnit(int unit, int resolution)
{
    switch (unit) {
    case QPrinter::Millimeter: return 72.0 / 25.4;
    case QPrinter::Point: return 1.0;
    case QPrinter::Inch: return 72.0;
    case QPrinter::Pica: return 12.0;
    case QPrinter::Didot: return 1.065826771;
    case QPrinter::Cicero: return 12.789921252;
    case QPrinter::DevicePixel: return resolution > 0 ? 72.0 / resolution : 0.0;
    default: return 0.0;
    }
}

bool usablePaper(double width, double height, int unit, int resolution)
{
    const double factor = pointsPerUnit(unit, resolution);
    const double widthPoints = width * factor;
    const double heightPoints = height * factor;
    // Written so that NaN fails every comparison and is refused.
    return factor > 0.0 && widthPoints >= minimumPagePoints && widthPoints <= maximumPagePoints
        && heightPoints >= minimumPagePoints && heightPoints <= maximumPagePoints;
}

QPageSize customPageSize(double width, double height, int unit, int resolution)
{
    if (unit == QPrinter::DevicePixel) {
        const double factor = pointsPerUnit(unit, resolution);
        return QPageSize(QSizeF(width * factor, height * factor), QPageSize::Point, QString(),
                         QPageSize::ExactMatch);
    }
    // The other printer units have the same values as the page size units.
    return QPageSize(QSizeF(width, height), QPageSize::Unit(unit), QString(), QPageSize::ExactMatch);
}

}

void ConverterPrivate::pdfPagesLoaded()
{
    // The start has refused a conversion without page objects, so the first one is there.
    if (pdfSettings.paperFromPage)
        PageRule::apply(objects.front().page->mainFrame(), &pdfSettings);
    if (!setUpPrinter()) {
        forwardError(unableToWrite);
        fail();
        return;
    }
    printer->setCollateCopies(pdfSettings.collate);
    printDocument();
}

bool ConverterPrivate::configurePaper(QPrinter* target) const
{
    const PageFormat& paper = pdfSettings.paper;
    const bool customPaper = paper.height.value != -1.0 && paper.width.value != -1.0;

    // A resolution of zero or below would divide by zero in the paint device's metrics.
    if (pdfSettings.dpi != -1 && pdfSettings.dpi > 0)
        target->setResolution(pdfSettings.dpi);
    target->setOutputFormat(QPrinter::PdfFormat);

    if (customPaper && !usablePaper(paper.width.value, paper.height.value, paper.height.unit,
                                    target->resolution()))
        return false;

    if (customPaper) {
        target->setPageSize(customPageSize(paper.width.value, paper.height.value, paper.height.unit,
                                           target->resolution()));
    } else if (paper.pageSize >= 0 && paper.pageSize <= QPageSize::LastPageSize) {
        // Custom (30) names no size: the printer keeps its default paper.
        target->setPageSize(QPageSize(QPageSize::PageSizeId(paper.pageSize)));
    }
    const PageMargins& margins = pdfSettings.margins;
    target->setPageMargins(QMarginsF(margins.left.value, margins.top.value, margins.right.value,
                                     margins.bottom.value),
                           QPageLayout::Millimeter);
    target->setPageOrientation(QPageLayout::Orientation(pdfSettings.orientation));
    target->setColorMode(QPrinter::ColorMode(pdfSettings.colorMode));

    // Nothing can be painted on a page without a printable area.
    return target->isValid() && !target->pageLayout().paintRectPoints().isEmpty();
}

QSize ConverterPrivate::loadViewport() const
{
    const QSize given(viewportWidth, viewportHeight);
    // A page loaded at another size than the print's is laid out while it loads and again at print:
    // loaded at the print width and a page's height, it is laid out once.
    QPrinter probe{QPrinter::PrinterMode(pdfSettings.resolution)};
    if (!configurePaper(&probe))
        return given;
    QSize print = PagePrinter::printViewport(&probe, viewportWidth);
    if (print.isEmpty())
        return given;
    // A height asked for is what the page's scripts see while it loads.
    if (viewportHeight > 0)
        print.setHeight(viewportHeight);
    return print;
}

bool ConverterPrivate::setUpPrinter()
{
    printer = new QPrinter(QPrinter::PrinterMode(pdfSettings.resolution));
    if (!configurePaper(printer))
        return false;

    // The printer writes by name and reports no error of its own: the target gives it a staged file
    // (beside the output, or private in the temporary folder for standard output, memory and a device)
    // and checks that a whole document came out before the output is replaced.
    pdfTarget.reset(new OutputTarget(LocalPath::encode(pdfSettings.outputPath)));
    pdfTarget->addStep(&OutputTarget::checkPdf);
    if (!pdfTarget->open(OutputTarget::ByName)) {
        forwardWarning(pdfTarget->errorString());
        return false;
    }
    printer->setOutputFileName(pdfTarget->stagedFileName());
    return true;
}

void ConverterPrivate::printDocument()
{
    currentPhase = 1;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();

    // The print lays the page out afresh at its own width, whatever viewport loading left behind.
    QWebFrame* mainFrame = objects.front().page->mainFrame();
    warnAboutMissingCharacters(mainFrame);
    // The side file lies beside a file of the host's. Standard output and memory have no folder, and
    // a device's folder is not the host's (think of /dev): there it lies beside the temporary document
    // and goes with it.
    const bool toFile = !pdfTarget->isStandardOutput() && !pdfTarget->isMemory() && !pdfTarget->isInPlace();
    const QByteArray sidePath = annotationPath(toFile ? pdfSettings.outputPath : LocalPath::decode(pdfTarget->stagedPath()));
    // Private from the start, like the document it describes.
    if (!toFile && !tempSideFile.createPrivateAt(LocalPath::decode(sidePath))) {
        pdfTarget->discard();
        forwardError(unableToWrite);
        fail();
        return;
    }
    WebExtensions::setFrameOutputPath(mainFrame, LocalPath::decode(sidePath));

    if (!elementId.isEmpty()) {
        // An id that matches nothing prints the whole page.
        const QWebElement element = elementById(mainFrame, QString::fromUtf8(elementId));
        if (!element.isNull())
            WebExtensions::setElementToRender(mainFrame, element);
        else
            forwardWarning(QStringLiteral("No element with id \"%1\": printing the whole page").arg(QString::fromUtf8(elementId)));
    }

    // The command's document pass: templates and form fields before the print, the PDF's own
    // navigation on the staged file after it, before it is renamed into place.
    std::unique_ptr<PdfDocumentPass> documentPass;
    QString documentFailure;
    if (pdfSettings.document.enabled) {
        documentPass.reset(new PdfDocumentPass(pdfSettings.document));
        if (!documentPass->prepare(mainFrame, &documentFailure)) {
            pdfTarget->discard();
            forwardError(documentFailure);
            fail();
            return;
        }
    }

    // The page's JPEG files go back into the PDF after the print; every other picture is printed
    // losslessly.
    const std::shared_ptr<PdfImagePass> images = recordedJpegs();
    FramePrintState::of(mainFrame)->jpegSizes = images ? images->sizes() : QList<QSize>();
    if (!WebExtensions::print(mainFrame, printer, viewportWidth)) {
        pdfTarget->discard();
        forwardError(unableToWrite);
        fail();
        return;
    }
    correctTextLayer(mainFrame);
    if (documentPass
        && !documentPass->finish(mainFrame, printer, pdfTarget->stagedFileName(), &documentFailure)) {
        pdfTarget->discard();
        forwardError(documentFailure);
        fail();
        return;
    }
    addAfterPrintPasses(images);
    // A file is in place before its side file is written, as a host may wait for the side file.
    if (toFile && !commitPdf())
        return;
    writeAnnotations(mainFrame, sidePath);

    loadProgress(-1);

    if (!toFile && !commitPdf())
        return;
    // What went to standard output or into memory is no longer needed on disk.
    removeTemporaryOutput();

    clearPageResources();
    currentPhase = 2;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();
    succeed();
}

std::shared_ptr<PdfImagePass> ConverterPrivate::recordedJpegs() const
{
    QList<QByteArray> jpegs;
    for (const PageObject& object : objects) {
        const ReplyRecorder* recorder = object.page ? ReplyRecorder::of(object.page->networkAccessManager()) : nullptr;
        if (!recorder)
            continue;
        for (const ReplyRecorder::Resource& resource : recorder->resources())
            jpegs.append(resource.data);
    }
    return jpegs.isEmpty() ? nullptr : std::make_shared<PdfImagePass>(jpegs);
}

void ConverterPrivate::correctTextLayer(const QWebFrame* mainFrame)
{
    const FramePrintState* state = FramePrintState::find(mainFrame);
    if (!state || state->printedFonts.isEmpty())
        return;
    // Before any other pass writes the file again: the fonts are known by the numbers the printer gave
    // them. When the map cannot be changed, the text stays as printed.
    QString ignored;
    PdfRewrite::edit(pdfTarget->stagedPath(), [state](QPDF& pdf) {
        return PdfTextPass::apply(pdf, state->printedFonts);
    }, &ignored);
}

void ConverterPrivate::addAfterPrintPasses(const std::shared_ptr<PdfImagePass>& images)
{
    if (!images)
        return;
    // The pass only makes the file smaller and truer: when it cannot, the printed PDF goes out as it is.
    pdfTarget->addStep([images](const QByteArray& stagedPath, QString*) {
        QString ignored;
        PdfRewrite::edit(stagedPath, [&](QPDF& pdf) { return images->apply(pdf); }, &ignored);
        return true;
    });
}

void ConverterPrivate::warnAboutMissingCharacters(QWebFrame* mainFrame)
{
    int total = 0;
    const QString missing = FontCoverage::missingIn(mainFrame, 12, &total);
    if (total > 0)
        forwardWarning(QStringLiteral("No installed font has %1 characters of the page, which are left out: %2")
                           .arg(total)
                           .arg(missing));
}

bool ConverterPrivate::commitPdf()
{
    if (!pdfTarget->commit()) {
        forwardWarning(pdfTarget->errorString());
        if (pdfTarget->error() == OutputTarget::WriteError && pdfTarget->isStandardOutput())
            forwardError(QStringLiteral("Count not write to stdout"));
        else if (pdfTarget->isMemory())
            forwardError(QStringLiteral("Reading output failed"));
        else
            forwardError(unableToWrite);
        fail();
        return false;
    }
    if (pdfTarget->isMemory())
        outputData = pdfTarget->data();
    return true;
}

void ConverterPrivate::writeAnnotations(QWebFrame* mainFrame, const QByteArray& sidePath)
{
    AnnotationSwitches switches;
    switches.produceLinks = produceLinks;
    switches.produceHeadings = produceHeadings;
    switches.produceHeadingsAlt = produceHeadingsAlt;
    switches.produceForms = produceForms;
    if (const PageObject* object = PageObject::pageObjectMap.value(mainFrame->page())) {
        switches.keepInternalLinks = object->settings.keepInternalLinks;
        switches.keepExternalLinks = object->settings.keepExternalLinks;
    }
    // A side file that cannot be written leaves the PDF as it is: it is the host's bonus, not the
    // document.
    annotationText += ::annotationText(mainFrame, printer, switches);
    QString why;
    if (!::writeAnnotationFile(sidePath, annotationText, &why))
        forwardWarning(why);
}
