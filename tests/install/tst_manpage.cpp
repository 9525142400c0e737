// The manual page the build installs: generated from the same table as `platen --help`, so every option
// the help lists must be in the page as man renders it, spelled with plain hyphens that can be copied
// back into a shell, and the page must render without a warning.

#include "support/hostprocess.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The page as the build writes it, checked before install.
const QString manPage = QStringLiteral(PLATEN_BINARY_DIR "/platen.1");

// Returns an empty string when the help run fails, so the callers' check for "Usage:" fails
// instead of searching nothing.
QString platenHelp(const QStringList& arguments = {QStringLiteral("--help")})
{
    const TestSupport::HostRun help =
        TestSupport::runHostProcess(QStringLiteral(PLATEN_BINARY_DIR "/tools/platen/platen"), arguments);
    return help.ended && help.exitCode == 0 ? QString::fromUtf8(help.out) : QString();
}

// The page as a reader sees it: man without a terminal gives plain text.
TestSupport::HostRun renderedManual()
{
    TestSupport::HostOptions options;
    // MANWIDTH fixes the line width so that wrapping does not depend on any terminal, and LC_ALL
    // sets a UTF-8 locale for the output.
    options.environment = QStringList {QStringLiteral("MANWIDTH=100"), QStringLiteral("LC_ALL=C.UTF-8")};
    // --warnings makes man report formatter warnings on stderr, which rendersWithoutWarnings
    // requires to be empty; -l reads this file instead of the installed manual database.
    return TestSupport::runHostProcess(QStringLiteral("man"), {"--warnings", "-l", manPage}, options);
}

// Finds the line that is exactly title, then cuts up to the next line starting with a capital
// letter; for example, OPTIONS runs until EXIT STATUS because body lines are indented. Returns
// empty if the title is missing, or the rest of the page if no heading follows.
QString section(const QString& rendered, const QString& title)
{
    const int start = rendered.indexOf(QRegularExpression(QStringLiteral("^") + title + QStringLiteral("$"),
                                                          QRegularExpression::MultilineOption));
    if (start < 0)
        return QString();
    const int end = rendered.indexOf(QRegularExpression(QStringLiteral("^[A-Z]"), QRegularExpression::MultilineOption),
                                     start + title.size() + 1);
    return rendered.mid(start, end < 0 ? -1 : end - start);
}

}

// initTestCase renders the manual and reads --help once, into the fields that the other slots
// search.
class tst_ManPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rendersWithoutWarnings();
    void listsEveryOptionOfHelp_data();
    void listsEveryOptionOfHelp();
    void namesEveryCommandWord();
    void documents_data();
    void documents();

private:
    // Help of the plain command, used for the command words.
    QString help;
    // The whole manual as man renders it, split into sections by section().
    QString rendered;
};

void tst_ManPage::initTestCase()
{
    help = platenHelp();
    QVERIFY(help.contains(QLatin1String("Usage:")));
    const TestSupport::HostRun man = renderedManual();
    QVERIFY2(man.ended && man.exitCode == 0, man.err.constData());
    rendered = QString::fromUtf8(man.out);
}

void tst_ManPage::rendersWithoutWarnings()
{
    const TestSupport::HostRun man = renderedManual();
    QCOMPARE(man.err, QByteArray());
    // A rendered page starts with the header line NAME(SECTION).
    QVERIFY(rendered.startsWith(QLatin1String("PLATEN(1)")));
}

void tst_ManPage::listsEveryOptionOfHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("sections");
    // The service fronts' own options are in their section; their usage lines in --help name two.
    QTest::newRow("conversions") << QStringList {"--help"} << QStringList {"OPTIONS", "SERVICE"};
    QTest::newRow("platen serve") << QStringList {"serve", "--help"} << QStringList {"SERVICE"};
    QTest::newRow("platen worker") << QStringList {"worker", "--help"} << QStringList {"SERVICE"};
}

