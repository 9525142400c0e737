#include "converter/converter_p.h"

#include "converter/outputdelivery.h"
#include "engine/mhtmlarchive.h"
#include "engine/webextensions.h"

#include <QBuffer>
#include <QWebFrame>
#include <QWebPage>

// The archive is written once the page counts as done (after the delay and the window status wait,
// or at once when the page asks to be printed), and the conversion then ends like any other: the
// host's process goes on and learns the outcome.
void ConverterPrivate::mhtmlPagesLoaded()
{
    QWebFrame* frame = singleObject->page->mainFrame();
    const QString& outputPath = mhtmlSettings.outputPath;
    bool written = false;
    if (outputPath.isEmpty() || OutputDelivery::isStandardOutput(outputPath)) {
        QByteArray archive;
        QBuffer buffer(&archive);
        buffer.open(QIODevice::WriteOnly);
        written = MhtmlArchive(frame).write(&buffer);
        if (written && outputPath.isEmpty())
            outputData = archive;
        else if (written)
            written = OutputDelivery::writeStandardOutput(archive);
    } else {
        WebExtensions::setFrameOutputPath(frame, outputPath);
        written = WebExtensions::createMhtmlDocument(frame);
    }
    if (!written) {
        forwardError(QStringLiteral("Could not write to output file"));
        fail();
        return;
    }
    // The page goes now, as after a PDF: a page still alive when the application object goes keeps
    // its resources (a web font) in the engine's process-wide cache, where the next call of the
    // process waits for them for ever.
    clearPageResources();
    succeed();
}
