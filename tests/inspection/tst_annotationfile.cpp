/*
 * Tests the side-file helpers in-process. annotationPath derives the .txt path from an output
 * path. writeAnnotationFile replaces a file whole through a temporary file. annotationText turns a
 * loaded frame into text according to AnnotationSwitches. Each test works in its own temporary
 * folder.
 */
#include "inspection/annotationfile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

class tst_AnnotationFile : public QObject {
    Q_OBJECT
private slots:
    void pathBesideTheOutput_data();
    void pathBesideTheOutput();
    void secondWriteReplacesTheFirst();
    void unwritablePathLeavesNothing_data();
    void unwritablePathLeavesNothing();
    void allSwitchesOffGiveAnEmptyFile();
};

void tst_AnnotationFile::pathBesideTheOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");

    // annotationPath replaces only what follows the last dot of the file name, and appends .txt
    // when the name has no dot.
    QTest::newRow("extension replaced") << "/out/report.pdf" << QByteArray("/out/report.txt");
    QTest::newRow("no dot") << "/out/report" << QByteArray("/out/report.txt");
    // The dot in my.dir belongs to the folder, so .txt is appended instead of cutting there.
    QTest::newRow("a folder's dot is not cut") << "/my.dir/report" << QByteArray("/my.dir/report.txt");
    QTest::newRow("only the last extension") << "/out/report.v2.pdf" << QByteArray("/out/report.v2.txt");
    QTest::newRow("relative") << "report.pdf" << QByteArray("report.txt");
    // Cutting and adding ".txt" would give the PDF's own path: the side file must not replace it.
    QTest::newRow("output already named .txt") << "/out/notes.txt" << QByteArray("/out/notes.txt.txt");
}

void tst_AnnotationFile::pathBesideTheOutput()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);
    // annotationPath returns bytes, so the expected values are QByteArrays.
    QCOMPARE(annotationPath(output), expected);
}

void tst_AnnotationFile::secondWriteReplacesTheFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("report.txt"));

    // The second text is shorter, so leftover bytes would show if the first file were not replaced
    // whole.
    QVERIFY(writeAnnotationFile(path, "Internallink,#a,1,2,3,4,5\nHeader,H1,,Old,1,2,3\n"));
    QVERIFY(writeAnnotationFile(path, "formbegin\nformend\n"));

    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("formbegin\nformend\n"));
    // The temporary file the text went through is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.txt"});
}

void tst_AnnotationFile::unwritablePathLeavesNothing_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QStringList>("entriesAfter");

    // Three failing paths: a missing parent folder, an existing folder at the path, and an empty
    // path. Each leaves only the empty folder "taken".
    QTest::newRow("missing folder") << "missing/report.txt" << QStringList{"taken"};
    QTest::newRow("a folder in the way") << "taken" << QStringList{"taken"};
    QTest::newRow("empty path") << "" << QStringList{"taken"};
}

void tst_AnnotationFile::unwritablePathLeavesNothing()
{
    QFETCH(QString, relative);
    QFETCH(QStringList, entriesAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    // An empty name gives an empty path rather than the folder's own path.
    const QByteArray path = relative.isEmpty() ? QByteArray() : QFile::encodeName(dir.filePath(relative));

    QVERIFY(!writeAnnotationFile(path, "formbegin\nformend\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesAfter);
    QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
    QVERIFY(QDir(dir.filePath("taken")).isEmpty());
}

void tst_AnnotationFile::allSwitchesOffGiveAnEmptyFile()
{
    QWebPage page;
    // The spy is attached before setHtml, so it also catches a loadFinished that fires during the
    // call; the wait runs only if none arrived.
    QSignalSpy loaded(page.mainFrame(), &QWebFrame::loadFinished);
    page.mainFrame()->setHtml("<html><body><h1>Title</h1><a href='#x'>x</a><input name=f></body></html>");
    if (loaded.isEmpty())
        QVERIFY(loaded.wait(10000));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("report.txt"));
    // A stale file from an earlier conversion, which an empty text must truncate.
    QVERIFY(writeAnnotationFile(path, "Header,H1,,From an earlier conversion,1,0,0\n"));

    // Default switches turn every kind off, so the text is empty despite the heading, link and
    // field; no printer is passed.
    const QByteArray text = annotationText(page.mainFrame(), nullptr, AnnotationSwitches());
    QVERIFY(text.isEmpty());
    QVERIFY(writeAnnotationFile(path, text));
    QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
    // The file still exists with size 0: writing empty text truncates it rather than deleting it.
    QCOMPARE(QFileInfo(QFile::decodeName(path)).size(), 0);
}

QTEST_MAIN(tst_AnnotationFile)
#include "tst_annotationfile.moc"
