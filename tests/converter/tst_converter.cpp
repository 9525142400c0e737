/*
 * Runs a Converter end to end against a local HTTP server and writes its outputs into a temporary
 * folder. Each test builds a converter, adds page objects, watches its signals with spies or
 * lambdas, calls convert() and then checks the return value, the signal counts, the written file
 * as read back by a PDF reader, and process-wide state such as the viewport minimum and the page
 * object map. initTestCase must run first, since every test takes its URLs from the server it
 * starts and its output paths from the shared folder.
 */
#include "converter/converter_p.h"
#include "converter/enginesettings.h"
#include "support/httpserver.h"
#include "support/pdftestutil.h"
#include "support/testsettings.h"
#include "support/testsupport.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebPage>
#include <QWebSettings>
#include <QtTest>

#include <poppler-qt5.h>

namespace {

using TestSupport::letterPdfSettings;
using TestSupport::pageSettings;

}

// The converter's run: kinds, phases, the end of a run, failures and the process-wide values.
class tst_Converter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A failed QVERIFY in initTestCase stops QtTest from running any of the tests, so a server
        // that cannot listen is reported once here.
        QVERIFY(server.listen());
        server.route("/page", TestHttpResponse::html("<html><body><p>Converted words</p></body></html>"));
        server.route("/second", TestHttpResponse::html("<html><body><p>Second document</p></body></html>"));
        // The reset and slow routes serve the failure tests: one drops the connection, the other
        // gives the cancel and destroy tests a window in which the page is still loading.
        server.route("/reset", TestHttpResponse::reset());
        server.route("/slow", TestHttpResponse::slow("<html><body><p>Late words</p></body></html>", 300));
        QVERIFY(dir.isValid());
    }

    void pageFailingUnderAbortFailsTheConversion()
    {
        const QString output = dir.filePath("abort.pdf");
        Converter converter(letterPdfSettings(output), false, 800, 600, false, false, false, "");
        // Under the abort policy a page that fails to load fails the whole conversion rather than
        // being skipped.
        converter.addPageObject(pageSettings(server.urlString("/reset"), LoadErrorPolicy::abort), nullptr);
        QSignalSpy finished(&converter, &Converter::finished);

        QCOMPARE(converter.convert(), false);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().value(0).toBool(), false);
        // The dropped connection is recorded as 1000 + QNetworkReply::RemoteHostClosedError.
        QCOMPARE(converter.httpErrorCode(), 1000 + int(QNetworkReply::RemoteHostClosedError));
        // A failed run must not leave a file at the output path.
        QVERIFY(!QFile::exists(output));
    }

    void cancelDuringLoadingStillWritesTheOutput()
    {
        const QString output = dir.filePath("cancelled.pdf");
        Converter converter(letterPdfSettings(output), false, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/slow")), nullptr);
        // The start announces progress 0 before the page is requested: cancel then, while loading.
        bool cancelled = false;
        connect(&converter, &Converter::progressChanged, this, [&](int progress) {
            // The flag makes the lambda cancel only once, even if progress 0 is announced again.
            if (progress == 0 && !cancelled) {
                cancelled = true;
                converter.cancel();
            }
        });
        QSignalSpy finished(&converter, &Converter::finished);

        // A cancelled run reports failure, yet the document is still written with the page that
        // finished loading.
        QCOMPARE(converter.convert(), false);
        QVERIFY(cancelled);
        QCOMPARE(finished.count(), 1);
        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        QVERIFY(PdfTestUtil::pageText(document.get(), 0).contains("Late"));
    }

    void imageConverterWithPdfFormatTextIsAnImageConversion()
    {
        const QString output = dir.filePath("image.pdf");
        ImageSettings settings;
        settings.page = server.urlString("/page");
        settings.outputPath = output;
        settings.outputFormat = QStringLiteral("pdf");
        settings.load.jsDelay = 0;
        // The format string "pdf" on ImageSettings selects the image path, not the PDF printer.
        Converter converter(settings, nullptr);
        QSignalSpy phases(&converter, &Converter::phaseChanged);
        QSignalSpy progress(&converter, &Converter::progressChanged);
        QSignalSpy finished(&converter, &Converter::finished);

        converter.convert();
        QCOMPARE(finished.count(), 1);
        // The PDF path announces its phases and the printed document's progress -1; an image
        // conversion does neither, and no printer writes a PDF.
        QCOMPARE(phases.count(), 0);
        for (const QList<QVariant>& arguments : progress)
            QVERIFY(arguments.value(0).toInt() != -1);
        QVERIFY(converter.priv().printer == nullptr);
        QVERIFY(!TestSupport::readFile(output).startsWith("%PDF"));
    }

    void pdfConverterSetsTheProcessWideViewportMinimum()
    {
        {
            // The inner scope destroys the PDF converter before the image converter is built, so
            // the checks after it show that the viewport minimum outlives its converter.
            Converter converter(letterPdfSettings(dir.filePath("unused.pdf")), false, 800, 600, false, false, false, "");
            QCOMPARE(viewportMinWidth, 800);
            QCOMPARE(viewportMinHeight, 600);
        }
        ImageSettings image;
        image.screenWidth = 300;
        // An image converter with a narrower screen leaves the minimum set by the PDF converter as
        // it was.
        Converter later(image, nullptr);
        QCOMPARE(viewportMinWidth, 800);
        QCOMPARE(viewportMinHeight, 600);
    }

    void pageObjectsAreNumberedInOrder()
    {
        Converter converter(letterPdfSettings(dir.filePath("numbers.pdf")), false, 800, 600, false, false, false, "");
        // addPageObject returns a reference to the new object, numbered from 0 in the order added.
        PageObject& first = converter.addPageObject(pageSettings("first"), nullptr);
        const QString html = QStringLiteral("<p>x</p>");
        PageObject& second = converter.addPageObject(pageSettings("second"), &html);
        QCOMPARE(first.number, 0);
        QCOMPARE(second.number, 1);
        // The text behind the pointer passed to addPageObject becomes the object's data, and a
        // null pointer leaves the data empty.
        QCOMPARE(second.data, html);
        QCOMPARE(first.data, QString());
    }

    void twoPageObjectsLoadBothAndPrintTheFirst()
    {
        server.clearLog();
        const QString output = dir.filePath("two.pdf");
        Converter converter(letterPdfSettings(output), false, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/page")), nullptr);
        converter.addPageObject(pageSettings(server.urlString("/second")), nullptr);
        QList<QWebPage*> mapped;
        // By the time the loader reports progress both pages are in the map.
        connect(&converter, &Converter::progressChanged, this, [&](int) {
            // Only the first progress signal fills the list, taking the map while the run is still
            // going.
            if (mapped.isEmpty())
                mapped = PageObject::pageObjectMap.keys();
        });

        QVERIFY(converter.convert());
        QCOMPARE(mapped.size(), 2);
        // Each page is requested exactly once.
        QCOMPARE(server.requests("/page").size(), 1);
        QCOMPARE(server.requests("/second").size(), 1);
        auto document = PdfTestUtil::openPdf(output);
        QVERIFY(document);
        const auto words = PdfTestUtil::words(document.get());
        QVERIFY(PdfTestUtil::findWord(words, "Converted").page >= 0);
        // Only the first page object is printed: the second page's word is expected on page -1,
        // beside the first page's word on page 0 or later.
        QCOMPARE(PdfTestUtil::findWord(words, "Second").page, -1);
        // The page objects are gone with their map entries once the run has ended.
        QVERIFY(PageObject::pageObjectMap.isEmpty());
    }

    void pdfConverterWithoutPagesFails()
    {
        const QString output = dir.filePath("nothing.pdf");
        Converter converter(letterPdfSettings(output), false, 800, 600, false, false, false, "");
        QSignalSpy errors(&converter, &Converter::error);
        QSignalSpy finished(&converter, &Converter::finished);
        // Without page objects the run fails at once, with one error signal and one finished
        // signal and no output file.
        QCOMPARE(converter.convert(), false);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!QFile::exists(output));
    }

    void phasesAndProgressOfAPdfConversion()
    {
        Converter converter(letterPdfSettings(dir.filePath("phases.pdf")), false, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/page")), nullptr);
        QList<int> phases;
        connect(&converter, &Converter::phaseChanged, this,
                [&] { phases << converter.priv().currentPhase; });
        QSignalSpy progress(&converter, &Converter::progressChanged);
        QVERIFY(converter.convert());
        QCOMPARE(phases, (QList<int>{1, 2}));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().value(0).toInt(), 0);
        // Progress starts at 0 and ends at -1, the value announced for the printed document.
        QCOMPARE(progress.last().value(0).toInt(), -1);
    }

    void destroyedByAReceiverOfItsOwnSignal_data()
    {
        QTest::addColumn<QString>("signal");
        // Each row destroys the converter from a different signal: one before the page is
        // requested, one while it loads and one at the end.
        QTest::newRow("progress at the start") << "progress";
        QTest::newRow("warning while loading") << "warning";
        QTest::newRow("finished") << "finished";
    }

    // A receiver may destroy the converter from inside one of its signals while convert() is still
    // on the call stack: convert() must return, without waiting for a load nobody hears any more.
    void destroyedByAReceiverOfItsOwnSignal()
    {
        QFETCH(QString, signal);
        // A convert() that never returns would hang the suite: end the process with a message.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // qFatal ends the whole process, so a convert() that never returns fails loudly instead of
        // hanging the suite.
        connect(&watchdog, &QTimer::timeout, [] { qFatal("convert() did not return after its converter was destroyed"); });
        watchdog.start(15000);

        PageObjectSettings page = pageSettings(server.urlString("/slow"));
        // A script that raises an alert, run on the page, for the row that destroys the converter
        // on a warning during loading.
        page.load.runScript << QStringLiteral("alert('loaded')");
        auto* converter = new Converter(letterPdfSettings(dir.filePath("destroyed.pdf")), false, 800, 600,
                                        false, false, false, "");
        converter->addPageObject(page, nullptr);
        // The QPointer becomes null when the converter is deleted, so destroy deletes only once
        // and the check after convert() can see that it is gone.
        QPointer<Converter> guard(converter);
        const auto destroy = [&] {
            if (guard)
                delete guard.data();
        };
        if (signal == QLatin1String("progress"))
            connect(converter, &Converter::progressChanged, destroy);
        else if (signal == QLatin1String("warning"))
            connect(converter, &Converter::warning, destroy);
        else
            connect(converter, &Converter::finished, destroy);

        const bool ok = converter->convert();
        QVERIFY(!guard);
        // Only a conversion that reached its end can have succeeded.
        QCOMPARE(ok, signal == QLatin1String("finished"));
        // Deletions posted with deleteLater during the run are carried out here, before the
        // watchdog is stopped and the next row begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watchdog.stop();
    }

    // A Qt host keeps using its own event loops after a conversion.
    void hostEventLoopStillRunsAfterAConversion()
    {
        Converter converter(letterPdfSettings(dir.filePath("loop.pdf")), false, 800, 600, false, false, false, "");
        converter.addPageObject(pageSettings(server.urlString("/page")), nullptr);
        QVERIFY(converter.convert());

        QEventLoop loop;
        bool timerFired = false;
        // The loop is the timer's context; exit(7) gives a return value that only this timer could
        // have produced.
        QTimer::singleShot(50, &loop, [&] {
            timerFired = true;
            loop.exit(7);
        });
        QCOMPARE(loop.exec(), 7);
        QVERIFY(timerFired);
    }

    void applySettingsLeavesJavaOnAndPluginsAsAsked_data()
    {
        QTest::addColumn<bool>("enablePlugins");
        QTest::addColumn<QString>("userStyleSheet");
        QTest::newRow("plugins off, no style sheet") << false << QString();
        // The style sheet path lies in the shared temporary folder and is written by the test
        // itself.
        QTest::newRow("plugins on, style sheet") << true << dir.filePath("user.css");
    }

    void applySettingsLeavesJavaOnAndPluginsAsAsked()
    {
        QFETCH(bool, enablePlugins);
        QFETCH(QString, userStyleSheet);
        if (!userStyleSheet.isEmpty())
            QVERIFY(TestSupport::writeFile(userStyleSheet, "p { color: red }"));
        QWebPage page;
        QWebSettings* settings = page.settings();
        // Both attributes are set to the opposite of what applyEngineSettings is expected to
        // leave, so the checks below show the function changed them and not merely left their
        // defaults.
        settings->setAttribute(QWebSettings::JavaEnabled, false);
        settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
        EngineSettings web;
        web.enablePlugins = enablePlugins;
        web.enableJavascript = false;
        web.loadImages = false;
        web.printBackground = false;
        web.minimumFontSize = 13;
        web.userStyleSheet = userStyleSheet;

        applyEngineSettings(settings, web);
        QCOMPARE(settings->testAttribute(QWebSettings::JavaEnabled), true);
        QCOMPARE(settings->testAttribute(QWebSettings::PluginsEnabled), enablePlugins);
        QCOMPARE(settings->testAttribute(QWebSettings::JavascriptEnabled), false);
        QCOMPARE(settings->testAttribute(QWebSettings::JavascriptCanOpenWindows), false);
        QCOMPARE(settings->testAttribute(QWebSettings::AutoLoadImages), false);
        QCOMPARE(settings->testAttribute(QWebSettings::PrintElementBackgrounds), false);
        QCOMPARE(settings->fontSize(QWebSettings::MinimumFontSize), 13);
        // An empty style sheet path is expected to clear the URL, and a non-empty one to become a
        // local file URL.
        QCOMPARE(settings->userStyleSheetUrl(),
                 userStyleSheet.isEmpty() ? QUrl() : QUrl::fromLocalFile(userStyleSheet));
        // The media type is expected to be screen, whatever the engine settings ask for.
        QCOMPARE(settings->cssMediaType(), QStringLiteral("screen"));
    }

private:
    // Shared by every test: started once in initTestCase and read by the tests through clearLog()
    // and requests().
    TestHttpServer server;
    // Every output path in the suite lies in this folder, which is valid for the whole run.
    QTemporaryDir dir;
};

// QTEST_MAIN builds the application object the converter and its event loops need, then runs the
// private slots in the order they are declared.
QTEST_MAIN(tst_Converter)
#include "tst_converter.moc"
