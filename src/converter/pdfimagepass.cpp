#include "converter/pdfimagepass.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QSize>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdlib>
#include <exception>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// The pixel signature: the picture shrunk to a small square, then the mean colour of each cell of a
// grid on it. Means rather than single pixels, since the printer's copy went through a second JPEG
// encoder; shrunk while decoding, since a JPEG decodes at an eighth of its size for a fraction of the
// time and memory.
constexpr int signatureSide = 32;
constexpr int gridCells = 8;
// Two images match when their signatures differ by at most this much on average and at any one value
// (0-255 per channel); a re-encoded copy stays well inside, another picture does not.
constexpr int meanTolerance = 8;
constexpr int valueTolerance = 48;

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    // An Adobe APP14 segment: its four-component files store inverted CMYK.
    bool adobe = false;
    // Baseline, extended or progressive Huffman coding at 8 bits: what every PDF reader decodes.
    bool usable = false;
};

int readBigEndian16(const QByteArray& data, int at)
{
    return (uchar(data.at(at)) << 8) | uchar(data.at(at + 1));
}

JpegHeader readJpegHeader(const QByteArray& data)
{
    JpegHeader header;
    if (!data.startsWith(QByteArray("\xFF\xD8", 2)))
        return header;
    int at = 2;
    bool frame = false;
    while (at + 4 <= data.size()) {
        if (uchar(data.at(at)) != 0xFF)
            return header;
        const uchar marker = uchar(data.at(at + 1));
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const int length = readBigEndian16(data, at + 2);
        if (length < 2 || at + 2 + length > data.size())
            return header;
        const int body = at + 4;
        if (marker == 0xEE && length >= 7 && data.mid(body, 5) == "Adobe")
            header.adobe = true;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (frame || length < 8)
                return header;
            frame = true;
            const int precision = uchar(data.at(body));
            header.height = readBigEndian16(data, body + 1);
            header.width = readBigEndian16(data, body + 3);
            header.components = uchar(data.at(body + 5));
            if (precision != 8)
                return header;
        } else if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Lossless, hierarchical or arithmetic coding: many readers cannot show it.
            return header;
        }
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    // Four components without the Adobe segment have no agreed meaning (CMYK or YCCK, inverted or not).
    header.usable = frame && header.width > 0 && header.height > 0
        && (header.components == 1 || header.components == 3 || (header.components == 4 && header.adobe));
    return header;
}

using Signature = std::vector<int>;

// The signature of an image already shrunk to signatureSide on each side.
Signature signatureOf(const QImage& shrunk)
{
    Signature signature;
    if (shrunk.size() != QSize(signatureSide, signatureSide))
        return signature;
    const QImage image = shrunk.convertToFormat(QImage::Format_RGB32);
    const int cell = signatureSide / gridCells;
    signature.reserve(gridCells * gridCells * 3);
    for (int row = 0; row < gridCells; ++row) {
        for (int column = 0; column < gridCells; ++column) {
            int sum[3] = {0, 0, 0};
            for (int y = row * cell; y < (row + 1) * cell; ++y) {
                for (int x = column * cell; x < (column + 1) * cell; ++x) {
                    const QRgb rgb = image.pixel(x, y);
                    sum[0] += qRed(rgb);
                    sum[1] += qGreen(rgb);
                    sum[2] += qBlue(rgb);
                }
            }
            for (int channel = 0; channel < 3; ++channel)
                signature.push_back(sum[channel] / (cell * cell));
        }
    }
    return signature;
}

// A JPEG decoded straight to the signature's size; null when it cannot be read.
QImage shrunkJpeg(QByteArray bytes, bool* upright = nullptr)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    if (upright)
        *upright = reader.transformation() == QImageIOHandler::TransformationNone;
    reader.setScaledSize(QSize(signatureSide, signatureSide));
    return reader.read();
}

bool signaturesMatch(const Signature& a, const Signature& b)
{
    if (a.empty() || a.size() != b.size())
        return false;
    long total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int difference = std::abs(a[i] - b[i]);
        if (difference > valueTolerance)
            return false;
        total += difference;
    }
    return total <= long(meanTolerance) * long(a.size());
}

struct Source {
    QByteArray bytes;
    JpegHeader header;
    // Filled on first need: decoding every JPEG up front would cost the memory this pass saves.
    bool sampled = false;
    Signature signature;
};

// The source's signature, decoded as the engine shows it; empty when it cannot be used: a JPEG
// with an EXIF orientation other than upright is shown turned, so its bytes are not the picture.
const Signature& sourceSignature(Source& source)
{
    if (source.sampled)
        return source.signature;
    source.sampled = true;
    bool upright = false;
    const QImage shrunk = shrunkJpeg(source.bytes, &upright);
    if (upright)
        source.signature = signatureOf(shrunk);
    return source.signature;
}

