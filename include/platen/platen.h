/*
 * platen: turn a web page into a PDF (with its annotation side file), an SVG drawing, a raster image
 * or an MHTML web archive.
 *
 * Conventions shared by the four functions:
 * - Every call is synchronous and self-contained: it creates the process's Qt application object,
 *   converts one page and destroys everything before it returns. A page script that never ends
 *   blocks the call: a host that loads untrusted pages should run each call in a process it can kill
 *   on a timeout.
 * - Calls may come from any thread, also from several at once: they run one at a time (a second call
 *   waits until the first has returned), on a thread the library starts at its first call and keeps
 *   for the life of the process, because the web engine only works on the thread it first ran on.
 *   A host with its own QApplication must call from that application's thread; its calls run there,
 *   and its own style object is the application style again after each call.
 * - A request that receives no data for 60 seconds fails, and so does a wait for windowStatus that
 *   lasts longer; the call then reports the failure (code 1004 for a stalled request).
 * - The environment, read at each call, adds protections for pages the host does not trust:
 *     PLATEN_BLOCK_LOCAL_FILES=1     the page may not read local files (file://), except its own file
 *                                    and those under PLATEN_ALLOWED_PATHS;
 *     PLATEN_ALLOWED_PATHS=/a:/b     colon-separated files and folders that stay readable;
 *     PLATEN_LOAD_TIMEOUT=SECONDS    replaces the 60 seconds above (0: wait for ever).
 *   Without PLATEN_BLOCK_LOCAL_FILES, a page (a local file or one given as HTML) can embed any local
 *   file the process may read, /etc/passwd included, and a script can send it on.
 * - TLS certificate errors are ignored (with a warning nobody sees): a host that sends credentials,
 *   cookies or form fields to an https address cannot rely on the certificate having been checked.
 *   The `platen` command checks certificates unless given --ignore-tls-errors.
 * - A `page` that starts with "/", "./", "../" or "~/" is always a local file: a missing one fails as
 *   a missing file and never becomes a network request.
 * - jsDelay is a wait for the page's scripts and timers. A page that has nothing left to run or move
 *   after its load (no script or event handler, timed refresh, CSS animation or transition, SVG
 *   animation, marquee, media element, plugin or web font, in any of its frames) is converted at once.
 * - Strings are UTF-8; a null pointer counts as the empty string.
 * - Flags (platen_bool) are 32-bit integers of which only the lowest 8 bits are read: zero is false.
 * - A string array comes with a count of strings, not pairs: {name1, value1, name2, value2} has a
 *   count of 4. A trailing name without a value is ignored; a count of 0 or less gives no pairs.
 * - `page` is an address ("example.com", "http://host:8080/x"), a file name, or "-" for the page's
 *   HTML read from standard input.
 * - An output path of "-" writes the result to standard output; an output file is replaced only when
 *   the conversion succeeded (an existing file is never truncated by a failed call).
 * - When no Qt platform was chosen (QT_QPA_PLATFORM) and no display is available, the offscreen
 *   platform is used.
 */
#ifndef PLATEN_PLATEN_H
#define PLATEN_PLATEN_H

#include <stdint.h>

#if defined(_WIN32)
#define PLATEN_EXPORT __declspec(dllexport)
#else
#define PLATEN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t platen_bool;

