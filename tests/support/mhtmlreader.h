#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Reads a multipart/related web archive back strictly, for tests: malformed encodings, missing
// boundaries and over-long lines are reported, not tolerated.
struct MhtmlPart {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType;
    QByteArray encoding;
    QByteArray location;
    QByteArray body; // decoded

    QByteArray header(const QByteArray& name) const;
};

struct MhtmlDocument {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray boundary;
    QList<MhtmlPart> parts;
    QString problem; // empty when the archive read well

    bool isValid() const { return problem.isEmpty(); }
    QByteArray header(const QByteArray& name) const;
    // The part at that Content-Location, or null.
    const MhtmlPart* part(const QByteArray& location) const;
};

namespace MhtmlReader {
MhtmlDocument read(const QByteArray& archive);
// Strict quoted-printable decoding; sets ok to false on malformed input.
QByteArray decodeQuotedPrintable(const QByteArray& text, bool* ok);
}
