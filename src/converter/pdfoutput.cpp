#include "converter/converter_p.h"

#include "engine/pageprinter.h"
#include "engine/webextensions.h"
#include "inspection/annotationfile.h"

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <cmath>
#include <cstdio>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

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

    const QString& outputPath = pdfSettings.outputPath;
    if (outputPath == QLatin1String("-") || outputPath.isEmpty()) {
        // The document and its side file wait in the shared temporary folder until they are handed
        // over; made private here, they keep those permissions when they are written.
        outputFileName = tempOut.create(QStringLiteral(".pdf"));
        if (!tempOut.makePrivateFile()
            || !tempSideFile.createPrivateAt(QFile::decodeName(annotationPath(outputFileName))))
            return false;
        printer->setOutputFileName(outputFileName);
    } else {
        outputFileName = outputPath;
        // The printer writes beside the target; the target is replaced only by a complete document.
        if (!stagedOut.begin(outputFileName))
            return false;
        printer->setOutputFileName(stagedOut.path());
    }
    return true;
}

void ConverterPrivate::printDocument()
{
    currentPhase = 1;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();

    // The print lays the page out afresh at its own width, whatever viewport loading left behind.
    QWebFrame* mainFrame = objects.front().page->mainFrame();
    const QByteArray sidePath = annotationPath(outputFileName);
    WebExtensions::setFrameOutputPath(mainFrame, QFile::decodeName(sidePath));

    if (!elementId.isEmpty()) {
        // An id that matches nothing prints the whole page.
        const QWebElement element = elementById(mainFrame, QString::fromUtf8(elementId));
        if (!element.isNull())
            WebExtensions::setElementToRender(mainFrame, element);
    }

    if (!WebExtensions::print(mainFrame, printer, viewportWidth)
        || (!stagedOut.path().isEmpty() && !stagedOut.commit())) {
        stagedOut.discard();
        forwardError(unableToWrite);
        fail();
        return;
    }

    writeAnnotations(mainFrame, sidePath);

    loadProgress(-1);

    if (!deliverPdf()) {
        fail();
        return;
    }
    // What went to standard output or into memory is no longer needed on disk.
    removeTemporaryOutput();

    clearPageResources();
    currentPhase = 2;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();
    succeed();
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
    ::writeAnnotationFile(sidePath, annotationText);
}

bool ConverterPrivate::deliverPdf()
{
    const QString& outputPath = pdfSettings.outputPath;
    if (outputPath == QLatin1String("-") && outputFileName != QLatin1String("/dev/stdout")) {
#ifdef Q_OS_WIN
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        QFile source(outputFileName);
        QFile destination;
        const bool copied = source.open(QIODevice::ReadOnly)
            && destination.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
            && MultiPageLoader::copyFile(source, destination);
        // A short write shows only when the stream is flushed.
        if (!copied || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            forwardError(QStringLiteral("Count not write to stdout"));
            return false;
        }
    } else if (outputPath.isEmpty()) {
        QFile source(outputFileName);
        if (!source.open(QIODevice::ReadOnly)) {
            forwardError(QStringLiteral("Reading output failed"));
            return false;
        }
        outputData = source.readAll();
    }
    return true;
}
