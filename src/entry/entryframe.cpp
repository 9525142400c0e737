#include "entry/entryframe.h"

#include "entry/argumentmapping.h"
#include "utilities/mylooksstyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QWebSettings>

#include <cstdio>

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

// The handler that was installed when the current call began; calls never overlap.
QtMessageHandler outerHandler = nullptr;

// Debug, info and warning messages during a call are Qt's and the engine's talk about themselves, not
// about the host's document: what concerns the conversion reaches the host through the outcome. A
// critical or fatal message still goes where the host sends its messages.
void keepQtQuiet(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (outerHandler) {
        outerHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}

EntryFrame::EntryFrame(const char* libraryPath)
{
    previousHandler = qInstallMessageHandler(keepQtQuiet);
    outerHandler = previousHandler;
    const QString path = ArgumentMapping::text(libraryPath);
    if (!path.isEmpty())
        QCoreApplication::addLibraryPath(path);
    // A Qt host that already runs an application object keeps it: a second one would crash.
    if (!QCoreApplication::instance()) {
        chooseHeadlessPlatform();
        // Qt's warning that the application was not made on the process's main thread (the library
        // converts on a thread of its own, see EntryThread) is kept off the host's output with the rest.
        application = new QApplication(argc, argv, 1);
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
    qInstallMessageHandler(previousHandler);
    outerHandler = nullptr;
}
