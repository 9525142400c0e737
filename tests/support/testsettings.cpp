/*
 * Builds settings for converter tests: a PDF written to a given path on 8.5 by 11 paper with every
 * margin zero, and one page loaded without a script delay under a chosen load-error policy.
 */
#include "support/testsettings.h"

namespace TestSupport {

PdfSettings letterPdfSettings(const QString& outputPath)
{
    PdfSettings settings;
    settings.outputFormat = QStringLiteral("pdf");
    settings.outputPath = outputPath;
    settings.paper.pageSize = 30;
    settings.paper.width = {8.5, 2};
    settings.paper.height = {11.0, 2};
    settings.margins.top = settings.margins.right = settings.margins.bottom = settings.margins.left = {0.0, 0};
    return settings;
}

PageObjectSettings pageSettings(const QString& page, LoadErrorPolicy policy)
{
    PageObjectSettings settings;
    settings.page = page;
    settings.load.jsDelay = 0;
    settings.load.loadErrorHandling = policy;
    return settings;
}

}
