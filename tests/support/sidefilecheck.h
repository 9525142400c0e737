#pragma once

// A page with links, headings and form fields spread over several printed pages, and the check of a
// side file's lines against where Poppler finds each item's text in the PDF.

#include <QByteArray>
#include <QString>

namespace SideFileCheck {

// Each item shows one word of its own; tall gaps of the given height push the items onto several
// pages; extraWidth widens the content beyond the viewport.
QString fixturePage(int gap, int extraWidth = 0);

// The number of item lines (links, headings, form lines) the fixture's side file holds with links,
// headings and forms switched on.
constexpr int fixtureLineCount = 4 + 4 + 5;

// Checks every line of text (a side file with links, headings and forms on) against the PDF at
// pdfPath: each item on the page where Poppler finds its word, x and y within 3 points of the word's
// left edge and top. Returns an empty string when all agree, else what disagreed. pagesSeen receives the
// number of distinct pages the lines name.
QString compareWithPdf(const QByteArray& text, const QString& pdfPath, int* pagesSeen = nullptr);

}
