// The MHTML writer's headers: whatever address and content type a resource arrived with, the archive
// reads back strictly, and the resource's part carries its bytes unchanged.
#include "engine/mhtmlarchive.h"
#include "support/mhtmlreader.h"
#include "support/pdftestutil.h"

#include <QApplication>
#include <QBuffer>
#include <QWebFrame>
#include <QWebPage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QWebPage* page = [] {
        auto* made = new QWebPage;
        PdfTestUtil::loadHtml(made, QStringLiteral("<p>page</p>"), QUrl(QStringLiteral("http://fuzz.invalid/")));
        return made;
    }();
    // Three fields separated by NUL bytes: the path of the address, the content type, the body.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const QList<QByteArray> fields = input.split('\0');
    ReplyRecorder::Resource resource;
    resource.url = QUrl::fromEncoded("http://fuzz.invalid/r/" + fields.value(0), QUrl::TolerantMode);
    resource.status = 200;
    resource.contentType = fields.value(1);
    resource.data = fields.size() > 2 ? input.mid(fields[0].size() + fields[1].size() + 2) : QByteArray();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!MhtmlArchive(page->mainFrame(), {resource}).write(&buffer))
        std::abort();
    const MhtmlDocument document = MhtmlReader::read(buffer.data());
    if (!document.isValid()) {
        std::fprintf(stderr, "unreadable archive: %s\n", qPrintable(document.problem));
        std::abort();
    }
    if (!resource.url.isValid())
        return 0;
    for (const MhtmlPart& part : document.parts) {
        if (part.contentType.contains('\r') || part.contentType.contains('\n') || part.location.contains('\n'))
            std::abort();
    }
    // The page's own part comes first; the resource, when archived, is the only other one.
    if (document.parts.size() == 2 && document.parts[1].body != resource.data)
        std::abort();
    return 0;
}
