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
}
