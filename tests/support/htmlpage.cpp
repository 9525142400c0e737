#include "support/htmlpage.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

namespace TestSupport {

void loadHtml(QWebPage& page, const QString& html)
{
    // setHtml can report the end of loading before it returns, so the spy is in place first.
    QSignalSpy loaded(page.mainFrame(), &QWebFrame::loadFinished);
    page.mainFrame()->setHtml(html);
    if (loaded.isEmpty())
        QVERIFY(loaded.wait(10000));
}

}
