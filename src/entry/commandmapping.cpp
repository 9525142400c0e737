/*
 * Copies the fields of a parsed command request into the PDF, image and MHTML records; the output
 * path is passed in separately. The image and archive records share their page, loading, web and
 * cookie fields through takePage. The PDF job copies them one by one, because in the PDF job those
 * fields are split between job.page and job.pdf.
 */
#include "entry/commandmapping.h"

#include <QFileInfo>

namespace {

// What the image and archive records are told alike: the page, how to load it, and where to write.
template <typename Record>
void takePage(Record& record, const ConversionRequest& request, const QString& outputPath)
{
    record.page = request.input;
    record.load = request.load;
    record.web = request.web;
    record.cookieFile = request.cookieFile;
    record.outputPath = outputPath;
}

}

namespace CommandMapping {

PdfJob pdfJob(const ConversionRequest& request, const QString& outputPath)
{
    PdfJob job;
    job.pdf = request.pdf;
    // The request's PDF settings are copied whole and then their output path, format and cookie
    // file are overwritten, so whatever request.pdf held there is ignored.
    job.pdf.outputPath = outputPath;
    job.pdf.outputFormat = QStringLiteral("pdf");
    job.pdf.cookieFile = request.cookieFile;

    job.page.page = request.input;
    job.page.load = request.load;
    job.page.web = request.web;
    job.page.keepInternalLinks = request.keepInternalLinks;
    job.page.keepExternalLinks = request.keepExternalLinks;
    job.page.repeatHeader = request.repeatHeader;
    job.page.repeatFooter = request.repeatFooter;

    // Without a side file nobody reads what is collected for it: nothing is.
    job.produceLinks = request.sideFile && request.produceLinks;
    job.produceHeadings = request.sideFile && request.produceHeadings;
    job.produceForms = request.sideFile && request.produceForms;
    job.viewportWidth = request.viewportWidth;
    job.viewportHeight = request.viewportHeight;
    job.elementId = request.elementId.toUtf8();
    return job;
}

ImageSettings imageSettings(const ConversionRequest& request, const QString& outputPath)
{
    ImageSettings image;
    takePage(image, request, outputPath);
    image.crop = request.crop;
    image.transparent = request.transparent;
    // Taken from imageFormat, so an SVG request gets "svg" whatever --format says.
    image.outputFormat = imageFormat(request);
    image.screenWidth = request.viewportWidth;
    image.screenHeight = request.viewportHeight;
    image.quality = request.quality;
    image.elementId = request.elementId;
    return image;
}

MhtmlSettings mhtmlSettings(const ConversionRequest& request, const QString& outputPath)
{
    MhtmlSettings mhtml;
    takePage(mhtml, request, outputPath);
    mhtml.viewportWidth = request.viewportWidth;
    mhtml.viewportHeight = request.viewportHeight;
    mhtml.outputFormat = QStringLiteral("mhtml");
    return mhtml;
}

QString imageFormat(const ConversionRequest& request)
{
    if (request.kind == OutputKind::Svg)
        return QStringLiteral("svg");
    if (!request.imageFormat.isEmpty())
        return request.imageFormat;
    // Standard output has no suffix to go by, hence "jpg". Otherwise the suffix is used:
    // "Shot.PNG" gives "png", and "out" gives "", which is returned as it is.
    if (request.output == QLatin1String("-"))
        return QStringLiteral("jpg");
    return QFileInfo(request.output).suffix().toLower();
}

}
