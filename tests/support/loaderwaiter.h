#pragma once

#include <QObject>
#include <QStringList>

class MultiPageLoader;

// Records what a MultiPageLoader reports, in order, and waits for the end of its cycle.
//
//     LoaderWaiter waiter(loader);
//     loader.load();
//     QVERIFY(waiter.waitFinished());
//     QCOMPARE(waiter.ok, true);
//     QVERIFY(waiter.warnings.contains("..."));
class LoaderWaiter : public QObject {
    Q_OBJECT
public:
    explicit LoaderWaiter(MultiPageLoader& loader);

    // Processes events until loadFinished was emitted (at once when it already was); false when it
    // did not come within timeoutMs.
    bool waitFinished(int timeoutMs = 20000);

    int startedCount = 0;
    int finishedCount = 0;
    bool ok = false;
    QList<int> progress;
    QStringList warnings;
    QStringList errors;
    // Every event as "started", "progress N", "warning TEXT", "error TEXT", "finished true|false".
    QStringList events;
};
