#pragma once

#include "settings/conversionsettings.h"

class QWebFrame;

// The paper a page asks for in its style sheets: the size and margins of its @page rules (the last
// rule wins, as in the cascade; rules for :first, :left and :right pages are not read).
namespace PageRule {

// Puts the page's paper size, orientation and margins into settings, each only where a rule gives
// it. False when the page has no @page rule with any of them; settings are then left as they were.
bool apply(QWebFrame* frame, PdfSettings* settings);

}