void tst_ManPage::listsEveryOptionOfHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, sections);
    const QString help = platenHelp(arguments);
    QVERIFY(help.contains(QLatin1String("Usage:")));
    // The lookarounds keep --paper from matching inside --paper-width and -p from matching inside
    // --paper; repeated names are kept once.
    static const QRegularExpression optionName(QStringLiteral("(?<![\\w-])(--[a-z][a-z0-9-]*|-[a-z])(?![\\w-])"));
    QStringList options;
    for (auto it = optionName.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!options.contains(name))
            options << name;
    }
    // Guards against the pattern matching almost nothing in the help, which would let the check
    // pass vacuously.
    QVERIFY(options.size() > 5);
    QString optionsSection;
    for (const QString& title : sections)
        optionsSection += section(rendered, title);
    QStringList missing;
    for (const QString& name : options) {
        // The names contain only letters, digits and hyphens, so they can go into the pattern
        // without escaping; the same boundaries as above stop a prefix from being accepted.
        if (!QRegularExpression(QStringLiteral("(?<![\\w-])") + name + QStringLiteral("(?![\\w-])")).match(optionsSection).hasMatch())
            missing << name;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

void tst_ManPage::namesEveryCommandWord()
{
    // The words of the usage lines: "platen pdf|svg|image|mhtml INPUT ...", "platen batch JOBS ...".
    static const QRegularExpression usageWords(QStringLiteral("(?:Usage: |^ +)platen ([a-z|]+)"),
                                               QRegularExpression::MultilineOption);
    QStringList words;
    for (auto it = usageWords.globalMatch(help); it.hasNext();)
        words << it.next().captured(1).split(QLatin1Char('|'));
    QVERIFY(words.contains(QLatin1String("pdf")) && words.contains(QLatin1String("batch")));
    const QString kinds = section(rendered, QStringLiteral("KINDS"));
    for (const QString& word : words)
        QVERIFY2(QRegularExpression(QStringLiteral("^ +") + word + QStringLiteral("( |$)"), QRegularExpression::MultilineOption)
                     .match(kinds).hasMatch(),
                 qPrintable(word));
}

void tst_ManPage::documents_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("pattern");
    // Escaping makes these rows match literally, since '|', '(' and '.' would otherwise be regex
    // syntax.
    const auto text = [](const char* plain) { return QRegularExpression::escape(QString::fromUtf8(plain)); };
    QTest::newRow("synopsis") << "SYNOPSIS" << text("platen pdf|svg|image|mhtml INPUT OUTPUT [options]");
    QTest::newRow("fixed values spelled") << "OPTIONS" << text("--orientation portrait|landscape");
    // The image formats are those the build machine's Qt writes; PNG always is one.
    QTest::newRow("fixed values listed") << "OPTIONS" << QStringLiteral("--format FORMAT .*One of: [a-z0-9, ]*\\bpng\\b");
    QTest::newRow("kinds an option applies to") << "OPTIONS" << text("--paper-height LENGTH Paper height with a unit; with --paper-width. Applies to: pdf.");
    QTest::newRow("not found") << "EXIT STATUS" << text("2 The page answered 404");
    QTest::newRow("unauthorized") << "EXIT STATUS" << text("3 The page answered 401");
    QTest::newRow("side file units") << "SIDE FILE" << text("PDF points (1/72 inch)");
    QTest::newRow("side file lines") << "SIDE FILE" << text("Internallink,#summary,1,81,141,51,12");
    QTest::newRow("example") << "EXAMPLES" << text("platen pdf report.html report.pdf");
    QTest::newRow("pipe example") << "EXAMPLES" << text("curl -s https://example.com | platen pdf - - > example.pdf");
    QTest::newRow("library") << "LIBRARY" << text("pkg-config --cflags --libs platen");
}

void tst_ManPage::documents()
{
    QFETCH(QString, section);
    QFETCH(QString, pattern);
    // The global helper is qualified with :: because the fetched string named section hides it.
    const QString body = ::section(rendered, section);
    QVERIFY2(!body.isEmpty(), qPrintable(section));
    // Words the renderer wrapped onto the next line still count.
    const QString flowing = body.simplified();
    QVERIFY2(QRegularExpression(pattern).match(flowing).hasMatch(), qPrintable(body));
}

QTEST_GUILESS_MAIN(tst_ManPage)
#include "tst_manpage.moc"
