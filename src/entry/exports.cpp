/*
 * Exports the C entry points that turn a page into a PDF, an MHTML archive, an SVG or a JPEG
 * image. Each entry hands its work to runEntry, which passes it to EntryThread::run, so calls run
 * one at a time on the thread that rule picks. Inside, an EntryFrame is set up from libraryPath
 * first, ArgumentMapping turns the raw C arguments into settings, a Converter is built from them,
 * and runAndReport converts and reports. No entry returns a value: the outcome, including an
 * exception or a call from the wrong thread, is only a line on standard error from reportOutcome.
 */
#include "platen/platen.h"

#include "converter/converter.h"
#include "entry/argumentmapping.h"
#include "entry/entryframe.h"
#include "entry/entrythread.h"
#include "entry/outcomereport.h"

#include <cstdio>
#include <exception>

namespace {

// Runs one entry's work where entry calls run (see EntryThread), one call at a time. Nothing may
// escape into a C caller: an exception from the conversion is a failed call.
void runEntry(const std::function<void()>& work)
{
    // The lambda holds work by reference, which holds because run returns only after the job has
    // run, whether inline on the host's thread or on the engine thread.
    const bool ran = EntryThread::run([&work] {
        try {
            work();
        } catch (const std::exception& exception) {
            // The exception's message comes first, then the generic "unknown error" line that
            // reportOutcome(false, 0) writes.
            std::fprintf(stderr, "platen: %s\n", exception.what());
            reportOutcome(false, 0);
        } catch (...) {
            reportOutcome(false, 0);
        }
    });
    // Here the job never ran, so this is the only report the call makes.
    if (!ran) {
        std::fputs("platen: a host with its own Qt application must call platen from that application's thread\n",
                   stderr);
        reportOutcome(false, 0);
    }
}

void runAndReport(Converter& converter)
{
    // The HTTP error code is read only after convert. reportOutcome ranks it above ok, so a
    // conversion that succeeded on a 404 page still reports exit code 2.
    const bool ok = converter.convert();
    // The exit code reportOutcome returns is dropped, because the C entries return void.
    reportOutcome(ok, converter.httpErrorCode());
}

void convertImage(const QString& format, const char* page, const char* outputPath, int32_t enableJavascript,
                  int jsDelay, const char* libraryPath, int screenWidth, int screenHeight,
                  const char** postFields, int postStringCount, const char* windowStatus,
                  const char* elementId)
{
    runEntry([&] {
        // The frame is declared before the converter, so the converter is destroyed first and the
        // frame's teardown runs only after the converter is gone.
        EntryFrame frame(libraryPath);
        const ImageSettings settings = ArgumentMapping::imageSettings(format, page, outputPath, enableJavascript,
            jsDelay, screenWidth, screenHeight, postFields, postStringCount, windowStatus, elementId);
        Converter converter(settings, nullptr);
        runAndReport(converter);
    });
}

}

extern "C" {

PLATEN_EXPORT void WebKitHtmlToPdf(const char* page, double pageWidth, double pageHeight,
                                   const char* outputPath, platen_bool produceLinks,
                                   platen_bool enableJavascript, int jsDelay, const char* username,
                                   const char* password, const char* libraryPath, int viewportWidth,
                                   int viewportHeight, const char** cookies, int cookieStringCount,
                                   const char** postFields, int postStringCount,
                                   const char* windowStatus, platen_bool produceHeadings,
                                   platen_bool produceHeadingsAlt, platen_bool produceForms,
                                   platen_bool repeatHeader, platen_bool repeatFooter,
                                   const char* elementId)
{
    runEntry([&] {
        EntryFrame frame(libraryPath);
        const ArgumentMapping::PdfJob job = ArgumentMapping::pdfJob(page, pageWidth, pageHeight, outputPath,
            produceLinks, enableJavascript, jsDelay, username, password, viewportWidth, viewportHeight,
            cookies, cookieStringCount, postFields, postStringCount, windowStatus, produceHeadings,
            produceHeadingsAlt, produceForms, repeatHeader, repeatFooter, elementId);
        Converter converter(job);
        // Like the other entries: a host has no other way to learn that the file it got is the
        // print of an error page, or that no file was written at all.
        runAndReport(converter);
    });
}

PLATEN_EXPORT void WebKitHtmlToMhtml(const char* page, const char* outputPath,
                                     platen_bool enableJavascript, int jsDelay, int32_t, int32_t,
                                     const char* libraryPath, int viewportWidth, int viewportHeight,
                                     const char** postFields, int postStringCount,
                                     const char* windowStatus)
{
    runEntry([&] {
        EntryFrame frame(libraryPath);
        const MhtmlSettings settings = ArgumentMapping::mhtmlSettings(page, outputPath, enableJavascript,
            jsDelay, viewportWidth, viewportHeight, postFields, postStringCount, windowStatus);
        // The converter takes the viewport from the mapped settings rather than from the raw
        // viewportWidth and viewportHeight arguments.
        Converter converter(settings, settings.viewportWidth, settings.viewportHeight);
        runAndReport(converter);
    });
}

PLATEN_EXPORT void WebKitHtmlToSvg(const char* page, const char* outputPath, platen_bool enableJavascript,
                                   int jsDelay, int32_t, int32_t, const char* libraryPath,
                                   int screenWidth, int screenHeight, const char** postFields,
                                   int postStringCount, const char* windowStatus, const char* elementId)
{
    // SVG and image output share one path and differ only in this format string, which goes to
    // ArgumentMapping::imageSettings.
    convertImage(QStringLiteral("svg"), page, outputPath, enableJavascript, jsDelay, libraryPath,
                 screenWidth, screenHeight, postFields, postStringCount, windowStatus, elementId);
}

PLATEN_EXPORT void WebKitHtmlToImage(const char* page, const char* outputPath, platen_bool enableJavascript,
                                     int jsDelay, int32_t, int32_t, const char* libraryPath,
                                     int screenWidth, int screenHeight, const char** postFields,
                                     int postStringCount, const char* windowStatus, const char* elementId)
{
    convertImage(QStringLiteral("jpg"), page, outputPath, enableJavascript, jsDelay, libraryPath,
                 screenWidth, screenHeight, postFields, postStringCount, windowStatus, elementId);
}

}
