#include "engine/mhtmlarchive.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include "engine/webextensions.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QUuid>
#include <QWebFrame>
#include <QWebPage>

#include <functional>

namespace {

// Longest encoded line before the line break, as RFC 2045 allows.
constexpr int maxLineLength = 76;
// Bytes of binary data per base64 line: 57 bytes give exactly 76 characters.
constexpr int base64LineBytes = 57;
// A redirect chain longer than this is a loop; the client would have given up as well.
constexpr int maxRedirects = 20;

QByteArray locationText(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment).toEncoded(QUrl::FullyEncoded);
}

// Header values come from servers and pages: keep them on one line and in plain ASCII.
QByteArray headerValue(const QByteArray& value)
{
    QByteArray clean;
    clean.reserve(value.size());
    for (char c : value) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7f)
            clean.append(c);
        else if (u == '\t')
            clean.append(' ');
    }
    return clean.trimmed();
}

// RFC 2047 keeps a non-ASCII title readable by mail-aware tools.
QByteArray encodedWord(const QString& text)
{
    const QString oneLine = text.simplified();
    bool ascii = true;
    for (QChar c : oneLine) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return oneLine.toLatin1();
    return "=?utf-8?B?" + oneLine.toUtf8().toBase64() + "?=";
}

QByteArray mimeTypeOnly(const QByteArray& contentType)
{
    const int semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// Child frames of this engine report an empty url(); what they asked for is what the parent's
// markup refers to.
QUrl frameLocation(const QWebFrame* frame)
{
    if (!frame->url().isEmpty())
        return frame->url();
    if (!frame->requestedUrl().isEmpty())
        return frame->requestedUrl();
    return frame->baseUrl();
}

bool isArchivedScheme(const QUrl& url)
{
    // data: addresses carry their bytes in the page already; about: has none.
    const QString scheme = url.scheme();
    return url.isValid() && scheme != QLatin1String("data") && scheme != QLatin1String("about");
}

}

MhtmlArchive::MhtmlArchive(QWebFrame* frame)
    : MhtmlArchive(frame,
                   frame && frame->page() && ReplyRecorder::of(frame->page()->networkAccessManager())
                       ? ReplyRecorder::of(frame->page()->networkAccessManager())->resources()
                       : QList<ReplyRecorder::Resource>())
{
}

MhtmlArchive::MhtmlArchive(QWebFrame* frame, const QList<ReplyRecorder::Resource>& resources)
    : mainFrame(frame)
    , separator("----=_NextPart_platen_" + QUuid::createUuid().toByteArray(QUuid::Id128))
{
    if (mainFrame) {
        collectFrames(mainFrame);
        collectResources(resources);
    }
}

void MhtmlArchive::collectFrames(QWebFrame* frame)
{
    // The DOM as the scripts left it, not the bytes the server sent.
    Part part;
    part.contentType = "text/html; charset=utf-8";
    part.location = frameLocation(frame);
    part.data = frame->toHtml().toUtf8();
    parts.append(part);
    for (QWebFrame* child : frame->childFrames())
        collectFrames(child);
}

void MhtmlArchive::collectResources(const QList<ReplyRecorder::Resource>& resources)
{
    QSet<QByteArray> taken;
    for (const Part& part : qAsConst(parts))
        taken.insert(locationText(part.location));
    // A frame's own address may have answered with a redirect: its DOM stands for it already.
    std::function<void(QWebFrame*)> takeRequested = [&](QWebFrame* frame) {
        taken.insert(locationText(frame->requestedUrl()));
        for (QWebFrame* child : frame->childFrames())
            takeRequested(child);
    };
    takeRequested(mainFrame);

    // The last good answer for each address wins, in the order the answers arrived.
    QHash<QByteArray, int> good;
    QHash<QByteArray, QUrl> redirects;
    QList<QByteArray> order;
    for (int i = 0; i < resources.size(); ++i) {
        const ReplyRecorder::Resource& resource = resources.at(i);
        if (!isArchivedScheme(resource.url) || resource.error != 0 || resource.status >= 400)
            continue;
        const QByteArray key = locationText(resource.url);
        if (!resource.redirectTarget.isEmpty() || (resource.status >= 300 && resource.status < 400)) {
            if (!resource.redirectTarget.isEmpty())
                redirects.insert(key, resource.redirectTarget);
            continue;
        }
        if (!good.contains(key) && !redirects.contains(key))
            order.append(key);
        good.insert(key, i);
    }
    // Pages refer to the address they asked for: an address that was redirected gets the bytes it
    // finally led to.
    for (auto it = redirects.constBegin(); it != redirects.constEnd(); ++it) {
        QUrl target = it.value();
        for (int hop = 0; hop < maxRedirects && redirects.contains(locationText(target)); ++hop)
            target = redirects.value(locationText(target));
        const int index = good.value(locationText(target), -1);
        if (index >= 0 && !good.contains(it.key())) {
            good.insert(it.key(), index);
            order.append(it.key());
        }
    }

    QMimeDatabase mimeTypes;
    for (const QByteArray& key : qAsConst(order)) {
        if (taken.contains(key))
            continue;
        taken.insert(key);
        const ReplyRecorder::Resource& resource = resources.at(good.value(key));
        Part part;
        part.location = QUrl::fromEncoded(key);
        part.data = resource.data;
        part.contentType = headerValue(resource.contentType);
        if (part.contentType.isEmpty()) {
            // Local files come without a type; the engine guessed one from the name, so do we.
            part.contentType = mimeTypes.mimeTypeForFileNameAndData(resource.url.fileName(), resource.data)
                                   .name().toLatin1();
        }
        parts.append(part);
    }
}

