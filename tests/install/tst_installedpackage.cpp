// Installs this build into a temporary prefix and uses it the way other people will: a separate CMake
// project finds the package, links the library and converts a page; the installed command runs.

#include "support/testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt5.h>

#include <memory>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

Outcome run(const QString& program, const QStringList& arguments, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        outcome.output = "did not finish: " + process.readAll();
        return outcome;
    }
    outcome.output = process.readAll();
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

}

class TestInstalledPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void consumerFindsLinksAndConverts();

private:
    QTemporaryDir dir;
};

void TestInstalledPackage::consumerFindsLinksAndConverts()
{
    QVERIFY(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const QString consumerBuild = dir.filePath(QStringLiteral("consumer-build"));
    const QString cmake = QStringLiteral(CMAKE_COMMAND_PATH);

    Outcome installed = run(cmake, {"--install", QStringLiteral(PLATEN_BINARY_DIR), "--prefix", prefix});
    QVERIFY2(installed.exitCode == 0, installed.output.constData());
    QVERIFY(QFile::exists(prefix + QStringLiteral("/include/platen/platen.h")));

    Outcome configured = run(cmake, {"-S", TestSupport::sourcePath(QStringLiteral("tests/install/consumer")), "-B", consumerBuild,
                                     "-DCMAKE_PREFIX_PATH=" + prefix});
    QVERIFY2(configured.exitCode == 0, configured.output.constData());
    Outcome built = run(cmake, {"--build", consumerBuild});
    QVERIFY2(built.exitCode == 0, built.output.constData());

    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    Outcome converted = run(consumerBuild + QStringLiteral("/consumer"), {TestSupport::sourcePath(QStringLiteral("examples/invoice.html")), pdf});
    QVERIFY2(converted.exitCode == 0, converted.output.constData());
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    QVERIFY(document);
    QCOMPARE(document->numPages(), 1);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QCOMPARE(page->pageSizeF(), QSizeF(612, 792));
    QVERIFY(page->text(QRectF()).contains(QStringLiteral("INV-2025-0417")));
    QVERIFY(TestSupport::readFile(dir.filePath(QStringLiteral("invoice.txt"))).contains("Header,H1,,Invoice,1,"));

    Outcome version = run(prefix + QStringLiteral("/bin/platen"), {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QByteArray("platen 0.1.0\n"));
}

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "tst_installedpackage.moc"
