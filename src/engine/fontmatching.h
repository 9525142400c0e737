#pragma once

// Font names matched the way a browser on a Debian system matches them.
//
// The engine takes a family of a style only when the font database knows it by that name, and
// otherwise goes on to the next family of the list, or to the standard (serif) font. Pages ask for
// Arial, Helvetica, Times or Courier far more often than for anything else, and a Debian system
// has none of them but their metric-compatible stand-ins (the Liberation fonts): a browser prints
// those, with the same line breaks as the page's author saw, where the engine would fall to DejaVu,
// wider, or to a serif face for a sans-serif text.
namespace FontMatching {

// Makes the common proprietary families resolve to their metric-compatible stand-ins, when those are
// installed. Idempotent; to be called before the first page lays text out.
void install();

} // namespace FontMatching
