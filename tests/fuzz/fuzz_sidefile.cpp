// The side file's texts: whatever a page puts in its headings, links and form fields, the side file
// keeps one line per item, so that a host reading it line by line never takes a value for an item.
// Line breaks inside a text are written as they are, by design (the file adds no escapes), so the
// texts here have none.
#include "engine/webextensions.h"
#include "inspection/annotationfile.h"
#include "support/pdftestutil.h"

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString escaped(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* folder = new QTemporaryDir;
    // Four texts separated by NUL bytes: heading, link address, text field value, textarea value.
    QList<QByteArray> texts = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\0');
    while (texts.size() < 4)
        texts << QByteArray();
    const QString heading = QString::fromUtf8(texts[0]);
    const QString href = QString::fromUtf8(texts[1]);
    const QString value = QString::fromUtf8(texts[2]);
    const QString area = QString::fromUtf8(texts[3]);
    const QString html = QStringLiteral("<h1 id='h'>%1</h1><p><a href='%2'>link</a></p><form>"
                                        "<input name='f' value='%3'><textarea name='t'>%4</textarea></form>")
                             .arg(escaped(heading), escaped(href), escaped(value), escaped(area));

    QWebPage page;
    if (!PdfTestUtil::loadHtml(&page, html, QUrl(QStringLiteral("http://fuzz.invalid/"))))
        return 0;
    auto printer = PdfTestUtil::makePrinter(folder->filePath(QStringLiteral("out.pdf")));
    WebExtensions::print(page.mainFrame(), printer.get(), 0);
    AnnotationSwitches switches;
    switches.produceLinks = true;
    switches.produceForms = true;
    const QByteArray text = annotationText(page.mainFrame(), printer.get(), switches);

    // At most one link and one heading, formbegin, two fields, formend.
    const QList<QByteArray> lines = text.split('\n');
    int kinds[5] = {0, 0, 0, 0, 0};
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Hyperlink,") || line.startsWith("Internallink,"))
            ++kinds[0];
        else if (line.startsWith("Header,"))
            ++kinds[1];
        else if (line == "formbegin" || line == "formend")
            ++kinds[2];
        else if (line.startsWith("forms,"))
            ++kinds[3];
        else
            ++kinds[4];
    }
    // A heading without text, or an address that is no link, gives no line of its own.
    if (kinds[0] > 1 || kinds[1] > 1 || kinds[2] != 2 || kinds[3] != 2 || kinds[4] != 0 || !text.endsWith('\n')) {
        std::fprintf(stderr, "side file out of shape:\n%s", text.constData());
        std::abort();
    }
    return 0;
}
