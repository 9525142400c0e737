/*
 * Converts file names between raw bytes and QString so that any byte sequence survives the round
 * trip. decode copies valid UTF-8 runs through fromUtf8 and turns each stray byte into the lone
 * surrogate 0xDC00 plus that byte. encode finds those surrogates and writes their bytes back
 * between the UTF-8 runs. validSequence decides where a run stops.
 */
#include "utilities/localpath.h"

namespace LocalPath {

namespace {

// The length of the valid UTF-8 sequence starting at i, or 0 when the byte there starts none (an
// overlong form, a surrogate or a value past U+10FFFF counts as invalid, as for a strict decoder).
int validSequence(const QByteArray& bytes, int i)
{
    const auto at = [&bytes](int k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned int value = 0;
    // 0xc0 and 0xc1 are left out: they could only start an overlong two-byte form.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = at(i + k);
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }
    // Example: E0 80 80 builds value 0, below 0x800, so it is an overlong form; ED A0 80 builds
    // 0xD800, a surrogate; both give 0.
    if ((length == 3 && (value < 0x800 || (value >= 0xd800 && value <= 0xdfff)))
        || (length == 4 && (value < 0x10000 || value > 0x10ffff)))
        return 0;
    return length;
}

}

QString decode(const QByteArray& bytes)
{
    QString path;
    path.reserve(bytes.size());
    int start = 0;
    int i = 0;
    while (i < bytes.size()) {
        const int length = validSequence(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + start, i - start);
        // Bytes below 0x80 always form a sequence, so only 0x80..0xFF get here, landing in
        // U+DC80..U+DCFF.
        path += QChar(ushort(0xdc00 + static_cast<unsigned char>(bytes.at(i))));
        start = ++i;
    }
    // The run after the last stray byte, or the whole input when there was none.
    path += QString::fromUtf8(bytes.constData() + start, i - start);
    return path;
}

QString decode(const char* bytes)
{
    return bytes ? decode(QByteArray(bytes)) : QString();
}

QByteArray encode(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    int start = 0;
    for (int i = 0; i < path.size(); ++i) {
        const ushort unit = path.at(i).unicode();
        // A low surrogate right after a high one is half of a real character, so toUtf8 encodes it
        // with its pair.
        const bool escapedByte = unit >= 0xdc80 && unit <= 0xdcff
            && (i == 0 || !path.at(i - 1).isHighSurrogate());
        if (!escapedByte)
            continue;
        bytes += path.midRef(start, i - start).toUtf8();
        bytes += char(unit - 0xdc00);
        start = i + 1;
    }
    bytes += path.midRef(start).toUtf8();
    return bytes;
}

}
