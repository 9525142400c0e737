/*
 * Parses a multipart/related archive into its top-level headers and a list of decoded parts,
 * stopping at the first defect and recording it in the document's problem text. read splits the
 * header block from the body, takes the boundary from Content-Type, then walks from delimiter to
 * delimiter, parsing each part's headers and decoding its body by its transfer encoding. Header
 * lookups compare names case-insensitively, while part lookups by Content-Location compare bytes
 * exactly.
 */
#include "support/mhtmlreader.h"

namespace {

// The first matching header wins, so a later duplicate is never returned; a missing name gives an
// empty array.
QByteArray headerOf(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Parses "Name: value" lines with folded continuations; false on a line that is neither.
bool parseHeaders(const QByteArray& block, QList<QPair<QByteArray, QByteArray>>* headers)
{
    for (const QByteArray& line : block.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        // A line that starts with a blank continues the previous header, joined with one space;
        // with no previous header it falls through to the colon test, where a colon at position 0
        // or no colon fails the whole block.
        if ((l.startsWith(' ') || l.startsWith('\t')) && !headers->isEmpty()) {
            headers->last().second += ' ' + l.trimmed();
            continue;
        }
        const int colon = l.indexOf(':');
        if (colon <= 0)
            return false;
        headers->append({ l.left(colon).trimmed(), l.mid(colon + 1).trimmed() });
    }
    return true;
}

QByteArray parameter(const QByteArray& value, const QByteArray& name)
{
    for (const QByteArray& piece : value.split(';')) {
        const QByteArray p = piece.trimmed();
        // Example: for 'multipart/related; boundary="abc"' and name "boundary", the piece
        // 'boundary="abc"' matches regardless of case and the quotes are stripped, giving abc.
        if (p.toLower().startsWith(name.toLower() + '=')) {
            QByteArray v = p.mid(name.size() + 1).trimmed();
            if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2)
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return QByteArray();
}

// Only uppercase hex digits count, so "=3d" is rejected as malformed while "=3D" decodes to one
// byte.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

QByteArray MhtmlPart::header(const QByteArray& name) const
{
    return headerOf(headers, name);
}

QByteArray MhtmlDocument::header(const QByteArray& name) const
{
    return headerOf(headers, name);
}

// The returned pointer points into parts, so it is valid only while the document and its list stay
// unchanged.
const MhtmlPart* MhtmlDocument::part(const QByteArray& location) const
{
    for (const MhtmlPart& p : parts) {
        if (p.location == location)
            return &p;
    }
    return nullptr;
}

QByteArray MhtmlReader::decodeQuotedPrintable(const QByteArray& text, bool* ok)
{
    *ok = true;
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Every line but the last must have ended in CRLF; the last line has no line end of its
        // own, so none is appended after it.
        const bool lastLine = i + 1 == lines.size();
        if (!lastLine) {
            if (!line.endsWith('\r')) {
                *ok = false; // a bare line feed is not a line end
                return out;
            }
            line.chop(1);
        }
        // The 76 limit is checked after the CR is removed, so it counts the line's visible
        // characters, including a trailing soft-break '='.
        if (line.size() > 76) {
            *ok = false;
            return out;
        }
        bool soft = false;
        for (int j = 0; j < line.size(); ++j) {
            const char c = line.at(j);
            if (c == '=') {
                // A '=' as the line's last character is a soft break: the line joins the next with
                // no CRLF, so "ab=\r\ncd" decodes to "abcd".
                if (j + 1 == line.size()) {
                    soft = true;
                    break;
                }
                // At least one character follows '=' here, so this fails when only one does or
                // when either is not a hex digit.
                if (j + 2 >= line.size() || hexValue(line.at(j + 1)) < 0 || hexValue(line.at(j + 2)) < 0) {
                    *ok = false;
                    return out;
                }
                out.append(char(hexValue(line.at(j + 1)) * 16 + hexValue(line.at(j + 2))));
                j += 2;
            } else if ((uchar(c) >= 33 && uchar(c) <= 126) || c == ' ' || c == '\t') {
                if ((c == ' ' || c == '\t') && j + 1 == line.size()) {
                    *ok = false; // trailing blanks do not survive transport
                    return out;
                }
                out.append(c);
            } else {
                *ok = false;
                return out;
            }
        }
        // A hard line end is restored as CRLF, so "ab\r\ncd" decodes back to "ab\r\ncd".
        if (!soft && !lastLine)
            out.append("\r\n");
    }
    return out;
}

MhtmlDocument MhtmlReader::read(const QByteArray& archive)
{
    MhtmlDocument doc;
    const int headerEnd = archive.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        doc.problem = QStringLiteral("no end of the archive's header");
        return doc;
    }
    if (!parseHeaders(archive.left(headerEnd), &doc.headers)) {
        doc.problem = QStringLiteral("malformed archive header");
        return doc;
    }
    const QByteArray type = doc.header("Content-Type");
    if (!type.toLower().startsWith("multipart/related")) {
        doc.problem = QStringLiteral("not multipart/related: ") + QString::fromLatin1(type);
        return doc;
    }
    doc.boundary = parameter(type, "boundary");
    if (doc.boundary.isEmpty()) {
        doc.problem = QStringLiteral("no boundary");
        return doc;
    }
    // Later delimiters include the CRLF before "--", so that line end belongs to the delimiter and
    // not to the preceding part's body.
    const QByteArray delimiter = "\r\n--" + doc.boundary;
    // The first delimiter may follow the header's blank line directly.
    int pos = archive.indexOf("--" + doc.boundary, headerEnd + 2);
    if (pos < 0) {
        doc.problem = QStringLiteral("no first boundary");
        return doc;
    }
    pos += 2 + doc.boundary.size();
    for (;;) {
        if (archive.mid(pos, 2) == "--")
            break; // the closing delimiter
        if (archive.mid(pos, 2) != "\r\n") {
            doc.problem = QStringLiteral("boundary not followed by a line end");
            return doc;
        }
        pos += 2;
        const int next = archive.indexOf(delimiter, pos);
        if (next < 0) {
            doc.problem = QStringLiteral("part without a closing boundary");
            return doc;
        }
        const QByteArray raw = archive.mid(pos, next - pos);
        const int partHeaderEnd = raw.indexOf("\r\n\r\n");
        if (partHeaderEnd < 0) {
            doc.problem = QStringLiteral("part without a header end");
            return doc;
        }
        MhtmlPart part;
        if (!parseHeaders(raw.left(partHeaderEnd), &part.headers)) {
            doc.problem = QStringLiteral("malformed part header");
            return doc;
        }
        part.contentType = part.header("Content-Type");
        part.encoding = part.header("Content-Transfer-Encoding").toLower();
        part.location = part.header("Content-Location");
        // The body starts after the four bytes of the part's blank line and ends where the next
        // delimiter's CRLF begins.
        const QByteArray encoded = raw.mid(partHeaderEnd + 4);
        if (part.encoding == "quoted-printable") {
            bool ok = false;
            part.body = decodeQuotedPrintable(encoded, &ok);
            if (!ok) {
                doc.problem = QStringLiteral("bad quoted-printable in ") + QString::fromLatin1(part.location);
                return doc;
            }
        } else if (part.encoding == "base64") {
            // Base64 lines lose their CR and are joined before decoding, each held to 76
            // characters; decoding aborts on invalid input instead of skipping it.
            QByteArray compact;
            for (const QByteArray& line : encoded.split('\n')) {
                const QByteArray l = line.endsWith('\r') ? line.left(line.size() - 1) : line;
                if (l.size() > 76) {
                    doc.problem = QStringLiteral("base64 line too long");
                    return doc;
                }
                compact += l;
            }
            const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!result) {
                doc.problem = QStringLiteral("bad base64 in ") + QString::fromLatin1(part.location);
                return doc;
            }
            part.body = *result;
        } else {
            // Any other encoding fails the read, including a part without a
            // Content-Transfer-Encoding header, whose lowercased value is empty.
            doc.problem = QStringLiteral("unknown transfer encoding ") + QString::fromLatin1(part.encoding);
            return doc;
        }
        doc.parts.append(part);
        pos = next + delimiter.size();
    }
    return doc;
}