/*
 * Prints `page` to the PDF file `outputPath` on paper of pageWidth x pageHeight inches with no margins
 * (a width or height of exactly -1.0 falls back to the default paper size). Beside the PDF it writes
 * the annotation side file: `outputPath` cut at its last '.' plus ".txt" (report.pdf -> report.txt),
 * one line per link, heading and form field with its page and rectangle:
 *   Internallink,<href>,<page>,<x>,<y>,<width>,<height>
 *   Hyperlink,<href>,<page>,<x>,<y>,<width>,<height>
 *   Header,<tag>,<id>,<text>,<page>,<x>,<y>
 *   formbegin / forms,<name>,<value>,<readonly>,<checked>,<kind>,<page>,<x>,<y>,<width>,<height> / formend
 * Pages count from 1; x, y, width and height are PDF points (1/72 inch) measured from the top-left
 * corner of the page (margins included), y downwards, truncated toward zero.
 *
 * produceLinks writes the link lines (and the heading lines); produceHeadings or produceHeadingsAlt
 * writes the heading lines; produceForms the form lines. repeatHeader / repeatFooter repeat a table's
 * thead / tfoot on every page the table spans. elementId ("main" or "#main") prints only that element;
 * empty or unmatched prints the whole page. viewportWidth/Height (pixels) are the width the page is laid
 * out at (0 or less: the paper's printable width at 96 dpi) and its smallest laid-out size.
 * An empty outputPath converts without writing a file. Writes the outcome line of WebKitHtmlToMhtml
 * to standard error when the conversion failed (a page that answered 404 or could not be loaded is
 * printed as the engine's error page, which the line marks as a failure), and nothing on success.
 */
PLATEN_EXPORT void WebKitHtmlToPdf(const char* page, double pageWidth, double pageHeight,
                                   const char* outputPath, platen_bool produceLinks,
                                   platen_bool enableJavascript, int jsDelay, const char* username,
                                   const char* password, const char* libraryPath, int viewportWidth,
                                   int viewportHeight, const char** cookies, int cookieStringCount,
                                   const char** postFields, int postStringCount,
                                   const char* windowStatus, platen_bool produceHeadings,
                                   platen_bool produceHeadingsAlt, platen_bool produceForms,
                                   platen_bool repeatHeader, platen_bool repeatFooter,
                                   const char* elementId);

/*
 * Saves `page` with everything it loaded (style sheets, scripts, images, fonts, frames) as an MHTML
 * archive (RFC 2557) at `outputPath`, after the page's scripts ran, the jsDelay (milliseconds) passed
 * and, when windowStatus is not empty, window.status reached that text. postFields (name, value, ...)
 * are sent as a URL-encoded POST body. unused1 and unused2 are not read.
 * Writes one outcome line to standard error when the conversion failed:
 *   "Exit with code <c> due to http error: <status> <reason>" or "Exit with code 1, due to unknown error."
 * (code 2 for 404, 3 for 401, 1 otherwise), and nothing on success.
 */
PLATEN_EXPORT void WebKitHtmlToMhtml(const char* page, const char* outputPath,
                                     platen_bool enableJavascript, int jsDelay, int32_t unused1,
                                     int32_t unused2, const char* libraryPath, int viewportWidth,
                                     int viewportHeight, const char** postFields, int postStringCount,
                                     const char* windowStatus);

/*
 * Renders `page` into an SVG drawing at `outputPath` ("-" = standard output) with a transparent
 * background. screenWidth is the viewport width in pixels; screenHeight 0 takes the height of the
 * page's content. elementId ("header" or "#header") renders only that element. Other parameters and
 * the outcome line as for WebKitHtmlToMhtml.
 */
PLATEN_EXPORT void WebKitHtmlToSvg(const char* page, const char* outputPath, platen_bool enableJavascript,
                                   int jsDelay, int32_t unused1, int32_t unused2, const char* libraryPath,
                                   int screenWidth, int screenHeight, const char** postFields,
                                   int postStringCount, const char* windowStatus, const char* elementId);

/*
 * Renders `page` into a JPEG image (quality 100, white background) at `outputPath`. Parameters as for
 * WebKitHtmlToSvg.
 */
PLATEN_EXPORT void WebKitHtmlToImage(const char* page, const char* outputPath, platen_bool enableJavascript,
                                     int jsDelay, int32_t unused1, int32_t unused2, const char* libraryPath,
                                     int screenWidth, int screenHeight, const char** postFields,
                                     int postStringCount, const char* windowStatus, const char* elementId);

#ifdef __cplusplus
}
#endif

#endif
