#include "conversionrun.h"

#include "conversionwatchdog.h"
#include "failurecause.h"
#include "outputstaging.h"
#include "pathchecks.h"
#include "progressdisplay.h"

#include "converter/converter.h"
#include "converter/converter_p.h"
#include "entry/commandmapping.h"
#include "entry/entryframe.h"
#include "entry/outcomereport.h"
#include "inspection/annotationfile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

namespace {

int refuse(const QString& why)
{
    std::fprintf(stderr, "platen: %s\n", why.toLocal8Bit().constData());
    return 1;
}

void warn(const QString& text)
{
    std::fprintf(stderr, "Warning: %s\n", text.toLocal8Bit().constData());
}

bool hasNetworkScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    return scheme.match(text).hasMatch() && !text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// Why a local file cannot be read, or empty when it can.
QString unreadable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString();
}

// 0 success, 2 for 404, 3 for 401, 1 for anything else: the code the outcome line reports.
int exitCodeOf(bool ok, int httpErrorCode)
{
    if (httpErrorCode == 404)
        return 2;
    if (httpErrorCode == 401)
        return 3;
    return ok && httpErrorCode == 0 ? 0 : 1;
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
    if (request.kind == OutputKind::Pdf && !request.pdf.paperFromPage) {
        const QString cause = FailureCause::forPaper(request);
        if (!cause.isEmpty())
            return refuse(cause);
    }
    if (request.sideFile && request.sideFilePath.isEmpty()) {
        // Beside OUTPUT, named as the library names it; standard output and devices have no
        // "beside".
        const QFileInfo info(request.output);
        if (request.output == QLatin1String("-") || (info.exists() && !info.isFile()))
            return refuse(QStringLiteral("--side-file needs a path (--side-file=PATH) when OUTPUT is not a file"));
        request.sideFilePath = QFile::decodeName(annotationPath(request.output));
    }
    if (request.sideFile) {
        if (!PathChecks::checkOutput(request.sideFilePath, &why))
            return refuse(QStringLiteral("--side-file: ") + why);
        const QFileInfo side(request.sideFilePath);
        const QFileInfo out(request.output);
        if (request.output != QLatin1String("-") && side.absoluteFilePath() == out.absoluteFilePath())
            return refuse(QStringLiteral("--side-file: the side file would replace OUTPUT"));
    }
    if (!request.load.baseUrl.isEmpty() && request.input != QLatin1String("-")
        && !QFileInfo(request.input).isFile() && !request.input.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
        && !request.quiet)
        warn(QStringLiteral("--base-url changes nothing for a page loaded from an address"));
    // Standard input has no folder of its own: its relative addresses are taken from the current one,
    // as a person typing the command expects.
    if (request.input == QLatin1String("-") && request.load.baseUrl.isEmpty())
        request.load.baseUrl = QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/')).toString();
    warnAboutIneffectiveInputs();

    OutputStaging outputStaging;
    if (!outputStaging.begin(request.output, &why))
        return refuse(why);
    staging = &outputStaging;

    // Started before anything loads: a stall can come as early as the application's set-up.
    ConversionWatchdog watchdog(request.timeout);
    // The application object, our style and the engine's caches live exactly as long as this frame.
    EntryFrame frame(nullptr);
    if (request.kind == OutputKind::Image && !PathChecks::checkImageFormat(request, &why))
        return refuse(why);
    switch (request.kind) {
    case OutputKind::Pdf: return runPdf(outputStaging.stagedOutput());
    case OutputKind::Svg:
    case OutputKind::Image: return runRendered(outputStaging.stagedOutput());
    case OutputKind::Mhtml: return runMhtml(outputStaging.stagedOutput());
    }
    return 1;
}

void ConversionRun::warnAboutIneffectiveInputs()
{
    if (request.quiet)
        return;
    const QString& sheet = request.web.userStyleSheet;
    if (!sheet.isEmpty() && !hasNetworkScheme(sheet)) {
        const QString path = sheet.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(sheet).toLocalFile() : sheet;
        const QString reason = unreadable(path);
        if (!reason.isEmpty()) {
            warn(QStringLiteral("cannot read user style sheet \"%1\": %2; converting without it").arg(sheet, reason));
            // Left in, a missing "extra.css" would be asked of a host called extra.css.
            request.web.userStyleSheet.clear();
        }
    }
    const QString& cookies = request.cookieFile.cookieFilePath;
    // A missing cookie file is made afterwards; one that is there but unreadable loses its cookies.
    if (!cookies.isEmpty() && (QFileInfo::exists(cookies) || QFileInfo(cookies).isSymLink())) {
        const QString reason = unreadable(cookies);
        if (!reason.isEmpty())
            warn(QStringLiteral("cannot read cookie file \"%1\": %2; loading without its cookies").arg(cookies, reason));
    }
    if (request.kind == OutputKind::Pdf && !request.sideFile
        && (!request.produceLinks || !request.produceHeadings || !request.produceForms
            || !request.keepInternalLinks || !request.keepExternalLinks))
        warn(QStringLiteral("the side file switches (--no-links, --no-headings, --no-forms, ...) change nothing without --side-file"));
}

int ConversionRun::finish(Converter& converter, bool ok)
{
    const int httpErrorCode = converter.httpErrorCode();
    const int exitCode = exitCodeOf(ok, httpErrorCode);
    if (exitCode != 0) {
        QString cause = FailureCause::forLoadFailure(httpErrorCode, converter.priv().loader.failureUrl(httpErrorCode));
        if (cause.isEmpty())
            cause = converter.priv().failureCause;
        if (cause.isEmpty() && request.kind == OutputKind::Pdf) {
            // The paper the printer was given, also when it came from the page's @page rule.
            ConversionRequest printed = request;
            printed.pdf = converter.priv().pdfSettings;
            if (request.pdf.paperFromPage) {
                for (QString& text : printed.marginText)
                    text.clear();
                printed.paperWidthText.clear();
                printed.paperHeightText.clear();
            }
            cause = FailureCause::forPaper(printed);
        }
        if (!cause.isEmpty())
            std::fprintf(stderr, "platen: %s\n", cause.toLocal8Bit().constData());
        reportOutcome(ok, httpErrorCode, stderr);
    }
    // A converter that failed made no output; one whose page failed (404) did, and it stays in the
    // working folder unless the person asked for it.
    if (!ok || (exitCode != 0 && !request.keepFailedOutput))
        return exitCode;
    QString why;
    if (!staging->deliver(request.sideFile ? request.sideFilePath : QString(), &why)) {
        std::fprintf(stderr, "platen: %s\n", why.toLocal8Bit().constData());
        return exitCode != 0 ? exitCode : 1;
    }
    return exitCode;
}

int ConversionRun::runPdf(const QString& outputPath)
{
    Converter converter(CommandMapping::pdfJob(request, outputPath));
    return convert(converter);
}

int ConversionRun::runRendered(const QString& outputPath)
{
    Converter converter(CommandMapping::imageSettings(request, outputPath), nullptr);
    return convert(converter);
}

int ConversionRun::runMhtml(const QString& outputPath)
{
    const MhtmlSettings mhtml = CommandMapping::mhtmlSettings(request, outputPath);
    Converter converter(mhtml, mhtml.viewportWidth, mhtml.viewportHeight);
    return convert(converter);
}

int ConversionRun::convert(Converter& converter)
{
    ProgressDisplay display(request.kind, request.quiet, isatty(fileno(stderr)));
    display.watch(converter);
    const bool ok = converter.convert();
    display.clear();
    return finish(converter, ok);
}
