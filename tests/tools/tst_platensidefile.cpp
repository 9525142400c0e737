// The command writes the annotation side file only when asked: no .txt appears (and none is
// replaced) without --side-file; --side-file puts it beside the PDF under the library's name, and
// --side-file=PATH where the person says.

#include "platenprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList contents(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}

class tst_PlatenSideFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sideFile_data();
    void sideFile();
    void refused_data();
    void refused();
};

void tst_PlatenSideFile::sideFile_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("sideFile");     // empty: none is written
    QTest::addColumn<QString>("expectedLine"); // a line the side file holds

    QTest::newRow("not asked for") << QStringList() << QString() << QString();
    QTest::newRow("not asked for, switches given") << QStringList {"--no-links", "--no-headings", "--no-forms"}
                                                   << QString() << QString();
    QTest::newRow("beside the PDF") << QStringList {"--side-file"} << "notes.txt" << "Header,H2,orders,Orders by region,";
    QTest::newRow("at a path") << QStringList {"--side-file=where/annotations.csv"} << "where/annotations.csv"
                               << "Hyperlink,https://example.org/ledger,";
    QTest::newRow("beside the PDF, option before the input") << QStringList {"--side-file", "--no-forms"} << "notes.txt"
                                                            << "Internallink,#summary,";
}

void tst_PlatenSideFile::sideFile()
{
    QFETCH(QStringList, options);
    QFETCH(QString, sideFile);
    QFETCH(QString, expectedLine);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("where")));
    const QString output = folder.filePath(QStringLiteral("notes.pdf"));
    options.replaceInStrings(QStringLiteral("where/"), folder.path() + QStringLiteral("/where/"));

    // Options may stand before INPUT as well.
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf"} + options
                                          + QStringList {TestSupport::sourcePath(QStringLiteral("examples/report.html")), output});
    QVERIFY(result.ended);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY(TestSupport::readFile(output).startsWith("%PDF-"));

    QStringList expected {QStringLiteral("notes.pdf"), QStringLiteral("where")};
    if (sideFile == QLatin1String("notes.txt"))
        expected.insert(1, sideFile);
    QCOMPARE(contents(folder.path()), expected);
    if (sideFile.isEmpty()) {
        QCOMPARE(contents(folder.filePath(QStringLiteral("where"))), QStringList());
        return;
    }
    const QString side = QString::fromUtf8(TestSupport::readFile(folder.filePath(sideFile)));
    QVERIFY2(side.contains(expectedLine), qPrintable(side));
    if (options.contains(QStringLiteral("--no-forms")))
        QVERIFY(!side.contains(QStringLiteral("formbegin")));
}

void tst_PlatenSideFile::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("beside standard output") << QStringList {"pdf", "@REPORT@", "-", "--side-file"}
                                            << "platen: --side-file needs a path (--side-file=PATH) when OUTPUT is not a file";
    QTest::newRow("over the PDF itself") << QStringList {"pdf", "@REPORT@", "@DIR@/a.pdf", "--side-file=@DIR@/a.pdf"}
                                         << "platen: --side-file: the side file would replace OUTPUT";
    QTest::newRow("not for svg") << QStringList {"svg", "@REPORT@", "@DIR@/a.svg", "--side-file"}
                                 << "platen: --side-file does not apply to svg output";
}

void tst_PlatenSideFile::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    arguments.replaceInStrings(QStringLiteral("@DIR@"), folder.path());
    arguments.replaceInStrings(QStringLiteral("@REPORT@"), TestSupport::sourcePath(QStringLiteral("examples/report.html")));
    message.replace(QStringLiteral("@DIR@"), folder.path());
    const TestSupport::HostRun result = runPlaten(arguments);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.errorLines(), QStringList {message});
    QVERIFY(result.out.isEmpty());
    QCOMPARE(contents(folder.path()), QStringList());
}

QTEST_GUILESS_MAIN(tst_PlatenSideFile)
#include "tst_platensidefile.moc"
