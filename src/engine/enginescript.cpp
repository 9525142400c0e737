/*
 * Runs our scripts in a frame whatever the page's script setting, by switching JavascriptEnabled
 * on around a single evaluation and off again after it. withSheetsMayLoadFonts wraps an expression
 * in a function scope that declares sheetsMayLoadFonts locally; both evaluate overloads go through
 * withScripts, the element one with the element's own frame.
 */
#include "engine/enginescript.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

template <typename Call>
QVariant withScripts(QWebFrame* frame, Call call)
{
    // Without a page there are no settings to switch, so nothing runs and the result is an invalid
    // QVariant.
    if (!frame || !frame->page())
        return QVariant();
    QWebSettings* settings = frame->page()->settings();
    const bool enabled = settings->testAttribute(QWebSettings::JavascriptEnabled);
    // The setting is only touched when it was off, so a page that runs scripts keeps it as it was.
    if (!enabled)
        settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    const QVariant result = call();
    if (!enabled)
        settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    return result;
}

// Defined inside the scripts that use it, so that the page's own globals stay as they were.
const char* const sheetsMayLoadFontsFunction = R"JS(
function sheetsMayLoadFonts(d) {
  var sheets = d.styleSheets;
  for (var s = 0; s < sheets.length; ++s) {
    var rules = null;
    try { rules = sheets[s].cssRules; } catch (e) { return true; }
    if (!rules) return true;
    for (var r = 0; r < rules.length; ++r) {
      // 5: @font-face, 3: @import (its rules are another sheet, read only when loaded).
      if (rules[r].type === 5) return true;
      if (rules[r].type === 3) {
        if (!(rules[r].styleSheet && rules[r].styleSheet.cssRules)) return true;
        var inner = rules[r].styleSheet.cssRules;
        for (var i = 0; i < inner.length; ++i) {
          if (inner[i].type === 5 || inner[i].type === 3) return true;
        }
      }
    }
  }
  return false;
}
)JS";

} // namespace

namespace EngineScript {

QString withSheetsMayLoadFonts(const QString& expression)
{
    // An immediately called function: the declaration inside it stays local, and the trimmed
    // expression becomes its return value, so expression must be a single expression; "x" gives
    // (function () {...\nreturn x;\n})().
    return QStringLiteral("(function () {\n%1\nreturn %2;\n})()")
        .arg(QString::fromLatin1(sheetsMayLoadFontsFunction), expression.trimmed());
}

QVariant evaluate(QWebFrame* frame, const QString& script)
{
    return withScripts(frame, [&] { return frame->evaluateJavaScript(script); });
}

QVariant evaluate(QWebElement element, const QString& script)
{
    // The setting switched is that of the element's own frame, which may be a child frame rather
    // than the main one.
    return withScripts(element.webFrame(), [&] { return element.evaluateJavaScript(script); });
}

} // namespace EngineScript
