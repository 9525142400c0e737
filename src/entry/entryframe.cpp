#include "entry/entryframe.h"

#include "entry/argumentmapping.h"
#include "utilities/mylooksstyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QWebSettings>

namespace {

// A host started without a display (a service, a container) must still convert: fall back to the
// offscreen platform unless the caller chose one.
void chooseHeadlessPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

QtMessageHandler hostHandler = nullptr;

// The library converts on a thread of its own (see EntryThread), which Qt may not count as the
// process's main thread; on the offscreen and X11 platforms that works, and the warning Qt gives
// about it at every call says nothing the host can act on.
void dropThreadWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("WARNING: QApplication was not created in the main() thread."))
        return;
    hostHandler(type, context, message);
}

}

EntryFrame::EntryFrame(const char* libraryPath)
{
    const QString path = ArgumentMapping::text(libraryPath);
    if (!path.isEmpty())
        QCoreApplication::addLibraryPath(path);
    // A Qt host that already runs an application object keeps it: a second one would crash.
    if (!QCoreApplication::instance()) {
        chooseHeadlessPlatform();
        hostHandler = qInstallMessageHandler(dropThreadWarning);
        application = new QApplication(argc, argv, 1);
        qInstallMessageHandler(hostHandler);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style()) {
        // setStyle() deletes the style it replaces when the application owns it: the host's own
        // object (its QProxyStyle, say) is taken out of the application's hands for the call, so
        // that the very same object can be given back afterwards.
        hostStyle = QApplication::style();
        hostStyleParent = hostStyle->parent();
        hostStyle->setParent(nullptr);
    }
    QApplication::setStyle(new MyLooksStyle);
}

EntryFrame::~EntryFrame()
{
    // Objects handed to deleteLater() during the call go now, while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without this, the next application object of the process crashes in text drawing.
    QWebSettings::clearMemoryCaches();
    if (application) {
        delete application;
    } else if (hostStyle) {
        // Deletes our style, which the application owns, and hands the host's back to its owner.
        QApplication::setStyle(hostStyle);
        hostStyle->setParent(hostStyleParent);
    }
}
