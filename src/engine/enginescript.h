#pragma once

#include <QString>
#include <QVariant>

class QWebElement;
class QWebFrame;

// Our own reading and writing of the DOM by script. The page may run without scripts, in which case
// the engine evaluates nothing; scripts are switched on for our call alone and the setting restored.
namespace EngineScript {
QVariant evaluate(QWebFrame* frame, const QString& script);
QVariant evaluate(QWebElement element, const QString& script);

// The script evaluating expression, in which sheetsMayLoadFonts(document) is defined (and nowhere
// else: the page's globals stay as they were). It is true when a style sheet of the document holds
// @font-face, directly or in a sheet it imports, or is one we may not read (another origin) or whose
// import has not loaded.
QString withSheetsMayLoadFonts(const QString& expression);
}