// The signature of a printed image object; empty for a layout this pass does not read.
Signature printedSignature(QPDFObjectHandle image, int width, int height)
{
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (!space.isName() || !dict.getKey("/BitsPerComponent").isInteger()
        || dict.getKey("/BitsPerComponent").getIntValue() != 8 || dict.hasKey("/Decode"))
        return Signature();
    const std::string name = space.getName();
    const int components = name == "/DeviceGray" ? 1 : name == "/DeviceRGB" ? 3 : 0;
    if (!components)
        return Signature();
    // The printer stores opaque pictures as JPEG: those decode shrunk, like the sources.
    if (dict.getKey("/Filter").isNameAndEquals("/DCTDecode")) {
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        const QImage shrunk = shrunkJpeg(QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), int(raw->getSize())));
        return signatureOf(shrunk);
    }
    std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_all);
    const size_t line = size_t(width) * size_t(components);
    if (!data || data->getSize() < line * size_t(height) || line > size_t(std::numeric_limits<int>::max()))
        return Signature();
    const QImage samples(data->getBuffer(), width, height, int(line),
                         components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    return signatureOf(samples.scaled(signatureSide, signatureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void putJpeg(QPDFObjectHandle image, const Source& source)
{
    image.replaceStreamData(std::string(source.bytes.constData(), size_t(source.bytes.size())),
                            QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = image.getDict();
    const int components = source.header.components;
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(components == 1 ? "/DeviceGray"
                                                             : components == 3 ? "/DeviceRGB"
                                                                               : "/DeviceCMYK"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(source.header.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(source.header.height));
    dict.removeKey("/DecodeParms");
    if (components == 4) {
        // Adobe's CMYK JPEGs hold inverted values.
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        for (int i = 0; i < 4; ++i) {
            decode.appendItem(QPDFObjectHandle::newInteger(1));
            decode.appendItem(QPDFObjectHandle::newInteger(0));
        }
        dict.replaceKey("/Decode", decode);
    } else {
        dict.removeKey("/Decode");
    }
}

}

PdfImagePass::PdfImagePass(const QList<QByteArray>& jpegs)
{
    QSet<QByteArray> seen;
    for (const QByteArray& jpeg : jpegs) {
        if (seen.contains(jpeg))
            continue;
        seen.insert(jpeg);
        sources.append(jpeg);
    }
}

namespace {

// The usable sources, and for each width and height the sources of that size.
struct Candidates {
    std::vector<Source> sources;
    QHash<QPair<int, int>, QList<int>> bySize;
};

Candidates candidatesOf(const QList<QByteArray>& jpegs)
{
    Candidates candidates;
    for (const QByteArray& bytes : jpegs) {
        Source source;
        source.bytes = bytes;
        source.header = readJpegHeader(bytes);
        if (!source.header.usable)
            continue;
        candidates.bySize[qMakePair(source.header.width, source.header.height)].append(int(candidates.sources.size()));
        candidates.sources.push_back(source);
    }
    return candidates;
}

// The one source whose pixels the printed image shows, or -1 (none, several, or not comparable).
int matchingSource(QPDFObjectHandle image, Candidates& candidates, const std::set<QPDFObjGen>& masks)
{
    QPDFObjectHandle dict = image.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || masks.count(image.getObjGen()))
        return -1;
    // The source has no transparency; a printed mask means the page drew something else.
    if (dict.hasKey("/SMask") || dict.hasKey("/Mask") || dict.getKey("/ImageMask").isBool())
        return -1;
    if (!dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger())
        return -1;
    const int width = int(dict.getKey("/Width").getIntValue());
    const int height = int(dict.getKey("/Height").getIntValue());
    const auto same = candidates.bySize.constFind(qMakePair(width, height));
    if (same == candidates.bySize.constEnd())
        return -1;
    Signature printed;
    try {
        printed = printedSignature(image, width, height);
    } catch (const std::exception&) {
        return -1;
    }
    if (printed.empty())
        return -1;
    int match = -1;
    for (int index : same.value()) {
        if (!signaturesMatch(sourceSignature(candidates.sources[size_t(index)]), printed))
            continue;
        if (match >= 0)
            return -1;
        match = index;
    }
    return match;
}

}

QList<QSize> PdfImagePass::sizes() const
{
    QList<QSize> found;
    for (const QByteArray& source : sources) {
        const JpegHeader header = readJpegHeader(source);
        if (header.width > 0 && header.height > 0)
            found.append(QSize(header.width, header.height));
    }
    return found;
}

int PdfImagePass::apply(QPDF& pdf)
{
    Candidates candidates = candidatesOf(sources);
    if (candidates.sources.empty())
        return 0;
    const std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
    std::set<QPDFObjGen> masks;
    for (QPDFObjectHandle object : objects) {
        if (object.isStream() && object.getDict().getKey("/SMask").isStream())
            masks.insert(object.getDict().getKey("/SMask").getObjGen());
    }
    int replaced = 0;
    for (QPDFObjectHandle object : objects) {
        if (!object.isStream())
            continue;
        const int match = matchingSource(object, candidates, masks);
        if (match < 0)
            continue;
        putJpeg(object, candidates.sources[size_t(match)]);
        ++replaced;
    }
    return replaced;
}
