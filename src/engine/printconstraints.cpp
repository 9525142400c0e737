/*
 * Measures the laid-out document for the paginator in one script call and converts the answer into
 * frame pixels. The script collects text line boxes; boxes that must stay whole (replaced and form
 * elements, table rows, svg drawings, anything with break-inside avoid); the tops and bottoms of
 * elements that force a break; and, for each table with a visible head or foot, its head and foot
 * rectangles and the extent of its body rows, plus a span from the head's top to the bottom of its
 * topmost body row. read() then scales every value by the zoom factor, rounding tops down and
 * bottoms up.
 */
#include "engine/printconstraints.h"

#include "engine/enginescript.h"

#include <QVariant>
#include <QWebFrame>

#include <algorithm>
#include <cmath>

namespace {

// Everything in one pass so that a long document costs one round trip into the engine. Values are
// page coordinates in CSS pixels; the caller applies the zoom. Forced breaks and avoid boxes are read
// from both the page-break-* and the break-* properties, whichever the engine knows.
const char* const constraintScript = R"JS(
(function () {
  var sx = window.pageXOffset || 0, sy = window.pageYOffset || 0;
  var lines = [], spans = [], forced = [], tables = [];
  var root = document.body || document.documentElement;
  if (!root) return { l: lines, s: spans, f: forced, t: tables };

  var range = document.createRange();
  var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null, false);
  var nonSpace = /\S/;
  for (var n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!nonSpace.test(n.data)) continue;
    range.selectNodeContents(n);
    var rs = range.getClientRects();
    for (var i = 0; i < rs.length; ++i) {
      var r = rs[i];
      if (r.bottom > r.top) lines.push(r.top + sy, r.bottom + sy);
    }
  }
  if (range.detach) range.detach();

  var atomic = { IMG: 1, CANVAS: 1, VIDEO: 1, IFRAME: 1, OBJECT: 1, EMBED: 1, INPUT: 1,
                 TEXTAREA: 1, SELECT: 1, BUTTON: 1, TR: 1, svg: 1, SVG: 1 };
  var forcing = { page: 1, always: 1, left: 1, right: 1, recto: 1, verso: 1 };
  var els = root.getElementsByTagName('*');
  var count = els.length;
  for (var k = 0; k < count; ++k) {
    var el = els[k];
    // The outer svg element holds its whole drawing.
    if (el.ownerSVGElement) continue;
    var cs = window.getComputedStyle(el, null);
    if (!cs) continue;
    var isAtomic = atomic[el.tagName] === 1;
    var inside = cs.getPropertyValue('page-break-inside') + ' ' + cs.getPropertyValue('break-inside');
    var avoid = inside.indexOf('avoid') >= 0;
    var before = forcing[cs.getPropertyValue('page-break-before')] === 1
              || forcing[cs.getPropertyValue('break-before')] === 1;
    var after = forcing[cs.getPropertyValue('page-break-after')] === 1
             || forcing[cs.getPropertyValue('break-after')] === 1;
    if (!isAtomic && !avoid && !before && !after) continue;
    if (el.getClientRects().length === 0) continue;
    var b = el.getBoundingClientRect();
    if (isAtomic || avoid) spans.push(b.top + sy, b.bottom + sy);
    if (before) forced.push(b.top + sy);
    if (after) forced.push(b.bottom + sy);
  }

  var tbls = root.getElementsByTagName('table');
  for (var t = 0; t < tbls.length; ++t) {
    var table = tbls[t];
    var head = table.tHead, foot = table.tFoot;
    if (!head && !foot) continue;
    var hr = head && head.getClientRects().length ? head.getBoundingClientRect() : null;
    var fr = foot && foot.getClientRects().length ? foot.getBoundingClientRect() : null;
    if (!hr && !fr) continue;
    var rows = table.rows, bodyTop = null, bodyBottom = null, firstBottom = null;
    for (var j = 0; j < rows.length; ++j) {
      var row = rows[j];
      if (row.parentNode === head || row.parentNode === foot) continue;
      if (row.getClientRects().length === 0) continue;
      var rr = row.getBoundingClientRect();
      if (bodyTop === null || rr.top < bodyTop) { bodyTop = rr.top; firstBottom = rr.bottom; }
      if (bodyBottom === null || rr.bottom > bodyBottom) bodyBottom = rr.bottom;
    }
    if (bodyTop === null) continue;
    tables.push(hr ? 1 : 0, hr ? hr.left + sx : 0, hr ? hr.top + sy : 0, hr ? hr.right + sx : 0, hr ? hr.bottom + sy : 0,
                fr ? 1 : 0, fr ? fr.left + sx : 0, fr ? fr.top + sy : 0, fr ? fr.right + sx : 0, fr ? fr.bottom + sy : 0,
                bodyTop + sy, bodyBottom + sy);
    // A header left alone at the foot of a page, its rows all on the next, helps nobody.
    if (hr) spans.push(hr.top + sy, firstBottom + sy);
  }
  return { l: lines, s: spans, f: forced, t: tables };
})()
)JS";

