// The bash completion the build installs, run by bash with bash-completion loaded the way an
// interactive shell would: command words, the options of each kind (and only those), fixed values,
// and files or folders where the option takes them.

#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString completionScript = QStringLiteral(PLATEN_BINARY_DIR "/platen.bash-completion");

}

// Each data row gives a command line ending where the cursor sits, the words that must be among
// the candidates and the words that must not be; offersEveryOptionOfHelp checks against the live
// help output instead of a fixed list.
class tst_BashCompletion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void completes_data();
    void completes();
    void offersEveryOptionOfHelp();

private:
    // Runs bash on the helper script with the completion script and the partial line as arguments,
    // and returns one candidate per output line.
    QStringList complete(const QString& line);

    // Holds page.html, style.css and the empty folder cachefolder, and is the working folder of
    // every completion run, so the file and folder rows depend on exactly these entries.
    QTemporaryDir dir;
};

QStringList tst_BashCompletion::complete(const QString& line)
{
    TestSupport::HostOptions options;
    // File and folder candidates are looked up relative to the working folder, so the run must
    // start inside dir.
    options.workingFolder = dir.path();
    const TestSupport::HostRun run = TestSupport::runHostProcess(
        QStringLiteral("bash"), {TestSupport::sourcePath(QStringLiteral("tests/install/complete_host.sh")), completionScript, line},
        options);
    // Output on stderr counts as failure even with exit code 0, so a completion that warns cannot
    // pass.
    if (!run.ended || run.exitCode != 0 || !run.err.isEmpty()) {
        qWarning("%s: %s", qPrintable(line), run.err.constData());
        // The single marker "<failed>" keeps a broken run from looking like an empty candidate
        // list, which rows such as "free value offers nothing" would otherwise accept.
        return {QStringLiteral("<failed>")};
    }
    // SkipEmptyParts drops the empty piece after the final newline, so no output gives an empty
    // list.
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_BashCompletion::initTestCase()
{
    QVERIFY(dir.isValid());
    // Without the system bash-completion library at this path the test case stops here, rather
    // than failing row by row.
    QVERIFY(QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cachefolder")));
    // page.html and style.css differ in their first letters, so the prefixes "pa" and "st" each
    // select exactly one of them.
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("page.html")), "<p>page</p>"));
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("style.css")), "p {}"));
}

void tst_BashCompletion::completes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("notOffered");
    // notOffered guards the other direction: --paper is a pdf option, so it must not appear among
    // the command words.
    QTest::newRow("command words") << "platen " << QStringList {"pdf", "svg", "image", "mhtml", "batch", "--help"}
                                   << QStringList {"--paper"};
    QTest::newRow("command word prefix") << "platen im" << QStringList {"image"} << QStringList {"pdf"};
    QTest::newRow("pdf option") << "platen pdf in.html out.pdf --orie" << QStringList {"--orientation"} << QStringList();
    QTest::newRow("orientation values") << "platen pdf in.html out.pdf --orientation "
                                        << QStringList {"portrait", "landscape"} << QStringList {"page.html"};
    QTest::newRow("value after =") << "platen pdf in.html out.pdf --orientation=la" << QStringList {"landscape"}
                                   << QStringList {"portrait"};
    QTest::newRow("policy values") << "platen pdf in.html out.pdf --media-load-error-handling "
                                   << QStringList {"abort", "skip", "ignore"} << QStringList();
    QTest::newRow("image formats") << "platen image in.html out --format " << QStringList {"png", "jpg", "bmp"}
                                   << QStringList();
    // svg must not offer pdf-only or image-only options, so the option list depends on the command
    // word.
    QTest::newRow("svg options") << "platen svg in.html out.svg --" << QStringList {"--crop", "--transparent", "--zoom"}
                                 << QStringList {"--paper", "--orientation", "--quality", "--format"};
    QTest::newRow("image options") << "platen image in.html out.png --" << QStringList {"--quality", "--format", "--crop"}
                                   << QStringList {"--paper", "--no-links"};
    QTest::newRow("mhtml options") << "platen mhtml in.html out.mht --" << QStringList {"--cookie", "--js-delay"}
                                   << QStringList {"--crop", "--element", "--paper"};
    QTest::newRow("options before the arguments") << "platen pdf --no-l" << QStringList {"--no-links"} << QStringList();
    QTest::newRow("batch options") << "platen batch jobs.txt --" << QStringList {"--jobs", "--timeout", "--quiet"}
                                   << QStringList {"--paper", "--crop"};
    QTest::newRow("input is a file") << "platen pdf pa" << QStringList {"page.html"} << QStringList {"style.css"};
    QTest::newRow("file value") << "platen pdf in.html out.pdf --user-style-sheet st" << QStringList {"style.css"}
                                << QStringList();
    QTest::newRow("folder value") << "platen pdf in.html out.pdf --cache-dir " << QStringList {"cachefolder"}
                                  << QStringList {"page.html"};
    // An empty offered list makes completes require that nothing at all is offered, neither files
    // nor folders.
    QTest::newRow("free value offers nothing") << "platen pdf in.html out.pdf --js-delay " << QStringList()
                                               << QStringList {"page.html", "cachefolder"};
    // --zoom and its value 2 come before the command word, and must be skipped as an option with
    // its argument so that pdf is still found as the command word.
    QTest::newRow("value of an option before the kind") << "platen --zoom 2 pdf in.html out.pdf --pap"
                                                        << QStringList {"--paper"} << QStringList();
}

