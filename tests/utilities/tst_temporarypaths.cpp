// The registry a signal handler empties: what is registered is unlinked by removeAllNow(), what was
// committed or forgotten is not, and a forgotten slot takes a new path.

#include "utilities/outputtarget.h"
#include "utilities/tempfile.h"
#include "utilities/temporarypaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool touch(const QString& path, const QByteArray& contents = QByteArray("x"))
{
    QFile file(path);
    // Succeeds only if the open worked and every byte was written; the tests use it both to create
    // files and to recreate one after it was removed.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

}

class tst_TemporaryPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test; with cleanup() it makes any registration left behind by a test fail
    // that test.
    void init()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(TemporaryPaths::count(), 0);
    }
    void cleanup()
    {
        // Each test forgets what it registered, so that the next starts from no registration.
        QCOMPARE(TemporaryPaths::count(), 0);
    }

    void registeredFilesAreRemoved()
    {
        const QString kept = dir.filePath(QStringLiteral("kept.txt"));
        const QString first = dir.filePath(QStringLiteral("first.tmp"));
        const QString second = dir.filePath(QStringLiteral("second with spaces é.tmp"));
        const QString forgotten = dir.filePath(QStringLiteral("forgotten.tmp"));
        for (const QString& path : {kept, first, second, forgotten})
            QVERIFY(touch(path));
        QVERIFY(TemporaryPaths::add(first));
        QVERIFY(TemporaryPaths::add(second));
        QVERIFY(TemporaryPaths::add(forgotten));
        // Forgetting a path before removeAllNow() keeps its file, and kept was never registered at
        // all.
        TemporaryPaths::remove(forgotten);

        TemporaryPaths::removeAllNow();
        QVERIFY(!QFile::exists(first));
        QVERIFY(!QFile::exists(second));
        QVERIFY(QFile::exists(forgotten));
        QVERIFY(QFile::exists(kept));

        // The registrations are dropped by hand so that cleanup() finds the count back at zero.
        TemporaryPaths::remove(first);
        TemporaryPaths::remove(second);
    }

    void stagedFileIsRegisteredUntilCommitted()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("out.pdf"));
        // Opening by name stages a file that stays registered until commit(); after the commit the
        // target holds the 8 bytes of "document" even though removeAllNow() runs again.
        OutputTarget staged(QFile::encodeName(target));
        QVERIFY(staged.open(OutputTarget::ByName));
        QVERIFY(QFile::exists(staged.stagedFileName()));
        QCOMPARE(TemporaryPaths::count(), 1);
        QVERIFY(touch(staged.stagedFileName(), "document"));
        QVERIFY(staged.commit());
        QCOMPARE(TemporaryPaths::count(), 0);
        // A signal after the commit leaves the finished document alone.
        TemporaryPaths::removeAllNow();
        QCOMPARE(QFile(target).size(), qint64(8));

        OutputTarget interrupted(QFile::encodeName(folder.filePath(QStringLiteral("other.pdf"))));
        QVERIFY(interrupted.open(OutputTarget::ByName));
        const QString stagedPath = interrupted.stagedFileName();
        // Stands in for a signal arriving mid-write: the staged file is unlinked, yet discard()
        // afterwards still unregisters it, and the folder holds nothing but out.pdf, hidden files
        // included.
        TemporaryPaths::removeAllNow();
        QVERIFY(!QFile::exists(stagedPath));
        interrupted.discard();
        QCOMPARE(TemporaryPaths::count(), 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("out.pdf")});
    }

    void tempFileIsRegisteredUntilRemoved()
    {
        TempFile temp;
        // create() registers the name at once, before any file exists; touch() then makes the
        // file.
        const QString path = temp.create(QStringLiteral(".html"));
        QVERIFY(touch(path));
        QCOMPARE(TemporaryPaths::count(), 1);
        // A new file replaces the old one in the registry as on disk.
        const QString next = temp.create(QStringLiteral(".pdf"));
        QCOMPARE(TemporaryPaths::count(), 1);
        QVERIFY(touch(next));
        temp.remove();
        QCOMPARE(TemporaryPaths::count(), 0);
        // The file is made again after remove(), so its surviving removeAllNow() shows the path
        // left the registry.
        QVERIFY(touch(next));
        TemporaryPaths::removeAllNow();
        QVERIFY2(QFile::exists(next), "a removed temporary file is no longer registered");
        QVERIFY(QFile::remove(next));
    }

    void slotsAreReused()
    {
        // Far more files than there are slots, one at a time: each forgotten slot takes the next.
        for (int i = 0; i < 200; ++i) {
            const QString path = dir.filePath(QStringLiteral("reused-%1.tmp").arg(i));
            QVERIFY(touch(path));
            // 200 add/remove pairs can only all succeed if each removed path frees its slot for
            // the next add.
            QVERIFY2(TemporaryPaths::add(path), qPrintable(path));
            TemporaryPaths::remove(path);
        }
        // With every slot taken a path is refused, and the registered ones are still removed.
        QStringList taken;
        // Fills the registry until add() refuses; the bound of 10000 ends the loop if no refusal
        // ever comes, and at least 8 slots are required.
        for (int i = 0;; ++i) {
            const QString path = dir.filePath(QStringLiteral("full-%1.tmp").arg(i));
            QVERIFY(touch(path));
            if (!TemporaryPaths::add(path))
                break;
            taken << path;
            QVERIFY(i < 10000);
        }
        QVERIFY(taken.size() >= 8);
        // Freeing one slot lets late take it; removeAllNow() then spares the freed first path but
        // unlinks late and every other taken path.
        TemporaryPaths::remove(taken.first());
        const QString late = dir.filePath(QStringLiteral("late.tmp"));
        QVERIFY(touch(late));
        QVERIFY2(TemporaryPaths::add(late), "a freed slot is used again");
        TemporaryPaths::removeAllNow();
        QVERIFY(QFile::exists(taken.first()));
        QVERIFY(!QFile::exists(late));
        for (int i = 1; i < taken.size(); ++i)
            QVERIFY(!QFile::exists(taken.at(i)));
        // Each registration is dropped, including those already unlinked, so that cleanup() finds
        // the count at zero.
        for (const QString& path : taken)
            TemporaryPaths::remove(path);
        TemporaryPaths::remove(late);
    }

    void unusablePathsAreRefused()
    {
        // An empty path and a path of 5001 characters are both refused and leave nothing
        // registered.
        QVERIFY(!TemporaryPaths::add(QString()));
        QVERIFY(!TemporaryPaths::add(QStringLiteral("/") + QString(5000, QLatin1Char('a'))));
        QCOMPARE(TemporaryPaths::count(), 0);
    }

private:
    // A single folder serves the whole test object, since it is built once with the object while
    // init() runs before each test.
    QTemporaryDir dir;
};

QTEST_APPLESS_MAIN(tst_TemporaryPaths)
#include "tst_temporarypaths.moc"
