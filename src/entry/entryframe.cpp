#include "entry/entryframe.h"

#include "entry/argumentmapping.h"
#include "utilities/mylooksstyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleFactory>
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

}

EntryFrame::EntryFrame(const char* libraryPath)
{
    const QString path = ArgumentMapping::text(libraryPath);
    if (!path.isEmpty())
        QCoreApplication::addLibraryPath(path);
    // A Qt host that already runs an application object keeps it: a second one would crash.
    if (!QCoreApplication::instance()) {
        chooseHeadlessPlatform();
        application = new QApplication(argc, argv, 1);
    } else if (QApplication::style()) {
        hostStyle = QApplication::style()->objectName();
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
    } else if (!hostStyle.isEmpty()) {
        if (QStyle* style = QStyleFactory::create(hostStyle))
            QApplication::setStyle(style);
    }
}
