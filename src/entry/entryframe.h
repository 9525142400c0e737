#pragma once

#include <QString>
#include <QtGlobal>
#include <QPointer>
#include <QStyle>

class QApplication;

// What every entry call sets up around its one conversion and tears down before it returns: the
// library path, the application object (offscreen when there is no display) and our style.
class EntryFrame {
public:
    explicit EntryFrame(const char* libraryPath);
    ~EntryFrame();
    EntryFrame(const EntryFrame&) = delete;
    EntryFrame& operator=(const EntryFrame&) = delete;

private:
    int argc = 1;
    char arg0[2] = {'s', '\0'};
    char* argv[2] = {arg0, nullptr};
    QApplication* application = nullptr;
    // Qt's own notes (an unset XDG_RUNTIME_DIR, font fallbacks) are kept off the host's standard
    // error while the call runs; the host's handler is back when it ends.
    QtMessageHandler previousHandler = nullptr;
    // The style object of a host's own application and its owner, given back when the call ends.
    QPointer<QStyle> hostStyle;
    QPointer<QObject> hostStyleParent;
};
