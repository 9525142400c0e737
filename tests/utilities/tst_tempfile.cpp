/*
 * Checks TempFile through its public calls alone. create() hands out a name under the system temp
 * folder without making the file, a second create() drops the file of the first, and the object
 * going out of scope removes the file it last named. makePrivateFile() must leave only owner read
 * and write. createPrivateAt() must refuse a name already on disk and leave that file alone, and
 * remove() must leave path empty whether or not a file exists.
 */
#include "utilities/tempfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class tst_TempFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nameAndRemoval()
    {
        QString first;
        {
            TempFile temp;
            first = temp.create(".html");
            // The expected name is the temp folder, then "wktemp-", then a hyphenated lowercase
            // hex UUID, then exactly the suffix given to create().
            const QRegularExpression form("^" + QRegularExpression::escape(QDir::tempPath())
                                          + "/wktemp-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.html$");
            QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
            QVERIFY(!QFile::exists(first));
            QFile file(first);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();

            const QString second = temp.create(".pdf");
            QVERIFY(second != first);
            QVERIFY2(!QFile::exists(first), "creating a new file removes the old one");
            QFile other(second);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.close();
            // Keeping the second name lets the check after the scope show that destruction removes
            // the latest file, not only the earlier one.
            first = second;
        }
        QVERIFY2(!QFile::exists(first), "the owner removes its file when it goes");
    }

    void privateFiles()
    {
        QString made;
        {
            TempFile temp;
            temp.create(".pdf");
            QVERIFY(temp.makePrivateFile());
            made = temp.path;
            // The mask keeps the owner, group and other bits of Qt's permission flags, so any
            // group or other access, or owner execute, makes the comparison fail.
            QCOMPARE(QFile::permissions(made) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
        }
        QVERIFY(!QFile::exists(made));

        // A file planted under the name is neither used nor removed.
        const QString planted = QDir::tempPath() + "/wktemp-planted-" + QString::number(QCoreApplication::applicationPid()) + ".txt";
        QFile file(planted);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("theirs");
        file.close();
        {
            TempFile temp;
            // createPrivateAt() fails on an existing file and must not take its name into path, or
            // the destructor would delete a file this object never made.
            QVERIFY(!temp.createPrivateAt(planted));
            QVERIFY(temp.path.isEmpty());
        }
        QVERIFY(QFile::exists(planted));
        QFile::remove(planted);
    }

    void removeWithoutFile()
    {
        TempFile temp;
        temp.remove();
        QVERIFY(temp.path.isEmpty());
        temp.create(".txt");
        temp.remove();
        QVERIFY(temp.path.isEmpty());
    }
};

QTEST_APPLESS_MAIN(tst_TempFile)
#include "tst_tempfile.moc"
