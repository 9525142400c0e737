#include "conversionrun.h"

#include "conversionwatchdog.h"
#include "pathchecks.h"
#include "progressdisplay.h"

#include "converter/converter.h"
#include "entry/entryframe.h"
#include "entry/outcomereport.h"


#include <cstdio>
#include <unistd.h>

namespace {

int refuse(const QString& why)
{
    std::fprintf(stderr, "platen: %s\n", why.toLocal8Bit().constData());
    return 1;
}

// Runs the conversion with its messages and progress on standard error and gives the exit code.
int runShowingProgress(Converter& converter, ProgressDisplay& display)
{
    display.watch(converter);
    const bool ok = converter.convert();
    display.clear();
    return reportOutcome(ok, converter.httpErrorCode(), stderr);
}

}

ConversionRun::ConversionRun(const ConversionRequest& conversion)
    : request(conversion)
{
}

int ConversionRun::run()
{
    QString why;
    if (!PathChecks::checkInput(request.input, &why) || !PathChecks::checkOutput(request.output, &why))
        return refuse(why);
    if (!request.cookieFile.cookieFilePath.isEmpty() && !PathChecks::checkOutput(request.cookieFile.cookieFilePath, &why))
        return refuse(QStringLiteral("--cookie-file: ") + why);

    // Started before anything loads: a stall can come as early as the application's set-up.
    ConversionWatchdog watchdog(request.timeout);
    // The application object, our style and the engine's caches live exactly as long as this frame.
    EntryFrame frame(nullptr);
    if (request.kind == OutputKind::Image && !PathChecks::checkImageFormat(request, &why))
        return refuse(why);
    switch (request.kind) {
    case OutputKind::Pdf: return runPdf();
    case OutputKind::Svg:
    case OutputKind::Image: return runRendered();
    case OutputKind::Mhtml: return runMhtml();
    }
    return 1;
}

int ConversionRun::runPdf()
{
    PdfSettings pdf = request.pdf;
    pdf.outputPath = request.output;
    pdf.outputFormat = QStringLiteral("pdf");
    pdf.cookieFile = request.cookieFile;

    PageObjectSettings page;
    page.page = request.input;
    page.load = request.load;
    page.web = request.web;
    page.keepInternalLinks = request.keepInternalLinks;
    page.keepExternalLinks = request.keepExternalLinks;
    page.repeatHeader = request.repeatHeader;
    page.repeatFooter = request.repeatFooter;

    const QByteArray elementId = request.elementId.toUtf8();
    ProgressDisplay display(request.kind, request.quiet, isatty(fileno(stderr)));
    Converter converter(pdf, request.produceLinks, request.viewportWidth, request.viewportHeight,
                        request.produceHeadings, false, request.produceForms, elementId.constData());
    converter.addPageObject(page, nullptr);
    return runShowingProgress(converter, display);
}

int ConversionRun::runRendered()
{
    ImageSettings image;
    image.crop = request.crop;
    image.cookieFile = request.cookieFile;
    image.load = request.load;
    image.web = request.web;
    image.transparent = request.transparent;
    image.page = request.input;
    image.outputPath = request.output;
    image.outputFormat = request.kind == OutputKind::Svg ? QStringLiteral("svg") : PathChecks::imageFormat(request);
    image.screenWidth = request.viewportWidth;
    image.screenHeight = request.viewportHeight;
    image.quality = request.quality;
    image.elementId = request.elementId;

    ProgressDisplay display(request.kind, request.quiet, isatty(fileno(stderr)));
    Converter converter(image, nullptr);
    return runShowingProgress(converter, display);
}

int ConversionRun::runMhtml()
{
    MhtmlSettings mhtml;
    mhtml.cookieFile = request.cookieFile;
    mhtml.load = request.load;
    mhtml.web = request.web;
    mhtml.page = request.input;
    // "-" is written to standard output by the converter itself.
    mhtml.outputPath = request.output;
    mhtml.viewportWidth = request.viewportWidth;
    mhtml.viewportHeight = request.viewportHeight;
    mhtml.outputFormat = QStringLiteral("mhtml");

    ProgressDisplay display(request.kind, request.quiet, isatty(fileno(stderr)));
    Converter converter(mhtml, mhtml.viewportWidth, mhtml.viewportHeight);
    return runShowingProgress(converter, display);
}
