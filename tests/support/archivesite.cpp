/*
 * Registers canned answers on a test server for a page's sub-resources (style sheet, web font,
 * picture, frame) and returns their bodies so a test can compare what it archived with what was
 * served. The font is read from the system first; when that read gives nothing, no route is added
 * and the empty hash is returned.
 */
#include "support/archivesite.h"

#include "support/httpserver.h"
#include "support/imagebytes.h"
#include "support/testsupport.h"

namespace ArchiveSite {

QHash<QString, QByteArray> serveResources(TestHttpServer& server, const QByteArray& headingStyle)
{
    const QByteArray font = TestSupport::readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (font.isEmpty())
        return {};
    // The same bodies are both routed and returned, so the caller's comparison is byte for byte
    // against what the server sent.
    const QHash<QString, QByteArray> bodies = {
        { "/style.css", "@font-face { font-family: Web; src: url(font.ttf); }\nh1 { font-family: Web;" + headingStyle + " }\n" },
        { "/pic.png", TestSupport::pngOf(Qt::red, 30) },
        { "/font.ttf", font },
        { "/frame.png", TestSupport::pngOf(Qt::green, 10) },
    };
    server.route("/style.css", TestHttpResponse::text("text/css", bodies.value("/style.css")));
    server.route("/pic.png", TestHttpResponse::text("image/png", bodies.value("/pic.png")));
    server.route("/font.ttf", TestHttpResponse::text("font/ttf", bodies.value("/font.ttf")));
    server.route("/frame.png", TestHttpResponse::text("image/png", bodies.value("/frame.png")));
    server.route("/frame.html", TestHttpResponse::html("<p>framed</p><img src=frame.png>"));
    return bodies;
}

}
