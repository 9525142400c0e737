#pragma once

#include <QString>

class QWebFrame;

// Which characters of a page no installed font has. The engine leaves such characters out of the
// drawing altogether (not even a box), so a page in a script the system has no font for would lose
// its text without a sign; the converter warns instead.
class FontCoverage {
public:
    // The distinct characters of the frame's text and its child frames' that no installed font has,
    // in the order they first appear, at most limit of them; *total counts every occurrence. Empty
    // when a frame may load web fonts (they may have the characters).
    static QString missingIn(QWebFrame* frame, int limit, int* total);
    // The same for a text.
    static QString missingIn(const QString& text, int limit, int* total);
};
