#include "entry/entrythread.h"

#include <QApplication>
#include <QThread>
#include <QtTest>

#include <thread>

// A Qt host (this test, with its QApplication) has its calls run on its application's thread; a call
// from any other thread is refused, never run on objects that belong to another thread.
class tst_EntryThread : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostThreadRunsTheCall()
    {
        QThread* ranOn = nullptr;
        QVERIFY(EntryThread::run([&ranOn] { ranOn = QThread::currentThread(); }));
        QCOMPARE(ranOn, qApp->thread());
    }

    void otherThreadIsRefused()
    {
        bool ran = false;
        bool accepted = true;
        std::thread caller([&] { accepted = EntryThread::run([&ran] { ran = true; }); });
        caller.join();
        QVERIFY(!accepted);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(tst_EntryThread)
#include "tst_entrythread.moc"
