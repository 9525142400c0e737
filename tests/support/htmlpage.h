#pragma once

#include <QString>

class QWebPage;

namespace TestSupport {

// Sets the page's main frame to the given HTML and waits until it has loaded; a load that does not
// end within ten seconds fails the running test.
void loadHtml(QWebPage& page, const QString& html);

}
