// The Debian package `cpack -G DEB` makes from this build: its control data names what it needs
// (from the libraries it links, and the fonts), it holds every installed part, and the command
// unpacked from it into a fresh root converts a page.

#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QDir>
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

// All three conditions are required, so a crash is rejected even if exitCode happens to read 0.
bool succeeded(const TestSupport::HostRun& run)
{
    return run.ended && run.exitStatus == QProcess::NormalExit && run.exitCode == 0;
}

// Both output streams together, used as the message when a check fails.
QByteArray said(const TestSupport::HostRun& run)
{
    return run.out + run.err;
}

}

// initTestCase builds the package once and fills package, root and control, and every other slot
// reads them; QtTest runs initTestCase before any of them.
class tst_DebianPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void controlNamesDependencies_data();
    void controlNamesDependencies();
    void holdsEveryPart_data();
    void holdsEveryPart();
    void librarySonameLinkIsThere();
    void unpackedCommandConverts();
    void unpackedPkgConfigPointsIntoRoot();

private:
    QTemporaryDir dir;
    // Full path of the one .deb that cpack wrote.
    QString package;
    // Folder the package is unpacked into, standing in for the file system root in every path
    // check.
    QString root;
    // Output of dpkg-deb -I, searched for the Depends line and the shlibs member.
    QByteArray control;
};

void tst_DebianPackage::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("package"));
    // cpack runs on the build's own CPackConfig.cmake and writes into a fresh folder, so the only
    // .deb found there is this package.
    const TestSupport::HostRun packed = run(QStringLiteral(CPACK_COMMAND_PATH),
                                            {"-G", "DEB", "--config", PLATEN_BINARY_DIR "/CPackConfig.cmake", "-B", output});
    QVERIFY2(succeeded(packed), said(packed).constData());
    const QStringList debs = QDir(output).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    package = output + QLatin1Char('/') + debs.first();
    // The name prefix checks the package name and version; the architecture part after it may
    // vary.
    QVERIFY2(debs.first().startsWith(QLatin1String("platen_0.1.0_")), qPrintable(debs.first()));

    const TestSupport::HostRun info = run(QStringLiteral("dpkg-deb"), {"-I", package});
    QVERIFY2(succeeded(info), said(info).constData());
    control = info.out;

    root = dir.filePath(QStringLiteral("root"));
    // dpkg -x only extracts the files into root; nothing is installed into the system.
    const TestSupport::HostRun unpacked = run(QStringLiteral("dpkg"), {"-x", package, root});
    QVERIFY2(succeeded(unpacked), said(unpacked).constData());
}

void tst_DebianPackage::controlNamesDependencies_data()
{
    QTest::addColumn<QByteArray>("needed");
    // From dpkg-shlibdeps: the libraries the command and the library link.
    QTest::newRow("C library") << QByteArray("libc6 (>=");
    QTest::newRow("web engine") << QByteArray("libqt5webkit5 (>=");
    QTest::newRow("print support") << QByteArray("libqt5printsupport5 (>=");
    QTest::newRow("PDF post-pass") << QByteArray("libqpdf");
    QTest::newRow("queue client") << QByteArray("librabbitmq");
    // Named by the package: the fonts pages are laid out with.
    QTest::newRow("liberation fonts") << QByteArray("fonts-liberation2 | fonts-liberation");
    QTest::newRow("dejavu fonts") << QByteArray("fonts-dejavu-core");
}

void tst_DebianPackage::controlNamesDependencies()
{
    QFETCH(QByteArray, needed);
    QByteArray depends;
    // Lines are trimmed because dpkg-deb -I indents the control fields; if Depends appeared twice,
    // the last one would be kept.
    for (const QByteArray& line : control.split('\n')) {
        if (line.trimmed().startsWith("Depends:"))
            depends = line;
    }
    QVERIFY2(!depends.isEmpty(), control.constData());
    QVERIFY2(depends.contains(needed), depends.constData());
}

void tst_DebianPackage::holdsEveryPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("command") << "usr/bin/platen";
    QTest::newRow("library") << "usr/lib/libplaten.so.0.1.0";
    QTest::newRow("link for linking") << "usr/lib/libplaten.so";
    QTest::newRow("header") << "usr/include/platen/platen.h";
    QTest::newRow("cmake package") << "usr/lib/cmake/platen/platenConfig.cmake";
    QTest::newRow("cmake targets") << "usr/lib/cmake/platen/platenTargets.cmake";
    QTest::newRow("pkg-config file") << "usr/lib/pkgconfig/platen.pc";
    QTest::newRow("manual page") << "usr/share/man/man1/platen.1";
    QTest::newRow("bash completion") << "usr/share/bash-completion/completions/platen";
}

