// Installs this build into a temporary prefix and uses it the way other people will: a separate CMake
// project finds the package, links the library and converts a page; a plain C host is compiled with
// the flags pkg-config gives; the installed command runs, beside its manual page and completion.

#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

// Runs a program through runHostProcess, adding the given "NAME=value" environment entries.
TestSupport::HostRun run(const QString& program, const QStringList& arguments,
                         const QStringList& environment = QStringList())
{
    TestSupport::HostOptions options;
    options.environment = environment;
    return TestSupport::runHostProcess(program, arguments, options);
}

// Both output streams together, used as the message when a check fails.
QByteArray said(const TestSupport::HostRun& run)
{
    return run.out + run.err;
}

// Success means the process ended, was not killed or crashed, and exited with code 0.
bool succeeded(const TestSupport::HostRun& run)
{
    return run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0;
}

}

// initTestCase installs the build into prefix once; the later slots all read from that one
// installed tree.
class tst_InstalledPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installsEveryPart_data();
    void installsEveryPart();
    void consumerFindsLinksAndConverts();
    void pkgConfigHostCompilesAndConverts();

private:
    QTemporaryDir dir;
    // Install prefix inside dir, removed together with it when the test ends.
    QString prefix;
};

void tst_InstalledPackage::initTestCase()
{
    QVERIFY(dir.isValid());
    prefix = dir.filePath(QStringLiteral("prefix"));
    const TestSupport::HostRun installed =
        run(QStringLiteral(CMAKE_COMMAND_PATH), {"--install", QStringLiteral(PLATEN_BINARY_DIR), "--prefix", prefix});
    QVERIFY2(succeeded(installed), said(installed).constData());
}

void tst_InstalledPackage::installsEveryPart_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("built");
    // Each row pairs an installed file with the file it should be a copy of: the header comes from
    // the source tree, the others from the build folder.
    QTest::newRow("header") << "include/platen/platen.h" << PLATEN_SOURCE_DIR "/include/platen/platen.h";
    QTest::newRow("pkg-config file") << "lib/pkgconfig/platen.pc" << PLATEN_BINARY_DIR "/platen.pc";
    QTest::newRow("manual page") << "share/man/man1/platen.1" << PLATEN_BINARY_DIR "/platen.1";
    QTest::newRow("bash completion") << "share/bash-completion/completions/platen"
                                     << PLATEN_BINARY_DIR "/platen.bash-completion";
}

void tst_InstalledPackage::installsEveryPart()
{
    QFETCH(QString, installed);
    QFETCH(QString, built);
    const QByteArray content = TestSupport::readFile(prefix + QLatin1Char('/') + installed);
    QVERIFY2(!content.isEmpty(), qPrintable(installed));
    // The installed file must match the built one byte for byte, not merely exist.
    QCOMPARE(content, TestSupport::readFile(built));
}

void tst_InstalledPackage::consumerFindsLinksAndConverts()
{
    const QString consumerBuild = dir.filePath(QStringLiteral("consumer-build"));
    const QString cmake = QStringLiteral(CMAKE_COMMAND_PATH);

    const TestSupport::HostRun configured = run(cmake, {"-S", TestSupport::sourcePath(QStringLiteral("tests/install/consumer")),
                                                        "-B", consumerBuild, "-DCMAKE_PREFIX_PATH=" + prefix});
    QVERIFY2(succeeded(configured), said(configured).constData());
    const TestSupport::HostRun built = run(cmake, {"--build", consumerBuild});
    QVERIFY2(succeeded(built), said(built).constData());

    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    const TestSupport::HostRun converted =
        run(consumerBuild + QStringLiteral("/consumer"), {TestSupport::sourcePath(QStringLiteral("examples/invoice.html")), pdf});
    QVERIFY2(succeeded(converted), said(converted).constData());
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    QVERIFY(document);
    QCOMPARE(document->numPages(), 1);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QCOMPARE(page->pageSizeF(), QSizeF(612, 792));
    QVERIFY(page->text(QRectF()).contains(QStringLiteral("INV-2025-0417")));
    // The side file sits beside the output as invoice.txt.
    QVERIFY(TestSupport::readFile(dir.filePath(QStringLiteral("invoice.txt"))).contains("Header,H1,,Invoice,1,"));

    const TestSupport::HostRun version = run(prefix + QStringLiteral("/bin/platen"), {"--version"});
    QCOMPARE(version.exitCode, 0);
    // The exact output, newline included, so extra text printed around the version fails the test.
    QCOMPARE(version.out, QByteArray("platen 0.1.0\n"));
}

// A host built with make or by hand: the compiler line takes its flags from pkg-config, as the
// README shows, and the program runs against the installed library.
void tst_InstalledPackage::pkgConfigHostCompilesAndConverts()
{
    // This one environment entry is reused so that every pkg-config call sees only the installed
    // .pc file.
    const QString pcPath = QStringLiteral("PKG_CONFIG_PATH=") + prefix + QStringLiteral("/lib/pkgconfig");
    const TestSupport::HostRun version = run(QStringLiteral("pkg-config"), {"--modversion", "platen"}, {pcPath});
    QVERIFY2(succeeded(version), said(version).constData());
    QCOMPARE(version.out, QByteArray("0.1.0\n"));
    const TestSupport::HostRun libdir = run(QStringLiteral("pkg-config"), {"--variable=libdir", "platen"}, {pcPath});
    QVERIFY2(succeeded(libdir), said(libdir).constData());
    // Canonical paths are compared so that a symlink within the temporary path does not cause a
    // mismatch.
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(libdir.out.trimmed())).canonicalFilePath(),
             QFileInfo(prefix + QStringLiteral("/lib")).canonicalFilePath());

    const QString host = dir.filePath(QStringLiteral("pkgconfig-host"));
    const TestSupport::HostRun compiled = run(
        QStringLiteral("/bin/sh"),
        {"-c", QStringLiteral("\"$CC\" -std=c99 -o \"$1\" \"$2\" $(pkg-config --cflags --libs platen)"), "sh", host,
         TestSupport::sourcePath(QStringLiteral("tests/entry/entry_host.c"))},
        {pcPath, QStringLiteral("CC=" CMAKE_C_COMPILER_PATH)});
    QVERIFY2(succeeded(compiled), said(compiled).constData());

    // Only the installed library can satisfy it: the build's own folder is not on the search path.
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    const TestSupport::HostRun converted =
        run(host, {"pdf", TestSupport::sourcePath(QStringLiteral("examples/report.html")), "8.27", "11.69", pdf, "--links", "1"},
            {QStringLiteral("LD_LIBRARY_PATH=") + prefix + QStringLiteral("/lib"),
             QStringLiteral("XDG_RUNTIME_DIR=") + dir.filePath(QStringLiteral("runtime"))});
    QVERIFY2(converted.returnedNormally(), said(converted).constData());
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    QVERIFY(document);
    // The report must need more than one page.
    QVERIFY(document->numPages() > 1);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QCOMPARE(page->pageSizeF().toSize(), QSize(595, 842));
    // With "--links 1", the side file report.txt must list at least one hyperlink.
    QVERIFY(TestSupport::readFile(dir.filePath(QStringLiteral("report.txt"))).contains("Hyperlink,"));
}

QTEST_GUILESS_MAIN(tst_InstalledPackage)
#include "tst_installedpackage.moc"
