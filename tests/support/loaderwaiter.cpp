/*
 * Subscribes to a MultiPageLoader's five signals and records each emission in counters, lists and
 * one ordered event log; waitFinished then turns the event loop until the finish signal has
 * arrived. The waiter must exist before the load starts, or early signals are missed.
 */
#include "support/loaderwaiter.h"

#include "loader/multipageloader.h"

#include <QDeadlineTimer>
#include <QTest>

LoaderWaiter::LoaderWaiter(MultiPageLoader& loader)
{
    connect(&loader, &MultiPageLoader::loadStarted, this, [this]() {
        ++startedCount;
        events << QStringLiteral("started");
    });
    connect(&loader, &MultiPageLoader::loadProgress, this, [this](int p) {
        progress << p;
        events << QStringLiteral("progress %1").arg(p);
    });
    connect(&loader, &MultiPageLoader::warning, this, [this](const QString& text) {
        warnings << text;
        events << QStringLiteral("warning ") + text;
    });
    connect(&loader, &MultiPageLoader::error, this, [this](const QString& text) {
        errors << text;
        events << QStringLiteral("error ") + text;
    });
    connect(&loader, &MultiPageLoader::loadFinished, this, [this](bool result) {
        ++finishedCount;
        ok = result;
        events << (result ? QStringLiteral("finished true") : QStringLiteral("finished false"));
    });
}

bool LoaderWaiter::waitFinished(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // QTest::qWait processes events, so the loader's signals reach the lambdas above during each
    // 10 ms pause.
    while (finishedCount == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    return finishedCount > 0;
}
