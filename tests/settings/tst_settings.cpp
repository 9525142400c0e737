/*
 * Checks the default values of the load, engine, page, PDF, image and MHTML settings, the names of
 * the load error policies, the list of media extensions, and that copying LoadSettings copies its
 * lists. No application object is created, so QTEST_APPLESS_MAIN starts the tests.
 */
#include "settings/conversionsettings.h"

#include <QNetworkProxy>
#include <QPrinter>
#include <QtTest>

#include <stdexcept>

class tst_Settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadSettingsDefaults()
    {
        const LoadSettings s;
        QCOMPARE(s.jsDelay, 2000);
        QCOMPARE(s.zoomFactor, 1.0f);
        QVERIFY(s.stopSlowScripts);
        QVERIFY(!s.debugJavascript);
        QVERIFY(!s.repeatCustomHeaders);
        QVERIFY(!s.blockLocalFileAccess);
        QCOMPARE(s.loadErrorHandling, LoadErrorPolicy::ignore);
        QCOMPARE(s.mediaLoadErrorHandling, LoadErrorPolicy::ignore);
        // No proxy and port -1 by default; tst_RequestAccess expects -1 to be handled as an unset
        // port.
        QCOMPARE(s.proxy.type, int(QNetworkProxy::NoProxy));
        QCOMPARE(s.proxy.port, -1);
        QVERIFY(s.proxy.host.isEmpty() && s.proxy.user.isEmpty() && s.proxy.password.isEmpty());
        QVERIFY(s.username.isEmpty() && s.password.isEmpty() && s.windowStatus.isEmpty() && s.cacheDir.isEmpty());
        QVERIFY(s.customHeaders.isEmpty() && s.cookies.isEmpty() && s.post.isEmpty());
        QVERIFY(s.allowedPaths.isEmpty() && s.runScript.isEmpty());
    }

    void engineAndPageDefaults()
    {
        const EngineSettings web;
        QVERIFY(web.printBackground && web.loadImages && web.enableJavascript);
        QVERIFY(!web.enablePlugins);
        QCOMPARE(web.minimumFontSize, -1);
        QVERIFY(web.userStyleSheet.isEmpty());

        const PageObjectSettings page;
        QVERIFY(page.keepExternalLinks && page.keepInternalLinks);
        QVERIFY(page.page.isEmpty());
        QVERIFY(CookieFileSettings().cookieFilePath.isEmpty());
    }

    void pdfDefaults()
    {
        const PdfSettings s;
        QCOMPARE(s.paper.pageSize, int(QPagedPaintDevice::A4));
        // -1 marks an unset paper size or margin; only the left and right margins default to 10
        // mm.
        QCOMPARE(s.paper.height.value, -1.0);
        QCOMPARE(s.paper.width.value, -1.0);
        QCOMPARE(s.margins.top.value, -1.0);
        QCOMPARE(s.margins.right.value, 10.0);
        QCOMPARE(s.margins.bottom.value, -1.0);
        QCOMPARE(s.margins.left.value, 10.0);
        // Every length, set or unset, is in millimetres.
        for (const UnitValue& v : {s.paper.height, s.paper.width, s.margins.top, s.margins.right, s.margins.bottom, s.margins.left})
            QCOMPARE(v.unit, int(QPrinter::Millimeter));
        QCOMPARE(s.orientation, int(QPrinter::Portrait));
        QCOMPARE(s.colorMode, int(QPrinter::Color));
        QCOMPARE(s.resolution, int(QPrinter::HighResolution));
        QCOMPARE(s.dpi, 96);
        QVERIFY(s.collate);
        QVERIFY(s.outputFormat.isEmpty() && s.outputPath.isEmpty());
    }

    void imageDefaults()
    {
        const ImageSettings s;
        // Each crop field defaults to -1.
        QCOMPARE(s.crop.left, -1);
        QCOMPARE(s.crop.top, -1);
        QCOMPARE(s.crop.width, -1);
        QCOMPARE(s.crop.height, -1);
        QCOMPARE(s.screenWidth, 1024);
        QCOMPARE(s.screenHeight, 0);
        QCOMPARE(s.quality, 94);
        QVERIFY(!s.transparent);
        QVERIFY(s.outputFormat.isEmpty() && s.elementId.isEmpty());

        const MhtmlSettings m;
        QVERIFY(m.outputFormat.isEmpty() && m.outputPath.isEmpty());
    }

    void policyNames_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        // The enum values 0, 1 and 2 map to abort, skip and ignore in that order; the numbers must
        // stay in step with loadErrorHandlingToStr.
        QTest::newRow("abort") << 0 << "abort";
        QTest::newRow("skip") << 1 << "skip";
        QTest::newRow("ignore") << 2 << "ignore";
    }

    void policyNames()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        QCOMPARE(loadErrorHandlingToStr(static_cast<LoadErrorPolicy>(value)), name);
    }

    void policyOutsideTheEnumerationThrows()
    {
        try {
            // 3 is one past the last value; the cast compiles, and the function must throw a
            // logic_error with exactly this message.
            loadErrorHandlingToStr(static_cast<LoadErrorPolicy>(3));
            QFAIL("no exception");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Internal error in loadErrorHandlingToStr"));
        }
    }

    void mediaExtensionList()
    {
        // Order matters: QCOMPARE on lists compares element by element.
        const QList<QString> expected {"css", "js", "png", "jpg", "jpeg", "gif"};
        QCOMPARE(mediaExtensions(), expected);
    }

    // Appending to the copy's cookies and editing its first header must leave the source's size
    // and values unchanged.
    void copiesAreIndependent()
    {
        LoadSettings source;
        source.cookies = {{"a", "1"}, {"b", "2"}};
        source.customHeaders = {{"X-One", "1"}};
        LoadSettings copy = source;
        QCOMPARE(copy.cookies, source.cookies);
        QCOMPARE(copy.customHeaders, source.customHeaders);
        copy.cookies.append(qMakePair(QStringLiteral("c"), QStringLiteral("3")));
        copy.customHeaders[0].second = "changed";
        QCOMPARE(source.cookies.size(), 2);
        QCOMPARE(source.customHeaders[0].second, QStringLiteral("1"));
    }
};

// Without a QApplication these tests must not touch widgets or the web engine.
QTEST_APPLESS_MAIN(tst_Settings)
#include "tst_settings.moc"
