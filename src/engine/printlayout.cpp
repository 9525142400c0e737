#include "engine/printlayout.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <cmath>

namespace {

using Span = PrintConstraints::Span;

// Spans sorted by top with the running maximum of their bottoms: the first index whose running
// maximum passes b is the highest-reaching span that starts above b, found by bisection. A span may
// guard a range narrower than itself; a break it moves goes to its real top.
struct SpanIndex {
    QVector<int> tops;
    QVector<int> reach;
    QVector<int> realTops;

    explicit SpanIndex(QVector<Span> spans, QVector<int> real = QVector<int>())
    {
        if (real.size() != spans.size()) {
            real.clear();
            for (const Span& s : spans)
                real.append(s.top);
        }
        QVector<int> order(spans.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return spans.at(a).top < spans.at(b).top; });
        tops.reserve(spans.size());
        reach.reserve(spans.size());
        realTops.reserve(spans.size());
        int highest = INT_MIN;
        for (int i : order) {
            highest = qMax(highest, spans.at(i).bottom);
            tops.append(spans.at(i).top);
            reach.append(highest);
            realTops.append(real.at(i));
        }
    }

    // Index of the span with the smallest top among those with top < b < bottom, or -1.
    int cutAt(int b) const
    {
        const int starting = int(std::lower_bound(tops.cbegin(), tops.cend(), b) - tops.cbegin());
        const auto first = std::upper_bound(reach.cbegin(), reach.cbegin() + starting, b);
        return first == reach.cbegin() + starting ? -1 : int(first - reach.cbegin());
    }

    // Whether some span lies (partly) in the open range (from, to).
    bool anyIn(int from, int to) const
    {
        const int starting = int(std::lower_bound(tops.cbegin(), tops.cend(), to) - tops.cbegin());
        return starting > 0 && reach.at(starting - 1) > from;
    }
};

int bottomOf(const QRect& r) { return r.y() + r.height(); }

// A text rectangle is as tall as its font, not its line: with a line height below the font's height
// each line overlaps the next, and a paragraph would chain into one span that allows no break, to be
// cut anywhere once taller than a page. Two rectangles that overlap by less than half the shorter one
// are different lines; like a browser, the break between them goes to the middle of their overlap.
QVector<Span> separateLines(const QVector<Span>& spans)
{
    QVector<int> order;
    for (int i = 0; i < spans.size(); ++i) {
        if (spans.at(i).text)
            order.append(i);
    }
    std::sort(order.begin(), order.end(), [&spans](int a, int b) { return spans.at(a).top < spans.at(b).top; });
    QVector<Span> separated(spans);
    int tallest = 0;
    for (int k = 0; k < order.size(); ++k) {
        const Span& below = spans.at(order.at(k));
        // Only lines that start at most one line height higher can reach into this one.
        for (int j = k - 1; j >= 0 && below.top - spans.at(order.at(j)).top <= tallest; --j) {
            const Span& above = spans.at(order.at(j));
            const int overlap = above.bottom - below.top;
            if (overlap <= 0 || below.top == above.top
                || 2 * overlap >= qMin(above.bottom - above.top, below.bottom - below.top))
                continue;
            const int middle = below.top + overlap / 2;
            separated[order.at(j)].bottom = qMin(separated.at(order.at(j)).bottom, middle);
            separated[order.at(k)].top = qMax(separated.at(order.at(k)).top, middle);
        }
        tallest = qMax(tallest, below.bottom - below.top);
    }
    return separated;
}

// The spans a break may not cut: those that fit on a page, each guarding the range it really
// occupies (see the comment inside), and breaking to its real top when it moves a break.
SpanIndex breakableSpans(const QVector<Span>& spans, double pageHeight)
{
    QVector<Span> fitting;
    QVector<int> fittingTops;
    fitting.reserve(spans.size());
    fittingTops.reserve(spans.size());
    for (const Span& s : spans) {
        if (s.bottom - s.top > pageHeight)
            continue;
        // Boxes often share a pixel with their neighbours (collapsed table borders, rounding outwards);
        // taken at face value, a run of rows would chain into one span that allows no break at all. A
        // line of text keeps its full height: the engine paints it on both pages if a pixel of it shows.
        if (!s.text && s.bottom - s.top > 2)
            fitting.append(Span{s.top + 1, s.bottom - 1});
        else
            fitting.append(s);
        fittingTops.append(s.top);
    }
    return SpanIndex(fitting, fittingTops);
}

// The table heads and feet painted again at a page's edge: only those no taller than half a page,
// cut to the document's width.
class RepeatedTableParts {
public:
    RepeatedTableParts(const QVector<PrintConstraints::Table>& tables, const QRect& box, double pageHeight)
        : tables(tables)
        , box(box)
        , pageHeight(pageHeight)
    {
    }

    // The head of the innermost table whose body the page starting at y continues.
    QRect headerAt(int y) const
    {
        return innermost(&Table::head, [y](const Table& t) { return y >= bottomOf(t.head) && y < t.bodyBottom; });
    }

    // The foot of the innermost table whose body a break at b cuts.
    QRect footerAt(int b) const
    {
        return innermost(&Table::foot, [b](const Table& t) { return b > t.bodyTop && b < t.bodyBottom; });
    }

private:
    using Table = PrintConstraints::Table;