int down(double v, double zoom) { return int(std::floor(v * zoom)); }
int up(double v, double zoom) { return int(std::ceil(v * zoom)); }

// Reads four values from at onward as left, top, right, bottom; a right or bottom before its left
// or top gives zero width or height instead of a negative one.
QRect rectOf(const QVariantList& l, int at, double zoom)
{
    const int left = down(l.at(at).toDouble(), zoom);
    const int top = down(l.at(at + 1).toDouble(), zoom);
    const int right = up(l.at(at + 2).toDouble(), zoom);
    const int bottom = up(l.at(at + 3).toDouble(), zoom);
    return QRect(left, top, qMax(0, right - left), qMax(0, bottom - top));
}

} // namespace

PrintConstraints PrintConstraints::read(QWebFrame* frame)
{
    PrintConstraints c;
    // A null frame or a frame without a page yields empty constraints without running any script.
    if (!frame || !frame->page())
        return c;

    // Keys missing from the answer, or an answer that is not an object, give empty lists below and
    // so no constraints of that kind.
    const QVariantMap result = EngineScript::evaluate(frame, QString::fromLatin1(constraintScript)).toMap();

    // Script coordinates are CSS pixels; the frame paints and measures in zoomed pixels.
    const double zoom = frame->zoomFactor() > 0 ? frame->zoomFactor() : 1.0;

    const QVariantList lines = result.value(QStringLiteral("l")).toList();
    const QVariantList spans = result.value(QStringLiteral("s")).toList();
    // Both lists hold top, bottom pairs, so each pair becomes at most one span.
    c.spans.reserve((lines.size() + spans.size()) / 2);
    // Line spans come first and are marked as text; entries from the spans list (elements and
    // table heads) are not.
    for (const QVariantList* list : {&lines, &spans}) {
        // Stepping by two while i + 1 < size drops an unpaired trailing value.
        for (int i = 0; i + 1 < list->size(); i += 2) {
            Span s;
            s.top = down(list->at(i).toDouble(), zoom);
            s.bottom = up(list->at(i + 1).toDouble(), zoom);
            s.text = list == &lines;
            // A span that rounds to no height cannot hold a break inside it and is left out.
            if (s.bottom > s.top)
                c.spans.append(s);
        }
    }

    const QVariantList forced = result.value(QStringLiteral("f")).toList();
    // Element places are whole pixels cut down (the engine's enclosing rectangle); a break rounded up
    // past a fractional top would leave the element's first pixel, and so its place, on the page before.
    for (const QVariant& f : forced)
        c.forcedBreaks.append(int(std::floor(f.toDouble() * zoom)));
    // Sorted and deduplicated as the header promises: the bottom of one element breaking after and
    // the top of the next breaking before often fall on the same pixel and become one break.
    std::sort(c.forcedBreaks.begin(), c.forcedBreaks.end());
    c.forcedBreaks.erase(std::unique(c.forcedBreaks.begin(), c.forcedBreaks.end()), c.forcedBreaks.end());

    const QVariantList tables = result.value(QStringLiteral("t")).toList();
    // Each table is twelve values: head flag, head left, top, right, bottom, foot flag, foot left,
    // top, right, bottom, then body top and body bottom.
    constexpr int fields = 12;
    // A trailing record shorter than twelve values is skipped rather than read past the list's
    // end.
    for (int i = 0; i + fields <= tables.size(); i += fields) {
        Table t;
        // A zero flag leaves head a null rectangle; the zeros sent in its place are not read.
        if (tables.at(i).toInt())
            t.head = rectOf(tables, i + 1, zoom);
        if (tables.at(i + 5).toInt())
            t.foot = rectOf(tables, i + 6, zoom);
        // The body extent is rounded outward like the spans.
        t.bodyTop = down(tables.at(i + 10).toDouble(), zoom);
        t.bodyBottom = up(tables.at(i + 11).toDouble(), zoom);
        c.tables.append(t);
    }
    return c;
}
