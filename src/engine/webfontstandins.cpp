/*
 * Turns a font engine that has no file behind it into a font registered from memory with the font
 * database, and returns a QRawFont of that copy at the engine's size. standInFor reads the
 * engine's sfnt tables, adds a new name table from nameTable and packs them with fontFile. The
 * family is cached per face in families, empty when no copy could be made. Each sized QRawFont is
 * cached in fonts, so a face is registered at most once and failures are not retried. The
 * destructor removes every font that was registered.
 */
#include "engine/webfontstandins.h"

#include <QFont>
#include <QFontDatabase>
#include <QtEndian>

#include <QtGui/private/qfontengine_p.h>

#include <cstring>

namespace {

// Every table a font of the engine can carry that a renderer or the PDF writer may read; the name
// table is written anew.
const char* const copiedTables[] = {
    "OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "post", "prep",
    "CFF ", "CFF2", "GDEF", "GPOS", "GSUB", "kern", "vhea", "vmtx", "VORG",
};

quint32 tagOf(const char* name)
{
    return MAKE_TAG(name[0], name[1], name[2], name[3]);
}

void put16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}

// A name table that gives the font a family of its own, so that it cannot be taken for an
// installed font, and keeps the PostScript name under which the PDF lists it.
QByteArray nameTable(const QString& family, const QByteArray& postscriptName)
{
    const QList<QPair<quint16, QString>> names {
        {1, family}, {2, QStringLiteral("Regular")}, {4, family}, {6, QString::fromLatin1(postscriptName)},
    };
    QByteArray strings;
    QByteArray table;
    put16(table, 0);
    put16(table, quint16(names.size()));
    // The string storage starts after the 6-byte header and one 12-byte record per name: offset 54
    // for the four names here.
    put16(table, quint16(6 + 12 * names.size()));
    for (const auto& name : names) {
        QByteArray utf16;
        for (const QChar c : name.second)
            put16(utf16, c.unicode());
        put16(table, 3);     // Windows
        put16(table, 1);     // Unicode BMP
        put16(table, 0x409); // English
        put16(table, name.first);
        // Length and offset count bytes of big-endian UTF-16 text, and the offset is measured from
        // the start of the string storage.
        put16(table, quint16(utf16.size()));
        put16(table, quint16(strings.size()));
        strings += utf16;
    }
    return table + strings;
}

// The bytes of a font file holding the given tables.
QByteArray fontFile(QMap<quint32, QByteArray> tables, bool cff)
{
    const quint16 count = quint16(tables.size());
    quint16 power = 1;
    quint16 exponent = 0;
    // power ends as the largest power of two not above count, and exponent as its log2. For 14
    // tables that gives power 8 and exponent 3, so 128 is written, then a shift of 224 - 128 = 96.
    while (power * 2 <= count) {
        power *= 2;
        ++exponent;
    }
    QByteArray out;
    put32(out, cff ? tagOf("OTTO") : 0x00010000);
    put16(out, count);
    put16(out, quint16(power * 16));
    put16(out, exponent);
    put16(out, quint16(count * 16 - power * 16));
    // Table data begins after the 12-byte header and one 16-byte record per table.
    quint32 offset = 12 + 16 * count;
    QByteArray data;
    // QMap iterates by ascending tag, so the directory records come out sorted by tag.
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        QByteArray table = it.value();
        const quint32 length = quint32(table.size());
        // Padding to four bytes serves the checksum and the next offset, while the recorded length
        // stays the unpadded size.
        while (table.size() % 4)
            table.append('\0');
        quint32 sum = 0;
        for (int i = 0; i < table.size(); i += 4)
            sum += qFromBigEndian<quint32>(table.constData() + i);
        put32(out, it.key());
        put32(out, sum);
        put32(out, offset + quint32(data.size()));
        put32(out, length);
        data += table;
    }
    return out + data;
}

} // namespace

WebFontStandIns::~WebFontStandIns()
{
    for (int id : registered)
        QFontDatabase::removeApplicationFont(id);
}

QRawFont WebFontStandIns::standInFor(QFontEngine* engine)
{
    // A multi engine or an engine with a file name gets an invalid font.
    if (!engine || engine->type() == QFontEngine::Multi || !engine->faceId().filename.isEmpty())
        return QRawFont();

    const QFontEngine::FaceId face = engine->faceId();
    // A face without a uuid is keyed by the engine's address, so each such engine is tried on its
    // own.
    const QByteArray key = face.uuid.isEmpty() ? QByteArray::number(quintptr(engine)) : face.uuid + '/' + QByteArray::number(face.index);
    auto known = families.constFind(key);
    if (known == families.constEnd()) {
        QString family;
        QMap<quint32, QByteArray> tables;
        for (const char* name : copiedTables) {
            const QByteArray table = engine->getSfntTable(tagOf(name));
            if (!table.isEmpty())
                tables.insert(tagOf(name), table);
        }
        const bool outlines = tables.contains(tagOf("glyf")) && tables.contains(tagOf("loca"));
        const bool cff = tables.contains(tagOf("CFF "));
        // A file needs head, cmap and maxp, plus outlines from glyf with loca or from CFF.
        // Otherwise family stays empty and the empty name is cached.
        if (tables.contains(tagOf("head")) && tables.contains(tagOf("cmap")) && tables.contains(tagOf("maxp"))
            && (outlines || cff)) {
            const QString unique = QStringLiteral("platen web font %1").arg(families.size() + 1);
            // Only what a PDF name may hold as it is.
            QByteArray postscriptName;
            for (const char c : engine->properties().postscriptName) {
                // Keeps printable ASCII only, leaving out the PDF delimiters, '#' and '%'. A name
                // left empty becomes "WebFont" with a running number.
                if (c > ' ' && c <= '~' && !std::strchr("[](){}<>/%#", c))
                    postscriptName += c;
            }
            if (postscriptName.isEmpty())
                postscriptName = "WebFont" + QByteArray::number(families.size() + 1);
            tables.insert(tagOf("name"), nameTable(unique, postscriptName));
            // The file is tagged as CFF-flavoured ("OTTO") only when there are no glyf/loca
            // outlines.
            const int id = QFontDatabase::addApplicationFontFromData(fontFile(tables, cff && !outlines));
            if (id >= 0) {
                registered.append(id);
                family = QFontDatabase::applicationFontFamilies(id).value(0);
            }
        }
        known = families.insert(key, family);
    }
    if (known->isEmpty())
        return QRawFont();

    // Every run of text asks again: the fonts are made once a size.
    const QByteArray sized = key + '@' + QByteArray::number(engine->fontDef.pixelSize, 'g', 10);
    const auto made = fonts.constFind(sized);
    if (made != fonts.constEnd())
        return *made;
    QFont font(*known);
    // NoFontMerging stops other fonts from filling in. If the database still resolves a different
    // family, the result is discarded.
    font.setStyleStrategy(QFont::NoFontMerging);
    QRawFont standIn = QRawFont::fromFont(font);
    if (!standIn.isValid() || standIn.familyName() != *known)
        standIn = QRawFont();
    else
        standIn.setPixelSize(engine->fontDef.pixelSize);
    // Invalid results are cached as well, so a failing size is not tried again.
    fonts.insert(sized, standIn);
    return standIn;
}
