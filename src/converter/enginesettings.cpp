/*
 * Copies one page's EngineSettings onto its QWebSettings: scripting, minimum font size, background
 * printing, image loading, plug-ins and an optional user style sheet, with window opening and
 * clipboard access always off and the screen media type always used.
 */
#include "converter/enginesettings.h"

#include "loader/multipageloader.h"

#include <QWebSettings>

void applyEngineSettings(QWebSettings* target, const EngineSettings& web)
{
    // Set again to true further down, so Java ends enabled whatever enablePlugins says.
    target->setAttribute(QWebSettings::JavaEnabled, web.enablePlugins);
    target->setAttribute(QWebSettings::JavascriptEnabled, web.enableJavascript);
    target->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    target->setAttribute(QWebSettings::JavascriptCanAccessClipboard, false);
    target->setFontSize(QWebSettings::MinimumFontSize, web.minimumFontSize);
    target->setAttribute(QWebSettings::WebGLEnabled, true);
    target->setAttribute(QWebSettings::ScrollAnimatorEnabled, true);
    // Only provisional: the later PluginsEnabled call from web.enablePlugins decides.
    target->setAttribute(QWebSettings::PluginsEnabled, true);
    target->setAttribute(QWebSettings::CSSGridLayoutEnabled, true);
    target->setAttribute(QWebSettings::JavaEnabled, true);
    target->setAttribute(QWebSettings::PrintElementBackgrounds, web.printBackground);
    target->setAttribute(QWebSettings::AutoLoadImages, web.loadImages);
    target->setAttribute(QWebSettings::PluginsEnabled, web.enablePlugins);
    // An empty path leaves the target's user style sheet untouched.
    if (!web.userStyleSheet.isEmpty())
        target->setUserStyleSheetUrl(MultiPageLoader::guessUrlFromString(web.userStyleSheet));
    target->setCSSMediaType(QStringLiteral("screen"));
}
