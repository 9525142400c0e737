// What the command says: the cause of a failure in words on its own line beside the outcome line,
// warnings for inputs that change nothing, a hint for a paper without units and the nearest known
// option for a mistyped one.

#include "platenprocess.h"
#include "support/httpserver.h"
#include "support/loopbackport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class tst_PlatenMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void causeOfFailure_data();
    void causeOfFailure();
    void refusedWithHint_data();
    void refusedWithHint();
    void warnsAboutIneffectiveInput_data();
    void warnsAboutIneffectiveInput();

private:
    QTemporaryDir dir;
    TestHttpServer server;
};

// Runs once before any row; each row below reuses these routes, and the server's port is only
// known after listen(), so every URL in the data is written as "@SERVER@" and filled in per row.
void tst_PlatenMessages::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(server.listen());
    server.route(QStringLiteral("/gone"), TestHttpResponse::html("<p>gone</p>", 404));
    server.route(QStringLiteral("/fine"), TestHttpResponse::html("<p id=\"here\">fine</p>"));
    // The style sheet fails first and only warns (a sub-resource, ignored); the frame's document
    // failing is the one that counts.
    server.route(QStringLiteral("/mixed"), TestHttpResponse::html(
        "<link rel=\"stylesheet\" href=\"/missing.css\"><p>text</p><iframe src=\"/late/missing.html\"></iframe>"));
    // The frame's document answers 300 ms late, so the style sheet's 404 reaches the command
    // first; the "mixed" row depends on that order to check that the later, counted failure is the
    // one reported.
    TestHttpResponse lateGone = TestHttpResponse::html("no", 404);
    lateGone.delayMs = 300;
    server.route(QStringLiteral("/late/missing.html"), lateGone);
}

// Each row gives the arguments, the prefix expected on the second-to-last stderr line, and the
// prefix expected on the last line; "@DIR@" and "@SERVER@" are replaced in causeOfFailure.
void tst_PlatenMessages::causeOfFailure_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("outcome");

    // Nothing listens on this port, so the connection is refused; its number varies between runs,
    // which is why that row's cause stops at the colon before the port.
    const QString closedPort = QStringLiteral("http://127.0.0.1:%1/").arg(TestSupport::closedPort());
    // The reserved .invalid domain never resolves, which gives a host-not-found failure without
    // relying on the network.
    QTest::newRow("host not found") << QStringList {"pdf", "http://example.invalid/", "@DIR@/a.pdf"}
                                    << "platen: host not found: example.invalid"
                                    << "Exit with code 1 due to http error: 1003";
    QTest::newRow("connection refused") << QStringList {"pdf", closedPort, "@DIR@/b.pdf"}
                                        << "platen: connection refused: 127.0.0.1:"
                                        << "Exit with code 1 due to http error: 1001";
    QTest::newRow("404") << QStringList {"svg", "@SERVER@/gone", "@DIR@/c.svg"}
                         << "platen: the server answered 404 (not found) for @SERVER@/gone"
                         << "Exit with code 2 due to http error: 404 Page not found";
    QTest::newRow("the failure that counts, not an ignored one")
        << QStringList {"pdf", "@SERVER@/mixed", "@DIR@/m.pdf"}
        << "platen: the server answered 404 (not found) for @SERVER@/late/missing.html"
        << "Exit with code 2 due to http error: 404 Page not found";
    // The crop's x offset of 2000 lies past the 1024-pixel-wide viewport, so the crop cannot fit
    // on the page.
    QTest::newRow("crop outside the page")
        << QStringList {"image", "@SERVER@/fine", "@DIR@/d.png", "--viewport", "1024x768", "--crop", "2000,0,10,10"}
        << "platen: crop 2000,0,10,10 lies outside the 1024x768 page"
        << "Exit with code 1, due to unknown error.";
}

void tst_PlatenMessages::causeOfFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);
    QFETCH(QString, outcome);
    arguments.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
    // "http://127.0.0.1:<port>", without the path.
    const QString origin = server.url().adjusted(QUrl::RemovePath).toString();
    arguments.replaceInStrings(QStringLiteral("@SERVER@"), origin);
    // The 404 causes name the full URL, so the expected text needs the same origin as the
    // arguments.
    cause.replace(QStringLiteral("@SERVER@"), origin);

    const TestSupport::HostRun result = runPlaten(arguments);
    QVERIFY(result.ended);
    // Any nonzero code is accepted here; the exact code is checked through the outcome line.
    QVERIFY(result.exitCode != 0);
    const QStringList lines = result.errorLines();
    // The cause on its own line, right before the outcome line, which stays as it was.
    QVERIFY2(lines.size() >= 2, result.err.constData());
    QVERIFY2(lines.last().startsWith(outcome), result.err.constData());
    // Only the first cause.size() characters are compared, so trailing text such as the port
    // number in the refused row may differ.
    QCOMPARE(lines.at(lines.size() - 2).left(cause.size()), cause);
}

