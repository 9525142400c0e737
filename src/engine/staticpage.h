#pragma once

class QWebFrame;

// Whether anything can still change a loaded page while the converter waits for its scripts: a
// script (or an inline event handler), a timed refresh, a CSS animation or transition, an SVG
// animation, a marquee, a media element, a plugin, or a web font that may still be arriving. A page
// with none of these looks the same after any wait, so the wait can be skipped.
namespace StaticPage {
// The frame and all its child frames; scriptsRun says whether the page's own scripts are switched
// on (when they are not, script elements and handlers change nothing).
bool isStatic(QWebFrame* frame, bool scriptsRun);
}
