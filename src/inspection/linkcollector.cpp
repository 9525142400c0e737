#include "inspection/linkcollector.h"

#include <QUrl>
#include <QWebElementCollection>
#include <QWebFrame>

namespace {
// Links the engine rewrote to anchors inside the printed document carry this prefix.
const QString anchorPrefix = QStringLiteral("__WKANCHOR_");
}

void collectLinks(QWebFrame* frame, bool keepInternalLinks, bool keepExternalLinks,
                  ElementTexts& internalLinks, ElementTexts& externalLinks)
{
    if (!frame || (!keepInternalLinks && !keepExternalLinks))
        return;

    const QWebElementCollection anchors = frame->findAllElements(QStringLiteral("a"));
    for (const QWebElement& anchor : anchors) {
        const QString href = anchor.attribute(QStringLiteral("href"));
        if (href.startsWith(anchorPrefix))
            internalLinks.append({anchor, href});
        // A fragment makes the link internal whatever comes before it, even another document.
        if (href.contains(QLatin1Char('#'))) {
            internalLinks.append({anchor, href});
            continue;
        }
        if (QUrl(href, QUrl::TolerantMode).isEmpty())
            continue;
        if (keepExternalLinks)
            externalLinks.append({anchor, href});
    }
}
