#include "engine/enginescript.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

template <typename Call>
QVariant withScripts(QWebFrame* frame, Call call)
{
    if (!frame || !frame->page())
        return QVariant();
    QWebSettings* settings = frame->page()->settings();
    const bool enabled = settings->testAttribute(QWebSettings::JavascriptEnabled);
    if (!enabled)
        settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    const QVariant result = call();
    if (!enabled)
        settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    return result;
}

} // namespace

namespace EngineScript {

QVariant evaluate(QWebFrame* frame, const QString& script)
{
    return withScripts(frame, [&] { return frame->evaluateJavaScript(script); });
}

QVariant evaluate(QWebElement element, const QString& script)
{
    return withScripts(element.webFrame(), [&] { return element.evaluateJavaScript(script); });
}

} // namespace EngineScript