bool MhtmlArchive::isTextType(const QByteArray& contentType)
{
    const QByteArray type = mimeTypeOnly(contentType);
    static const QSet<QByteArray> textual = {
        "application/javascript", "application/x-javascript", "application/ecmascript",
        "application/json", "application/xml", "application/xhtml+xml", "image/svg+xml",
    };
    return type.startsWith("text/") || textual.contains(type) || type.endsWith("+xml")
        || type.endsWith("+json");
}

QByteArray MhtmlArchive::quotedPrintable(const QByteArray& data)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(data.size() + data.size() / 8 + 16);
    int lineLength = 0;
    auto append = [&](const char* text, int length) {
        // Leave room for the '=' of a soft line break.
        if (lineLength + length > maxLineLength - 1) {
            out.append("=\r\n");
            lineLength = 0;
        }
        out.append(text, length);
        lineLength += length;
    };
    auto escaped = [&](uchar c) {
        const char text[3] = { '=', hex[c >> 4], hex[c & 15] };
        append(text, 3);
    };
    const int size = data.size();
    for (int i = 0; i < size; ++i) {
        const uchar c = uchar(data.at(i));
        if (c == '\r' && i + 1 < size && data.at(i + 1) == '\n') {
            // A real line end stays one; decoders give it back as CR LF.
            out.append("\r\n");
            lineLength = 0;
            ++i;
        } else if (c == '\n') {
            escaped(c);
            out.append("=\r\n");
            lineLength = 0;
        } else if (c == ' ' || c == '\t') {
            // Blanks before a line end or at the very end would be stripped by a decoder.
            const bool last = i + 1 == size || data.at(i + 1) == '\r' || data.at(i + 1) == '\n';
            if (last) {
                escaped(c);
            } else {
                const char text = char(c);
                append(&text, 1);
            }
        } else if (c >= 33 && c <= 126 && c != '=') {
            const char text = char(c);
            append(&text, 1);
        } else {
            escaped(c);
        }
    }
    return out;
}

bool MhtmlArchive::write(QIODevice* device) const
{
    if (!device || !mainFrame)
        return false;
    auto put = [device](const QByteArray& bytes) { return device->write(bytes) == bytes.size(); };

    const QUrl snapshot = frameLocation(mainFrame);
    QByteArray header;
    header += "From: <Saved by platen>\r\n";
    header += "Snapshot-Content-Location: " + locationText(snapshot) + "\r\n";
    header += "Subject: " + encodedWord(mainFrame->title()) + "\r\n";
    header += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000")).toLatin1() + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    header += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + separator
            + "\"\r\n\r\n";
    if (!put(header))
        return false;

    for (const Part& part : parts) {
        const bool text = isTextType(part.contentType);
        QByteArray head = "--" + separator + "\r\n";
        head += "Content-Type: " + part.contentType + "\r\n";
        head += "Content-Transfer-Encoding: " + QByteArray(text ? "quoted-printable" : "base64") + "\r\n";
        head += "Content-Location: " + locationText(part.location) + "\r\n\r\n";
        if (!put(head))
            return false;
        if (text) {
            if (!put(quotedPrintable(part.data)))
                return false;
        } else {
            // Line by line, in blocks, so that a large body is never held twice more in memory.
            constexpr int linesPerBlock = 1024;
            for (int start = 0; start < part.data.size(); start += base64LineBytes * linesPerBlock) {
                QByteArray block;
                const int end = qMin(part.data.size(), start + base64LineBytes * linesPerBlock);
                for (int line = start; line < end; line += base64LineBytes) {
                    block += part.data.mid(line, qMin(base64LineBytes, end - line)).toBase64();
                    block += "\r\n";
                }
                if (!put(block))
                    return false;
            }
        }
        if (!put("\r\n"))
            return false;
    }
    return put("--" + separator + "--\r\n");
}

bool WebExtensions::createMhtmlDocument(QWebFrame* frame)
{
    const QString path = frameOutputPath(frame);
    if (!frame || path.isEmpty())
        return false;
    // Replaced only when complete: a failure leaves the old file.
    OutputTarget file(LocalPath::encode(path), OutputTarget::CompanionFile);
    return file.open() && MhtmlArchive(frame).write(file.device()) && file.commit();
}
