#pragma once

#include "inspection/elementtext.h"

class QWebFrame;

// Sorts the main frame's `a` elements into links to a place in a document (internal) and all other
// links (external), each with its href exactly as written. Child frames are not visited. With both
// switches off nothing is recorded; keepInternalLinks alone has no further effect.
void collectLinks(QWebFrame* frame, bool keepInternalLinks, bool keepExternalLinks,
                  ElementTexts& internalLinks, ElementTexts& externalLinks);
