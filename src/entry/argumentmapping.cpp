/*
 * Converts the raw C arguments of the library's entry points into the settings records for PDF,
 * MHTML and image conversion. The helpers text, flag, pairs and postFields turn pointers and
 * integer flags into Qt values. Each of the three builders fills one record from them. Every
 * builder then calls applyEnvironment, so the environment variables apply to each call on top of
 * its arguments.
 */
#include "entry/argumentmapping.h"
#include "utilities/localpath.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace ArgumentMapping {

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

bool flag(int32_t value)
{
    // 0x100 counts as false, and 0x01 or 0xFF as true, whatever the upper bits hold.
    return (value & 0xff) != 0;
}

PairList pairs(const char* const* strings, int count)
{
    PairList list;
    if (!strings)
        return list;
    // An odd count drops the last string, so a count of 5 gives two pairs. A count of 1 or less
    // gives none.
    for (int i = 0; i + 1 < count; i += 2)
        list.append(qMakePair(text(strings[i]), text(strings[i + 1])));
    return list;
}

QList<PostField> postFields(const char* const* strings, int count)
{
    QList<PostField> fields;
    for (const auto& pair : pairs(strings, count))
        fields.append(PostField {pair.first, pair.second});
    return fields;
}

void applyEnvironment(LoadSettings& load)
{
    const QByteArray block = qgetenv("PLATEN_BLOCK_LOCAL_FILES").trimmed();
    // Any non-empty value other than "0" blocks, including "no". The allowed paths are read only
    // in that case.
    if (!block.isEmpty() && block != "0") {
        load.blockLocalFileAccess = true;
        const QString allowed = QFile::decodeName(qgetenv("PLATEN_ALLOWED_PATHS"));
        // Each path is normalized, so "/srv//docs/" becomes "/srv/docs", and it is appended to
        // whatever the record already allows.
        for (const QString& path : allowed.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            load.allowedPaths << QDir::cleanPath(path);
    }
    const QByteArray timeout = qgetenv("PLATEN_LOAD_TIMEOUT").trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        // A value that is not an integer from 0 to 86400 leaves the record's timeout as it was.
        if (ok && seconds >= 0 && seconds <= 86400)
            load.loadTimeout = seconds;
        else
            std::fprintf(stderr, "platen: PLATEN_LOAD_TIMEOUT must be a number of seconds from 0 to 86400, not \"%s\"; it is ignored\n",
                         timeout.constData());
    }
}

PdfJob pdfJob(const char* page, double pageWidth, double pageHeight, const char* outputPath,
              int32_t produceLinks, int32_t enableJavascript, int jsDelay, const char* username,
              const char* password, int viewportWidth, int viewportHeight, const char** cookies,
              int cookieStringCount, const char** postFieldStrings, int postStringCount,
              const char* windowStatus, int32_t produceHeadings, int32_t produceHeadingsAlt,
              int32_t produceForms, int32_t repeatHeader, int32_t repeatFooter, const char* elementId)
{
    const int inch = 2; // QPrinter::Inch
    PdfJob job;
    // The paper size is custom and given in inches, with all four margins zero, so a page is
    // exactly pageWidth by pageHeight.
    job.pdf.paper.pageSize = 30; // QPagedPaintDevice::Custom
    job.pdf.paper.height = UnitValue {pageHeight, inch};
    job.pdf.paper.width = UnitValue {pageWidth, inch};
    job.pdf.margins.top = UnitValue {0.0, 0};
    job.pdf.margins.right = UnitValue {0.0, 0};
    job.pdf.margins.bottom = UnitValue {0.0, 0};
    job.pdf.margins.left = UnitValue {0.0, 0};
    job.pdf.outputPath = LocalPath::decode(outputPath);
    job.pdf.outputFormat = QStringLiteral("pdf");

    job.page.page = text(page);
    job.page.repeatHeader = flag(repeatHeader);
    job.page.repeatFooter = flag(repeatFooter);
    job.page.web.printBackground = true;
    job.page.web.enableJavascript = flag(enableJavascript);
    job.page.web.loadImages = true;
    job.page.web.enablePlugins = true;

    // The load settings are built apart and copied into the job only when complete, environment
    // included.
    LoadSettings load;
    load.username = text(username);
    load.password = text(password);
    load.jsDelay = jsDelay;
    load.windowStatus = text(windowStatus);
    load.cookies = pairs(cookies, cookieStringCount);
    load.post = postFields(postFieldStrings, postStringCount);
    // Load errors are ignored for this entry, so a failing resource does not end the conversion.
    load.loadErrorHandling = LoadErrorPolicy::ignore;
    applyEnvironment(load);
    job.page.load = load;

    job.produceLinks = flag(produceLinks);
    job.produceHeadings = flag(produceHeadings);
    job.produceHeadingsAlt = flag(produceHeadingsAlt);
    job.produceForms = flag(produceForms);
    job.viewportWidth = viewportWidth;
    job.viewportHeight = viewportHeight;
    // A copy: the converter must never read the caller's memory after the call returns.
    job.elementId = elementId ? QByteArray(elementId) : QByteArray("");
    return job;
}

MhtmlSettings mhtmlSettings(const char* page, const char* outputPath, int32_t enableJavascript, int jsDelay,
                            int viewportWidth, int viewportHeight, const char** postFieldStrings,
                            int postStringCount, const char* windowStatus)
{
    MhtmlSettings settings;
    settings.page = text(page);
    settings.load.jsDelay = jsDelay;
    settings.load.windowStatus = text(windowStatus);
    settings.outputFormat = QStringLiteral("mhtml");
    settings.outputPath = LocalPath::decode(outputPath);
    settings.web.enableJavascript = flag(enableJavascript);
    settings.viewportWidth = viewportWidth;
    settings.viewportHeight = viewportHeight;
    settings.web.enablePlugins = true;
    settings.load.post = postFields(postFieldStrings, postStringCount);
    // Runs after the argument fields are set, so its blocking and timeout are added to them.
    applyEnvironment(settings.load);
    return settings;
}

ImageSettings imageSettings(const QString& format, const char* page, const char* outputPath,
                            int32_t enableJavascript, int jsDelay, int screenWidth, int screenHeight,
                            const char** postFieldStrings, int postStringCount, const char* windowStatus,
                            const char* elementId)
{
    ImageSettings settings;
    settings.outputFormat = format;
    settings.page = text(page);
    settings.load.jsDelay = jsDelay;
    settings.load.windowStatus = text(windowStatus);
    settings.outputPath = LocalPath::decode(outputPath);
    // Quality 100 and a transparent background are fixed for this entry; no argument sets them.
    settings.quality = 100;
    settings.transparent = true;
    settings.web.enableJavascript = flag(enableJavascript);
    settings.screenWidth = screenWidth;
    settings.screenHeight = screenHeight;
    settings.web.enablePlugins = true;
    settings.elementId = text(elementId);
    settings.load.post = postFields(postFieldStrings, postStringCount);
    applyEnvironment(settings.load);
    return settings;
}

}
