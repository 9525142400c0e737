/*
 * Handles a page's script dialogs, slow-script checks, console output and user agent from the
 * owning resource's settings, turning each dialog into a warning through that resource and
 * answering it at once, so no conversion waits on a person.
 */
#include "loader/myqwebpage.h"

#include "engine/fontmatching.h"
#include "loader/resourceobject.h"

MyQWebPage::MyQWebPage(ResourceObject& r)
    : QWebPage(nullptr)
    , resource(r)
{
    FontMatching::install();
}

bool MyQWebPage::shouldInterruptJavaScript()
{
    // Returning true stops the script; otherwise it runs on however long it takes.
    if (resource.settings.stopSlowScripts) {
        resource.warning(QStringLiteral("A slow script was stopped"));
        return true;
    }
    return false;
}

void MyQWebPage::javaScriptAlert(QWebFrame*, const QString& msg)
{
    resource.warning(QStringLiteral("Javascript alert: %1").arg(msg));
}

bool MyQWebPage::javaScriptConfirm(QWebFrame*, const QString& msg)
{
    resource.warning(QStringLiteral("Javascript confirm: %1 (answered yes)").arg(msg));
    return true;
}

bool MyQWebPage::javaScriptPrompt(QWebFrame*, const QString& msg, const QString& defaultValue, QString* result)
{
    resource.warning(QStringLiteral("Javascript prompt: %1 (answered %2)").arg(msg, defaultValue));
    // Only written when the engine passes a buffer; returning true means the prompt was answered.
    if (result)
        *result = defaultValue;
    return true;
}

void MyQWebPage::javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID)
{
    if (!resource.settings.debugJavascript)
        return;
    resource.warning(QStringLiteral("%1:%2 %3").arg(sourceID).arg(lineNumber).arg(message));
}

QString MyQWebPage::userAgentForUrl(const QUrl& url) const
{
    if (!resource.settings.userAgent.isEmpty())
        return resource.settings.userAgent;
    return QWebPage::userAgentForUrl(url);
}