void tst_DebianPackage::holdsEveryPart()
{
    QFETCH(QString, path);
    // A size above zero proves that the file exists and is not empty; for the libplaten.so link,
    // QFileInfo reports the size of its target.
    QVERIFY2(QFileInfo(root + QLatin1Char('/') + path).size() > 0, qPrintable(path));
}

void tst_DebianPackage::librarySonameLinkIsThere()
{
    const TestSupport::HostRun dynamic = run(QStringLiteral("objdump"), {"-p", root + QStringLiteral("/usr/lib/libplaten.so.0.1.0")});
    QVERIFY2(succeeded(dynamic), said(dynamic).constData());
    // objdump -p prints the dynamic section; the run of spaces matches objdump's column layout
    // exactly.
    QVERIFY2(dynamic.out.contains("SONAME               libplaten.so.0"), dynamic.out.constData());
    const QFileInfo soname(root + QStringLiteral("/usr/lib/libplaten.so.0"));
    QVERIFY(soname.isSymLink());
    // symLinkTarget gives an absolute path, so it is compared with the full path inside root.
    QCOMPARE(soname.symLinkTarget(), root + QStringLiteral("/usr/lib/libplaten.so.0.1.0"));
    // The package tells dpkg about the library, so that other packages can depend on it, and has
    // ldconfig see it on install.
    QVERIFY2(control.contains(" shlibs"), control.constData());
    const TestSupport::HostRun shlibs = run(QStringLiteral("dpkg-deb"), {"-I", package, "shlibs"});
    // The shlibs line gives the library name, its soname version, and the package and minimum
    // version that other packages should depend on.
    QVERIFY2(shlibs.out.startsWith("libplaten 0 platen (>= 0.1.0)"), said(shlibs).constData());
    const TestSupport::HostRun triggers = run(QStringLiteral("dpkg-deb"), {"-I", package, "triggers"});
    const TestSupport::HostRun postinst = run(QStringLiteral("dpkg-deb"), {"-I", package, "postinst"});
    // The ldconfig call may be in either member; a member that is absent yields empty output, so
    // the other one decides the check.
    QVERIFY2(triggers.out.contains("ldconfig") || postinst.out.contains("ldconfig"), said(postinst).constData());
}

void tst_DebianPackage::unpackedCommandConverts()
{
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    const TestSupport::HostRun converted =
        run(root + QStringLiteral("/usr/bin/platen"),
            {"pdf", TestSupport::sourcePath(QStringLiteral("examples/invoice.html")), pdf, "--paper", "Letter", "--side-file"},
            {QStringLiteral("LD_LIBRARY_PATH=") + root + QStringLiteral("/usr/lib")});
    QVERIFY2(succeeded(converted), said(converted).constData());
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    QVERIFY(document);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QVERIFY(page);
    // 612 by 792 points is 8.5 by 11 inches at 72 points per inch, the Letter size asked for.
    QCOMPARE(page->pageSizeF(), QSizeF(612, 792));
    QVERIFY(page->text(QRectF()).contains(QStringLiteral("INV-2025-0417")));
    // With --side-file, the side file is written beside the PDF as invoice.txt; this row describes
    // the first heading.
    QVERIFY(TestSupport::readFile(dir.filePath(QStringLiteral("invoice.txt"))).contains("Header,H1,,Invoice,1,"));
}

void tst_DebianPackage::unpackedPkgConfigPointsIntoRoot()
{
    const TestSupport::HostRun flags = run(QStringLiteral("pkg-config"), {"--cflags", "--libs", "platen"},
                                           {QStringLiteral("PKG_CONFIG_PATH=") + root + QStringLiteral("/usr/lib/pkgconfig")});
    QVERIFY2(succeeded(flags), said(flags).constData());
    QVERIFY2(flags.out.contains("-lplaten"), flags.out.constData());
    const TestSupport::HostRun includedir = run(QStringLiteral("pkg-config"), {"--variable=includedir", "platen"},
                                                {QStringLiteral("PKG_CONFIG_PATH=") + root + QStringLiteral("/usr/lib/pkgconfig")});
    QVERIFY2(succeeded(includedir), said(includedir).constData());
    // The header must exist under the includedir that pkg-config reports for the unpacked file.
    QVERIFY(QFile::exists(QString::fromLocal8Bit(includedir.out.trimmed()) + QStringLiteral("/platen/platen.h")));
}

QTEST_GUILESS_MAIN(tst_DebianPackage)
#include "tst_debianpackage.moc"