    // The part of the deepest table that takes it, cut to the document's width; empty when none does.
    template <typename Takes>
    QRect innermost(QRect Table::*part, Takes takes) const
    {
        QRect best;
        for (const Table& t : tables) {
            const QRect& candidate = t.*part;
            if (candidate.isEmpty() || candidate.height() > pageHeight / 2 || !takes(t))
                continue;
            if (best.isNull() || candidate.y() > best.y())
                best = candidate;
        }
        return best.isNull() ? QRect() : clipToBox(best);
    }

    QRect clipToBox(const QRect& r) const
    {
        const int left = qMax(r.x(), box.x());
        const int right = qMin(r.x() + r.width(), box.x() + box.width());
        return right > left ? QRect(left, r.y(), right - left, r.height()) : QRect();
    }

    const QVector<Table>& tables;
    const QRect box;
    const double pageHeight;
};

// Where a page ends (see PrintLayout::paginate).
struct BreakFinder {
    const SpanIndex& breakable;
    const SpanIndex& content;
    const QVector<int>& forced;
    int end;

    // The break of the page that starts at y and has room pixels for the document.
    int next(int y, double room) const
    {
        int limit = int(std::floor(y + room));
        if (limit <= y)
            limit = y + 1;
        // A forced break before anything was printed on the page would only leave it blank.
        for (auto f = std::upper_bound(forced.cbegin(), forced.cend(), y); f != forced.cend(); ++f) {
            if (*f > limit || *f >= end)
                break;
            if (content.anyIn(y, *f))
                return *f;
        }
        if (limit >= end)
            return end;
        const double lowest = y + room / 4;
        int b = limit;
        while (b > lowest) {
            const int cut = breakable.cutAt(b);
            if (cut < 0)
                return b;
            b = qMin(b - 1, breakable.realTops.at(cut));
        }
        return limit;
    }
};

} // namespace

PrintLayout PrintLayout::paginate(const PrintConstraints& constraints, const QRect& box, double pageHeight,
                                  bool repeatHeader, bool repeatFooter)
{
    PrintLayout layout;
    layout.documentBox = box;
    // A page shorter than a pixel (absurd paper) still advances by one pixel a page.
    if (!(pageHeight >= 1.0))
        pageHeight = 1.0;

    const int start = box.y();
    const int end = box.y() + qMax(0, box.height());

    const SpanIndex breakable = breakableSpans(separateLines(constraints.spans), pageHeight);
    const SpanIndex content(constraints.spans);
    const BreakFinder breaks {breakable, content, constraints.forcedBreaks, end};
    const RepeatedTableParts tableParts(constraints.tables, box, pageHeight);

    int y = start;
    do {
        Page page;
        page.top = y;
        if (repeatHeader)
            page.header = tableParts.headerAt(y);
        double room = pageHeight - page.shift();
        int b = y >= end ? end : breaks.next(y, room);
        if (repeatFooter && b < end) {
            const QRect foot = tableParts.footerAt(b);
            if (!foot.isEmpty() && room - foot.height() >= 1.0) {
                b = breaks.next(y, room - foot.height());
                if (tableParts.footerAt(b) == foot)
                    page.footer = foot;
            }
        }
        page.bottom = b;
        layout.pageList.append(page);
        y = b;
    } while (y < end);

    // What is left after the last break may be no more than the document's closing margin or
    // padding; a browser ends margins at a page break and prints no page for it. (A document without
    // any content to measure is printed whole.)
    while (layout.pageList.size() > 1 && !constraints.spans.isEmpty()) {
        const Page& last = layout.pageList.last();
        if (last.bottom - last.top > pageHeight / 4 || content.anyIn(last.top, last.bottom) || !last.footer.isEmpty())
            break;
        layout.pageList.removeLast();
    }
    return layout;
}

void PrintLayout::setPlacement(double pointsPerPixel, const QPointF& origin)
{
    scale = pointsPerPixel;
    originPoints = origin;
}

QPair<int, QRectF> PrintLayout::locate(const QRectF& rect, double contentTop) const
{
    const QPair<int, QRectF> none(0, QRectF());
    if (pageList.isEmpty() || scale <= 0)
        return none;

    // Only the part inside the printed box was printed. Zero-sized boxes (an empty anchor) still have
    // a place when it lies in the box.
    const QRectF printed(documentBox);
    const double left = qMax(rect.left(), printed.left());
    const double right = qMin(rect.right(), printed.right());
    double top = qMax(rect.top(), printed.top());
    const double bottom = qMin(rect.bottom(), printed.bottom());
    if (right < left || bottom < top)
        return none;
    if ((rect.width() > 0 && right <= left) || (rect.height() > 0 && bottom <= top))
        return none;

    // The page whose range holds the top; the last page also takes what starts right at its end.
    auto page = std::upper_bound(pageList.cbegin(), pageList.cend(), top,
                                 [](double v, const Page& p) { return v < p.top; });
    if (page == pageList.cbegin())
        return none;
    --page;
    if (contentTop >= page->bottom && contentTop < bottom) {
        auto moved = std::upper_bound(page, pageList.cend(), contentTop,
                                      [](double v, const Page& p) { return v < p.top; });
        --moved;
        if (moved != page && bottom > moved->top) {
            page = moved;
            top = qMax(top, double(page->top));
        }
    }
    const int number = int(page - pageList.cbegin()) + 1;
    const double visibleBottom = qMin(bottom, double(page->bottom));

    QRectF placed(originPoints.x() + (left - documentBox.x()) * scale,
                  originPoints.y() + (top - page->top + page->shift()) * scale,
                  (right - left) * scale,
                  qMax(0.0, visibleBottom - top) * scale);
    return qMakePair(number, placed);
}
