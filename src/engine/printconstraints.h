#pragma once

#include <QRect>
#include <QVector>

class QWebFrame;

// What pagination must respect, read from the laid-out document. All values are frame pixels
// (document coordinates, zoom applied), so they match QWebElement::geometry() and QWebFrame::render.
struct PrintConstraints {
    // [top, bottom): a break strictly inside would cut a line, an atomic box, a row or an avoid box.
    struct Span {
        int top = 0;
        int bottom = 0;
        bool text = false; // a line of text: the engine paints it whole wherever any pixel of it shows
    };
    // A table with a thead and/or tfoot; head or foot is a null rectangle when the table has none.
    struct Table {
        QRect head;
        QRect foot;
        int bodyTop = 0;
        int bodyBottom = 0;
    };

    QVector<Span> spans;
    QVector<int> forcedBreaks; // sorted, unique
    QVector<Table> tables;

    // One script call over the frame's document; scripts are enabled for that call only.
    static PrintConstraints read(QWebFrame* frame);
};
