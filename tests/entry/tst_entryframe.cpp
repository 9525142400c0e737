#include "entry/entryframe.h"
#include "utilities/mylooksstyle.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

// A Qt host that already has its application object calls an entry: the call must use that object,
// leave it alive and give the host its style back.
class tst_EntryFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostApplicationIsKept()
    {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QPointer<QCoreApplication> host = QCoreApplication::instance();
        {
            EntryFrame frame(nullptr);
            QCOMPARE(QCoreApplication::instance(), host.data());
            QVERIFY(dynamic_cast<MyLooksStyle*>(QApplication::style()));
        }
        QVERIFY(host);
        QCOMPARE(QCoreApplication::instance(), host.data());
        QVERIFY(!dynamic_cast<MyLooksStyle*>(QApplication::style()));
        QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    }
};

QTEST_MAIN(tst_EntryFrame)
#include "tst_entryframe.moc"
