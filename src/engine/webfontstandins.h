#pragma once

#include <QHash>
#include <QRawFont>

class QFontEngine;

// Fonts that a page downloads (@font-face) reach the painter as fonts made from memory, which the
// PDF writer cannot embed: it draws their glyphs as outlines, the text is lost to search and copy
// and the file grows many times over. Each such font is registered once as an application font,
// whose data the writer can read, and its text is drawn again with that stand-in: the same glyphs
// of the same file, embedded as a subset font with its text.
class WebFontStandIns {
public:
    ~WebFontStandIns();

    // The stand-in for a font engine made from memory, at the engine's size; an invalid font when
    // the engine has a file of its own or its data cannot be read back as a font.
    QRawFont standInFor(QFontEngine* engine);

private:
    QHash<QByteArray, QString> families; // by the engine's face id, "" when it cannot stand in
    QHash<QByteArray, QRawFont> fonts;   // by face id and pixel size
    QList<int> registered;               // application font ids, removed again at the end
};
