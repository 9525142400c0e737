#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <deque>

// Lets the engine free the pictures it decoded for pages already printed.
//
// The engine decodes a picture when it first paints it and keeps the pixels in its memory cache,
// which it trims only from the event loop, which does not run while a document prints: a page of a
// thousand photographs would hold all of them decoded at once. After each page the cache is asked
// to trim itself; it frees the pixels of every picture not drawn in the last second (it never frees
// younger ones). When the pictures of the pages printed within that second pass the budget, the
// print waits until the oldest of them may be freed.
class DecodedPictures {
public:
    // Bytes of pixels (four a pixel) that may stay decoded for printed pages before the print waits.
    static constexpr qint64 defaultBudget = qint64(96) << 20;

    explicit DecodedPictures(qint64 budget = defaultBudget);

    // After a page is printed, with the bytes of the pictures it drew.
    void pagePrinted(qint64 pictureBytes);

private:
    struct Page {
        qint64 printedAt;
        qint64 bytes;
    };

    // Drops the pages printed long enough ago for the cache to free their pictures; true when one was.
    bool dropReleasable(qint64 now);
    void trimCache();

    qint64 budget;
    QElapsedTimer clock;
    std::deque<Page> held;
    qint64 heldBytes = 0;
};
