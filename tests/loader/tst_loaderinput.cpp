/*
 * Tests how the loader handles a page given as text, either passed to addResource or read from
 * standard input when the address is "-". Each test fills LoadSettings, builds a MultiPageLoader
 * with a LoaderWaiter attached to record its signals, adds the resource, calls load() and waits,
 * then inspects the loaded page's main frame. Text pages are expected to load from a local .html
 * file that only its owner can read, and that file lives as long as the loader does.
 * StdinReplacement swaps descriptor 0 for a pipe or a closed descriptor for the span of one
 * addResource call.
 */
#include "loader/multipageloader.h"
#include "support/loaderwaiter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

#include <cstdio>
#include <unistd.h>

namespace {

// The page's text waits in the shared temporary folder while it loads: no other user may read it.
bool ownerOnly(const QString& path)
{
    // Any group or other bit counts against the file; a missing file also fails the check, so a
    // page that was not loaded from disk cannot pass.
    const QFile::Permissions othersAndGroup = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return QFile::exists(path) && !(QFile::permissions(path) & othersAndGroup);
}

// Makes the bytes (or, with closed set, a closed descriptor) the process's standard input until
// it goes.
class StdinReplacement {
public:
    // The original descriptor is duplicated before anything touches descriptor 0, so the
    // destructor can put the real standard input back even in the closed case.
    StdinReplacement(const QByteArray& data, bool closed)
        : saved(::dup(STDIN_FILENO))
    {
        if (closed) {
            ::close(STDIN_FILENO);
            return;
        }
        // If the pipe cannot be made, standard input is left unchanged. The whole text is written
        // and the write end closed before the read end becomes descriptor 0, so a reader sees the
        // bytes and then end of file.
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        ::write(fds[1], data.constData(), data.size());
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~StdinReplacement()
    {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        // Reading to the end, or from a closed descriptor, leaves the C stream's end-of-file or
        // error flag set; clearing it lets later reads of stdin work again.
        std::clearerr(stdin);
    }

private:
    int saved;
};

} // namespace

class tst_LoaderInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void htmlText_data();
    void htmlText();
    void twoTextPagesBothLoad();
    void standardInput_data();
    void standardInput();
    void emptyTextAndAddressFailsUnderPolicy();
    void unwritableTemporaryFolder();
};

void tst_LoaderInput::htmlText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    QTest::newRow("document") << "<html><body><p>hello text</p></body></html>" << "hello text";
    // The expected text is the same UTF-8 bytes as inside the paragraph, so the row passes only if
    // the meta charset is honoured.
    QTest::newRow("non-latin") << QString::fromUtf8("<meta charset=\"utf-8\"><p>\xc3\xa9t\xc3\xa9 \xe6\x97\xa5</p>")
                               << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5");
    // The explicit length 10 keeps the bytes after the embedded zero byte; the empty expected text
    // means only a successful load and the temporary file are checked.
    QTest::newRow("garbage") << QString::fromLatin1(QByteArray("\x01\xff\xfe<\x00>\x7f<p", 10)) << QString();
}

void tst_LoaderInput::htmlText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);

    LoadSettings settings;
    settings.jsDelay = 0;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    // With text given, the address is not fetched: the checks below expect a local .html file
    // instead.
    LoaderObject* object = loader.addResource(QStringLiteral("ignored.example"), settings, &html);
    QVERIFY(object);
    loader.load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
    const QUrl url = object->page->mainFrame()->url();
    QVERIFY(url.isLocalFile());
    QVERIFY(url.toLocalFile().endsWith(".html"));
    QVERIFY(ownerOnly(url.toLocalFile()));
    // Empty expected text skips the comparison, as for the garbage row.
    if (!text.isEmpty())
        QCOMPARE(object->page->mainFrame()->toPlainText().trimmed(), text);
}

