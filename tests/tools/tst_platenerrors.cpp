// What the command does with bad input: one line naming the problem, a non-zero exit, and no file
// written or replaced. And the exit codes of failed pages, for PDF as for the other kinds.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The test functions share one temporary folder and one local HTTP server, both set up once in
// initTestCase; Qt Test runs the slots in the order they are declared.
class tst_PlatenErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void refusedBeforeConverting_data();
    void refusedBeforeConverting();
    void failedPageKeepsOldOutput();
    void exitCodes_data();
    void exitCodes();

private:
    QTemporaryDir dir;
    TestHttpServer server;
};

// Each route gives a status that exitCodes_data maps to an exit code: /gone (404) to 2, /locked
// (401) to 3 and /broken (500) to 1. /reset drops the connection and is used by
// failedPageKeepsOldOutput.
void tst_PlatenErrors::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(server.listen());
    server.route(QStringLiteral("/gone"), TestHttpResponse::html("<p>gone</p>", 404));
    server.route(QStringLiteral("/broken"), TestHttpResponse::html("<p>broken</p>", 500));
    server.route(QStringLiteral("/reset"), TestHttpResponse::reset());
    server.route(QStringLiteral("/fine"), TestHttpResponse::html("<p>fine</p>"));
    // The 401 carries a Basic challenge, as a server asking for a login would send.
    server.route(QStringLiteral("/locked"), TestHttpResponse::html("no", 401).withHeader("WWW-Authenticate", "Basic realm=\"r\""));
}

// Each row gives the arguments and the start of the single error line expected. @DIR@ stands for
// the shared temporary folder, whose path is only known at run time, so the test function
// substitutes it.
void tst_PlatenErrors::refusedBeforeConverting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // A real file from the source tree, so that rows using it are refused for their named reason
    // and not because the input cannot be read.
    const QString report = TestSupport::sourcePath(QStringLiteral("examples/report.html"));
    // The output goes into the shared folder, whose listing must be the same after a refused run
    // as before it.
    const QString out = QStringLiteral("@DIR@/result.pdf");
    QTest::newRow("no arguments") << QStringList() << "platen: missing the kind of output";
    QTest::newRow("unknown kind") << QStringList {"docx", report, out} << "platen: unknown kind of output \"docx\"";
    QTest::newRow("missing output") << QStringList {"pdf", report} << "platen: missing OUTPUT";
    QTest::newRow("extra argument") << QStringList {"pdf", report, out, "more"} << "platen: unexpected argument \"more\"";
    QTest::newRow("unknown option") << QStringList {"pdf", report, out, "--landscap"} << "platen: Unknown option 'landscap'";
    QTest::newRow("missing value") << QStringList {"pdf", report, out, "--paper"} << "platen: Missing value after '--paper'";
    QTest::newRow("unknown paper") << QStringList {"pdf", report, out, "--paper", "A99"} << "platen: --paper: unknown paper \"A99\"";
    // A height is given here so that the unit of the width is what gets refused, not the missing
    // partner checked in the next row.
    QTest::newRow("unknown unit") << QStringList {"pdf", report, out, "--paper-width", "3ft", "--paper-height", "1in"}
                                  << "platen: --paper-width: unknown unit \"ft\"";
    QTest::newRow("width without height") << QStringList {"pdf", report, out, "--paper-width", "3in"}
                                          << "platen: --paper-width and --paper-height go together";
    // --crop is accepted for image output (see the "bad crop" row) and refused for pdf.
    QTest::newRow("option of another kind") << QStringList {"pdf", report, out, "--crop", "0,0,10,10"}
                                            << "platen: --crop does not apply to pdf output";
    QTest::newRow("bad crop") << QStringList {"image", report, "@DIR@/a.png", "--crop", "1,2,3"} << "platen: --crop: \"1,2,3\" is not a crop";
    QTest::newRow("bad proxy kind") << QStringList {"pdf", report, out, "--proxy", "ftp://host:21"}
                                    << "platen: --proxy: unsupported proxy kind \"ftp\"";
    QTest::newRow("header with line break") << QStringList {"pdf", report, out, "--header", "X-A: 1\r\nX-B: 2"}
                                            << "platen: --header: header \"X-A\" holds a line break";
    QTest::newRow("policy") << QStringList {"pdf", report, out, "--load-error-handling", "retry"}
                            << "platen: --load-error-handling: \"retry\" is not a load error policy";
    // nope.html is never created, so the input really is absent.
    QTest::newRow("missing input file") << QStringList {"pdf", "@DIR@/nope.html", out} << "platen: cannot read input file \"@DIR@/nope.html\": no such file";
    QTest::newRow("input is a folder") << QStringList {"pdf", "@DIR@", out} << "platen: input \"@DIR@\" is a folder";
    QTest::newRow("output folder missing") << QStringList {"pdf", report, "@DIR@/no/such/folder/r.pdf"}
                                           << "platen: output folder \"@DIR@/no/such/folder\" does not exist";
    // Image output takes its format from the file extension, here "xyz".
    QTest::newRow("unknown image format") << QStringList {"image", report, "@DIR@/r.xyz"} << "platen: cannot write images of format \"xyz\"";
}