// The messages are prefixes: the hints end at "?" or "(did you mean …?" so whatever follows on the
// line is not checked.
void tst_PlatenMessages::refusedWithHint_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    QTest::newRow("paper without units")
        << QStringList {"--paper", "8.5x11"}
        << "platen: --paper: paper \"8.5x11\" has no units (did you mean 8.5inx11in?";
    QTest::newRow("paper side without unit")
        << QStringList {"--paper-width", "210", "--paper-height", "297mm"}
        << "platen: --paper-width: \"210\" has no unit (did you mean 210mm?";
    // With --margin 2in on both sides, 2 + 2 = 4 in is wider than the 3 in paper.
    QTest::newRow("margins wider than the paper")
        << QStringList {"--paper", "3inx5in", "--margin", "2in"}
        << "platen: margins (2in + 2in) leave no room on paper 3in wide";
    // A5 in landscape is 148 mm high, and 80 + 70 = 150 mm is more than that.
    QTest::newRow("margins higher than the paper, landscape")
        << QStringList {"--paper", "A5", "--orientation", "landscape", "--margin-top", "80mm", "--margin-bottom", "70mm"}
        << "platen: margins (80mm + 70mm) leave no room on paper A5 148mm high";
    QTest::newRow("mistyped option") << QStringList {"--magin", "1in"}
                                     << "platen: Unknown option 'magin' (did you mean --margin?)";
    QTest::newRow("mistyped flag") << QStringList {"--no-javascrpt"}
                                   << "platen: Unknown option 'no-javascrpt' (did you mean --no-javascript?)";
}

// Each row gets its own empty folder, so the final check can tell whether the refused run left any
// file behind.
void tst_PlatenMessages::refusedWithHint()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", TestSupport::sourcePath(QStringLiteral("examples/report.html")),
                                                       folder.filePath(QStringLiteral("r.pdf"))} + options);
    QVERIFY(result.ended);
    QCOMPARE(result.exitCode, 1);
    // The refusal must be the only line on stderr, with no outcome line after it.
    QCOMPARE(result.errorLines().size(), 1);
    QVERIFY2(result.errorLines().first().startsWith(message), result.err.constData());
    // The folder must stay empty, hidden entries included, so the refusal has to come before any
    // output or staged file is created.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void tst_PlatenMessages::warnsAboutIneffectiveInput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("warning");

    QTest::newRow("unreadable user style sheet") << QStringList {"--user-style-sheet", "@DIR@/nothere.css"}
                                                 << "Warning: cannot read user style sheet \"@DIR@/nothere.css\": no such file";
    QTest::newRow("element id that matches nothing") << QStringList {"--element", "nosuch"}
                                                     << "Warning: No element with id \"nosuch\": printing the whole page";
    // Unreadable for anyone, root included: a link that leads to itself.
    QTest::newRow("unreadable cookie file") << QStringList {"--cookie-file", "@DIR@/jar"}
                                            << "Warning: cannot read cookie file \"@DIR@/jar\"";
}

void tst_PlatenMessages::warnsAboutIneffectiveInput()
{
    QFETCH(QStringList, options);
    QFETCH(QString, warning);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The link named "jar" points to "jar", that is, to itself, so opening it fails for any user;
    // it is created for every row, including rows that do not use it.
    QVERIFY(QFile::link(QStringLiteral("jar"), folder.filePath(QStringLiteral("jar"))));
    options.replaceInStrings(QStringLiteral("@DIR@"), folder.path());
    warning.replace(QStringLiteral("@DIR@"), folder.path());
    const QString output = folder.filePath(QStringLiteral("w.pdf"));

    // The page at /fine has an element with id "here" but none with id "nosuch", which is what the
    // element row relies on.
    const TestSupport::HostRun result = runPlaten(QStringList {"pdf", server.urlString(QStringLiteral("/fine")), output} + options);
    QVERIFY(result.ended);
    // The warning must appear on exactly one line; it is escaped because paths and quotes may
    // contain regular-expression characters, and "^" anchors it to the start of the line.
    QVERIFY2(result.errorLines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(warning))).size() == 1,
             result.err.constData());
    // The conversion itself goes on: the whole page is printed.
    QVERIFY(TestSupport::readFile(output).startsWith("%PDF-"));

    // --quiet drops it.
    const TestSupport::HostRun quiet = runPlaten(QStringList {"pdf", server.urlString(QStringLiteral("/fine")), output, "--quiet"} + options);
    QVERIFY(quiet.ended);
    // With --quiet, stderr must contain no "Warning:" at all, even though the same ineffective
    // input is given.
    QVERIFY2(!quiet.err.contains("Warning:"), quiet.err.constData());
}

QTEST_GUILESS_MAIN(tst_PlatenMessages)
#include "tst_platenmessages.moc"