void tst_BashCompletion::completes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);
    const QStringList candidates = complete(line);
    QVERIFY2(!candidates.contains(QLatin1String("<failed>")), qPrintable(line));
    for (const QString& word : offered)
        QVERIFY2(candidates.contains(word), qPrintable(word + QStringLiteral(" not in: ") + candidates.join(QLatin1Char(' '))));
    for (const QString& word : notOffered)
        QVERIFY2(!candidates.contains(word), qPrintable(word + QStringLiteral(" in: ") + candidates.join(QLatin1Char(' '))));
    // Only rows with an empty offered list demand an empty result; other rows allow extra
    // candidates.
    if (offered.isEmpty())
        QVERIFY2(candidates.isEmpty(), qPrintable(candidates.join(QLatin1Char(' '))));
}

// Whatever the help lists is offered after some command word, so an option added to the table (or a
// command added to the usage lines) needs no edit here.
void tst_BashCompletion::offersEveryOptionOfHelp()
{
    const TestSupport::HostRun help =
        TestSupport::runHostProcess(QStringLiteral(PLATEN_BINARY_DIR "/tools/platen/platen"), {"--help"});
    QVERIFY(help.ended && help.exitCode == 0);
    const QString text = QString::fromUtf8(help.out);

    // Matches "Usage: platen pdf|svg|..." and indented continuation lines such as "  platen
    // batch", capturing the command words joined by '|'.
    static const QRegularExpression usageWords(QStringLiteral("(?:Usage: |^ +)platen ([a-z|]+)"),
                                               QRegularExpression::MultilineOption);
    QStringList offered = complete(QStringLiteral("platen "));
    for (auto it = usageWords.globalMatch(text); it.hasNext();) {
        // "a b" fill the input and output positions, so the trailing "--" is completed as an
        // option of that command word.
        for (const QString& word : it.next().captured(1).split(QLatin1Char('|')))
            offered << complete(QStringLiteral("platen %1 a b --").arg(word));
    }
    // The option lines of the help: "  -q, --quiet   ...", "  --jobs N   ...".
    static const QRegularExpression optionLine(QStringLiteral("^ +(?:-[a-z], )?(--[a-z][a-z0-9-]*)"),
                                               QRegularExpression::MultilineOption);
    QStringList missing;
    int options = 0;
    for (auto it = optionLine.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        ++options;
        if (!offered.contains(name))
            missing << name;
    }
    // Guards the pattern itself: if the help changed layout and few lines matched, missing would
    // be empty and the check would pass on nothing.
    QVERIFY(options > 40);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_BashCompletion)
#include "tst_bashcompletion.moc"
