#include "entry/entryframe.h"
#include "utilities/mylooksstyle.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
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

    void hostStyleObjectSurvives_data()
    {
        QTest::addColumn<bool>("ownedByApplication");
        QTest::addColumn<int>("calls");
        QTest::newRow("application's, one call") << true << 1;
        QTest::newRow("application's, three calls") << true << 3;
        QTest::newRow("host's own, two calls") << false << 2;
    }

    // The host's very object (not a new one of the same name) is the style again after each call,
    // and it keeps its owner.
    void hostStyleObjectSurvives()
    {
        QFETCH(bool, ownedByApplication);
        QFETCH(int, calls);
        QObject owner;
        QPointer<QProxyStyle> hostStyle = new QProxyStyle(QStyleFactory::create("Fusion"));
        hostStyle->setObjectName(QStringLiteral("host style"));
        QApplication::setStyle(hostStyle);
        QObject* const expectedParent = ownedByApplication ? static_cast<QObject*>(qApp) : &owner;
        if (!ownedByApplication)
            hostStyle->setParent(&owner);
        for (int call = 0; call < calls; ++call) {
            {
                EntryFrame frame(nullptr);
                QVERIFY(dynamic_cast<MyLooksStyle*>(QApplication::style()));
            }
            QVERIFY2(hostStyle, "the host's style object was deleted");
            QCOMPARE(QApplication::style(), static_cast<QStyle*>(hostStyle.data()));
            QCOMPARE(hostStyle->parent(), expectedParent);
        }
        // Hand the application a style of its own before the owner goes.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
};

QTEST_MAIN(tst_EntryFrame)
#include "tst_entryframe.moc"