// Checks that a refused run exits with 1, prints exactly one line on standard error that starts
// with the expected text, prints nothing on standard output, and adds or removes nothing in the
// shared folder.
void tst_PlatenErrors::refusedBeforeConverting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    arguments.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
    message.replace(QStringLiteral("@DIR@"), dir.path());
    // The listing is taken before each run because the folder is shared, so whatever earlier rows
    // or tests left behind does not matter. Only a change caused by this run fails the comparison.
    const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    const TestSupport::HostRun result = runPlaten(arguments);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 1);
    const QStringList lines = result.errorLines();
    QCOMPARE(lines.size(), 1);
    // The comparison is by prefix, so the command may add detail after the expected text. The
    // whole line is printed on failure.
    QVERIFY2(lines.first().startsWith(message), qPrintable(lines.first()));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

// Uses its own folder, so the final listing can only show kept.pdf. A dropped connection with the
// abort policy must fail the run and leave the earlier bytes of kept.pdf in place.
void tst_PlatenErrors::failedPageKeepsOldOutput()
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("kept.pdf"));
    QVERIFY(TestSupport::writeFile(output, "the previous document"));
    const TestSupport::HostRun result = runPlaten({"pdf", server.urlString(QStringLiteral("/reset")), output,
                                           "--load-error-handling", "abort"});
    QVERIFY(result.ended);
    QVERIFY(result.exitCode != 0);
    QVERIFY2(result.err.contains("Error: Failed loading page"), result.err.constData());
    QCOMPARE(TestSupport::readFile(output), QByteArray("the previous document"));
    // No half-written document or side file beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList {"kept.pdf"});
}

// Each row pairs an output kind and a server path with the expected exit code and the outcome line
// that names that code. For example, /gone yields 404, exit 2 and "Exit with code 2 due to http
// error: 404 Page not found". An empty outcomeLine marks a successful run.
void tst_PlatenErrors::exitCodes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outcomeLine");

    QTest::newRow("pdf, fine") << "pdf" << "/fine" << 0 << QByteArray();
    QTest::newRow("pdf, 404") << "pdf" << "/gone" << 2 << QByteArray("Exit with code 2 due to http error: 404 Page not found");
    QTest::newRow("pdf, 401") << "pdf" << "/locked" << 3 << QByteArray("Exit with code 3 due to http error: 401 Unauthorized");
    QTest::newRow("pdf, 500") << "pdf" << "/broken" << 1 << QByteArray("Exit with code 1 due to http error: 500 Internal Server Error");
    QTest::newRow("svg, 404") << "svg" << "/gone" << 2 << QByteArray("Exit with code 2 due to http error: 404 Page not found");
    QTest::newRow("mhtml, fine") << "mhtml" << "/fine" << 0 << QByteArray();
}

void tst_PlatenErrors::exitCodes()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outcomeLine);
    // The output file is named after the kind, for example code.pdf or code.mhtml, so rows of
    // different kinds write different files.
    const QString output = dir.filePath(QStringLiteral("code.") + kind);
    const TestSupport::HostRun result = runPlaten({kind, server.urlString(path), output});
    QVERIFY(result.ended);
    // QVERIFY2 is used instead of QCOMPARE so that the command's standard error is shown when the
    // code differs.
    QVERIFY2(result.exitCode == exitCode, result.err.constData());
    // A successful run must not print any outcome line.
    if (outcomeLine.isEmpty())
        QVERIFY(!result.err.contains("Exit with code"));
    else
        QVERIFY2(result.err.contains(outcomeLine), result.err.constData());
}

// The test process needs no GUI. The command runs as a separate program.
QTEST_GUILESS_MAIN(tst_PlatenErrors)
#include "tst_platenerrors.moc"
