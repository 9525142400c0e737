#pragma once

#include "engine/printlayout.h"
#include "engine/printedfonts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QWebElement>

#include <optional>

class PageDecoration;
class QPrinter;
class QWebFrame;

// Our print state of one frame, kept as a child object of the frame so that it goes with it.
class FramePrintState : public QObject {
    Q_OBJECT
public:
    // The frame's state, created on first use.
    static FramePrintState* of(QWebFrame* frame);
    // The frame's state, or null when it has none yet.
    static FramePrintState* find(const QWebFrame* frame);

    QWebElement elementToRender;

    void storeLayout(const QPrinter* printer, const PrintLayout& layout);
    // The layout of the last print with that printer, or null.
    const PrintLayout* layoutFor(const QPrinter* printer) const;

    const QPrinter* context = nullptr;
    PageDecoration* decoration = nullptr;
    // Sizes of the page's JPEG files, which the PDF gets back after the print: pictures of another
    // size are stored losslessly. Unset: every picture as the printer chooses.
    std::optional<QList<QSize>> jpegSizes;
    // What the last print's PDF writer left out of its fonts, to be put in after the print.
    PrintedFonts::Fonts printedFonts;

private:
    explicit FramePrintState(QWebFrame* frame);
    QHash<const QPrinter*, PrintLayout> layouts;
};
