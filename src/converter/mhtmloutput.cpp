#include "converter/converter_p.h"

#include "engine/mhtmlarchive.h"
#include "utilities/localpath.h"
#include "utilities/outputtarget.h"

#include <QWebFrame>
#include <QWebPage>

// The archive is written once the page counts as done (after the delay and the window status wait,
// or at once when the page asks to be printed), and the conversion then ends like any other: the
// host's process goes on and learns the outcome.
void ConverterPrivate::mhtmlPagesLoaded()
{
    QWebFrame* frame = singleObject->page->mainFrame();
    OutputTarget target(LocalPath::encode(mhtmlSettings.outputPath));
    // A failed write is kept by the device and fails the commit.
    const bool written = target.open() && MhtmlArchive(frame).write(target.device()) && target.commit();
    if (!written) {
        if (!target.errorString().isEmpty())
            forwardWarning(target.errorString());
        forwardError(QStringLiteral("Could not write to output file"));
        fail();
        return;
    }
    if (target.isMemory())
        outputData = target.data();
    // The page goes now, as after a PDF: a page still alive when the application object goes keeps
    // its resources (a web font) in the engine's process-wide cache, where the next call of the
    // process waits for them for ever.
    clearPageResources();
    succeed();
}
