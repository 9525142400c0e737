/*
 * Collects the frame's h1 to h6 headings level by level. Each heading adds one text entry and two
 * detail entries, so text n matches details 2n and 2n+1.
 */
#include "inspection/headingcollector.h"

#include <QWebElementCollection>
#include <QWebFrame>

void collectHeadings(QWebFrame* frame, ElementTexts& headingTexts, ElementTexts& headingDetails)
{
    if (!frame)
        return;

    static const char* const levels[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    for (const char* level : levels) {
        const QWebElementCollection headings = frame->findAllElements(QLatin1String(level));
        for (const QWebElement& heading : headings) {
            const QString text = heading.toPlainText();
            // An empty heading is skipped before any entry is added, which keeps the text and
            // detail lists aligned.
            if (text.isEmpty())
                continue;
            headingTexts.append({heading, text});
            headingDetails.append({heading, heading.tagName()});
            QString identifier = heading.attribute(QStringLiteral("id"));
            if (identifier.isEmpty())
                identifier = heading.attribute(QStringLiteral("name"));
            headingDetails.append({heading, identifier});
        }
    }
}