void tst_LoaderInput::twoTextPagesBothLoad()
{
    const QString one = QStringLiteral("<p>page one</p>");
    const QString two = QStringLiteral("<p>page two</p>");
    LoadSettings settings;
    settings.jsDelay = 0;
    settings.loadErrorHandling = LoadErrorPolicy::abort;
    auto* loader = new MultiPageLoader(CookieFileSettings(), true);
    LoaderWaiter waiter(*loader);
    // Both pages have empty addresses, so each must get its own temporary file; the abort policy
    // makes a failure of either page fail the cycle.
    LoaderObject* first = loader->addResource(QString(), settings, &one);
    LoaderObject* second = loader->addResource(QString(), settings, &two);
    QVERIFY(first && second);
    loader->load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
    QCOMPARE(first->page->mainFrame()->toPlainText().trimmed(), QStringLiteral("page one"));
    QCOMPARE(second->page->mainFrame()->toPlainText().trimmed(), QStringLiteral("page two"));

    const QString firstFile = first->page->mainFrame()->url().toLocalFile();
    const QString secondFile = second->page->mainFrame()->url().toLocalFile();
    QVERIFY(firstFile != secondFile);
    QVERIFY(QFile::exists(firstFile) && QFile::exists(secondFile));
    loader->clearResources();
    QVERIFY(QFile::exists(firstFile)); // the files stay until the loader goes
    // Only deleting the loader removes both files.
    delete loader;
    QVERIFY(!QFile::exists(firstFile));
    QVERIFY(!QFile::exists(secondFile));
    // Runs the deletions the loader deferred for its pages before the test returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_LoaderInput::standardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("text");

    QTest::newRow("page") << QByteArray("<html><body><p>from stdin</p></body></html>") << false << "from stdin";
    // Empty input and a closed descriptor both still load, as a blank page, under the abort
    // policy.
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("closed") << QByteArray() << true << "";
    // Invalid UTF-8 only has to load; its null expected text skips the comparison.
    QTest::newRow("not-utf8") << QByteArray("<p>caf\xe9 \xff\xfe</p>") << false << QString();
}

void tst_LoaderInput::standardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, closed);
    QFETCH(QString, text);

    LoadSettings settings;
    settings.jsDelay = 0;
    settings.loadErrorHandling = LoadErrorPolicy::abort;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object;
    {
        // The replacement ends before load(), so the text must already be taken from standard
        // input inside addResource.
        StdinReplacement replacement(input, closed);
        object = loader.addResource(QStringLiteral("-"), settings);
    }
    QVERIFY(object);
    loader.load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, true);
    QVERIFY(object->page->mainFrame()->url().isLocalFile());
    QVERIFY(ownerOnly(object->page->mainFrame()->url().toLocalFile()));
    // isNull rather than isEmpty: the "empty" and "closed" rows carry "" and so are still
    // compared, expecting a blank page.
    if (!text.isNull())
        QCOMPARE(object->page->mainFrame()->toPlainText().trimmed(), text);
}

void tst_LoaderInput::emptyTextAndAddressFailsUnderPolicy()
{
    // A null text with no address is the case that must fail: one error, not a silent blank page.
    const QString html;
    LoadSettings settings;
    settings.jsDelay = 0;
    settings.loadErrorHandling = LoadErrorPolicy::abort;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    QVERIFY(loader.addResource(QString(), settings, &html));
    loader.load();
    QVERIFY(waiter.waitFinished());
    QCOMPARE(waiter.ok, false);
    QCOMPARE(waiter.errors.size(), 1);
    QVERIFY(waiter.errors.first().startsWith("Failed loading page "));
}

void tst_LoaderInput::unwritableTemporaryFolder()
{
    // qgetenv gives a null array when TMPDIR is unset, which is how the restore below tells unset
    // from empty.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent-folder/below");
    const QString html = QStringLiteral("<p>x</p>");
    LoadSettings settings;
    MultiPageLoader loader(CookieFileSettings(), true);
    LoaderWaiter waiter(loader);
    LoaderObject* object = loader.addResource(QString(), settings, &html);
    // TMPDIR is restored before any check, since a failing QVERIFY returns at once and would leave
    // it pointing at the missing folder for later tests.
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);

    // The failure comes from addResource itself, with no load() call: it returns null and the
    // waiter already holds the one error.
    QVERIFY(!object);
    QCOMPARE(waiter.errors, QStringList { "Unable to create temporary file" });
}

QTEST_MAIN(tst_LoaderInput)
#include "tst_loaderinput.moc"
