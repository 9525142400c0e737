/*
 * Tests the ArgumentMapping functions that turn the C entries' raw arguments into PdfJob,
 * MhtmlSettings and ImageSettings values. These arguments are char pointers, int flags, and
 * counted arrays of alternating names and values. The flag and pairing tests pin down the two
 * building blocks: flag for ints, and pairs and postFields for string arrays. The job tests check
 * that each argument lands in its field, that some fields get fixed values whatever is passed, and
 * that others keep their defaults. Null pointers, odd or negative counts and non-finite paper
 * sizes show that bad input becomes empty values or is handed on unchanged.
 */
#include "entry/argumentmapping.h"

#include <QPrinter>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace ArgumentMapping;

namespace {

// Arguments follow the entry's order. The default null arrays with count 0 let tests that do not
// care about cookies or post data leave them out.
ArgumentMapping::PdfJob samplePdfJob(const char** cookies = nullptr, int cookieCount = 0,
                                     const char** post = nullptr, int postCount = 0)
{
    return pdfJob("example.com/page", 8.5, 11.0, "/tmp/out.pdf", 0x100 | 1, 0, 1500, "user", "pass", 800,
                  600, cookies, cookieCount, post, postCount, "ready", 1, 0, 1, 1, 0, "main");
}

}

class tst_ArgumentMapping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows agree with a flag that is true when any of the low eight bits is set: 0x80 and -1
    // count, but 0x7fffff00 does not.
    void flags_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("only high bits") << 0x7fffff00 << false;
        QTest::newRow("high bits and one") << 0x101 << true;
        QTest::newRow("minus one") << -1 << true;
        QTest::newRow("0x80") << 0x80 << true;
    }

    void flags()
    {
        QFETCH(int, value);
        QFETCH(bool, expected);
        QCOMPARE(flag(value), expected);
    }

    void pairing_data()
    {
        // The arrays are static so that the pointers stored in the data rows still point at them
        // when pairing runs.
        static const char* four[] = {"name1", "value1", "name2", "value2"};
        static const char* three[] = {"name1", "value1", "dangling"};
        static const char* withNull[] = {"a", nullptr, nullptr, "b"};
        static const char* utf8[] = {"n\xc3\xa4me", "\xe2\x82\xac"};
        static const char* broken[] = {"\xff\xfe", "ok"};
        // The array pointer travels through the data table as an integer and is cast back in
        // pairing.
        QTest::addColumn<quintptr>("array");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("flat");
        QTest::newRow("two pairs in order") << quintptr(four) << 4 << QStringList {"name1", "value1", "name2", "value2"};
        QTest::newRow("count 0 reads nothing") << quintptr(four) << 0 << QStringList {};
        QTest::newRow("negative count") << quintptr(four) << -4 << QStringList {};
        // With three strings the last name has no value and is dropped, so only one pair is read.
        QTest::newRow("odd count ignores the trailing name") << quintptr(three) << 3 << QStringList {"name1", "value1"};
        QTest::newRow("count 1") << quintptr(three) << 1 << QStringList {};
        // A null array yields no pairs whatever the count.
        QTest::newRow("null array with a count") << quintptr(0) << 6 << QStringList {};
        QTest::newRow("null strings are empty") << quintptr(withNull) << 4 << QStringList {"a", "", "", "b"};
        QTest::newRow("utf-8") << quintptr(utf8) << 2 << QStringList {QString::fromUtf8("n\xc3\xa4me"), QString::fromUtf8("\xe2\x82\xac")};
        // Bytes that are not UTF-8 must come out as QString::fromUtf8 decodes them, without
        // failing.
        QTest::newRow("not utf-8") << quintptr(broken) << 2 << QStringList {QString::fromUtf8("\xff\xfe"), "ok"};
    }

    void pairing()
    {
        QFETCH(quintptr, array);
        QFETCH(int, count);
        QFETCH(QStringList, flat);
        const PairList list = pairs(reinterpret_cast<const char* const*>(array), count);
        QStringList got;
        for (const auto& p : list)
            got << p.first << p.second;
        QCOMPARE(got, flat);
        // postFields reads the same array and must give one field for each pair that pairs gives.
        const QList<PostField> fields = postFields(reinterpret_cast<const char* const*>(array), count);
        QCOMPARE(fields.size(), list.size());
    }

    void pdfArguments()
    {
        const char* cookies[] = {"name1", "value1", "name2", "value2"};
        const char* post[] = {"q", "a b", "lang", "en"};
        // The count is of strings, so 4 means two pairs each for cookies and post data.
        const PdfJob job = samplePdfJob(cookies, 4, post, 4);

        QCOMPARE(job.page.page, QStringLiteral("example.com/page"));
        QCOMPARE(job.pdf.paper.width.value, 8.5);
        QCOMPARE(job.pdf.paper.height.value, 11.0);
        // Paper comes in inches and is marked as a custom page size; the margins are fixed at zero
        // millimetres.
        QCOMPARE(job.pdf.paper.width.unit, int(QPrinter::Inch));
        QCOMPARE(job.pdf.paper.height.unit, int(QPrinter::Inch));
        QCOMPARE(job.pdf.paper.pageSize, int(QPagedPaintDevice::Custom));
        for (const UnitValue& m : {job.pdf.margins.top, job.pdf.margins.right, job.pdf.margins.bottom, job.pdf.margins.left}) {
            QCOMPARE(m.value, 0.0);
            QCOMPARE(m.unit, int(QPrinter::Millimeter));
        }
        QCOMPARE(job.pdf.outputPath, QStringLiteral("/tmp/out.pdf"));
        QCOMPARE(job.pdf.outputFormat, QStringLiteral("pdf"));
        // The links argument was 0x100 | 1, and its low bits make the flag true.
        QVERIFY(job.produceLinks);
        QVERIFY(!job.page.web.enableJavascript);
        QCOMPARE(job.page.load.jsDelay, 1500);
        QCOMPARE(job.page.load.username, QStringLiteral("user"));
        QCOMPARE(job.page.load.password, QStringLiteral("pass"));
        QCOMPARE(job.viewportWidth, 800);
        QCOMPARE(job.viewportHeight, 600);
        const PairList expectedCookies {{"name1", "value1"}, {"name2", "value2"}};
        // Cookies stay as name/value pairs, while post data becomes PostField entries.
        QCOMPARE(job.page.load.cookies, expectedCookies);
        QCOMPARE(job.page.load.post.size(), 2);
        QCOMPARE(job.page.load.post[0].name, QStringLiteral("q"));
        QCOMPARE(job.page.load.post[0].value, QStringLiteral("a b"));
        QCOMPARE(job.page.load.post[1].name, QStringLiteral("lang"));
        QCOMPARE(job.page.load.windowStatus, QStringLiteral("ready"));
        QVERIFY(job.produceHeadings);
        QVERIFY(!job.produceHeadingsAlt);
        QVERIFY(job.produceForms);
        QVERIFY(job.page.repeatHeader);
        QVERIFY(!job.page.repeatFooter);
        QCOMPARE(job.elementId, QByteArray("main"));
        // Fixed values.
        QVERIFY(job.page.web.printBackground);
        QVERIFY(job.page.web.loadImages);
        QVERIFY(job.page.web.enablePlugins);
        QCOMPARE(job.page.load.loadErrorHandling, LoadErrorPolicy::ignore);
        // Untouched defaults.
        QCOMPARE(job.pdf.dpi, 96);
        QCOMPARE(job.page.load.mediaLoadErrorHandling, LoadErrorPolicy::ignore);
        QVERIFY(job.page.keepExternalLinks && job.page.keepInternalLinks);
        QVERIFY(job.pdf.cookieFile.cookieFilePath.isEmpty());
    }

    void pdfElementIdIsCopied()
    {
        // The buffer is writable so it can be changed after the call, showing that the job keeps
        // its own copy of the element id.
        char id[] = "main";
        const PdfJob job = pdfJob("p", 1, 1, "o", 0, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0,
                                  nullptr, 0, 0, 0, 0, 0, id);
        id[0] = 'X';
        QCOMPARE(job.elementId, QByteArray("main"));
    }

    // No value may crash the mapping; whatever arrives is handed on unchanged for the converter to judge.
    void pdfBadInput_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("count");
        // NaN never equals itself, which the last check in pdfBadInput relies on.
        QTest::newRow("nan paper") << std::nan("") << std::nan("") << 0;
        QTest::newRow("negative paper") << -5.0 << -3.0 << -1;
        QTest::newRow("infinite paper") << std::numeric_limits<double>::infinity() << 1.0 << 0;
        QTest::newRow("odd count") << 1.0 << 1.0 << 3;
        // Counts above 3 come with a null array, so 30 here is a count with nothing to read.
        QTest::newRow("huge count with null array") << 1.0 << 1.0 << 30;
    }

    void pdfBadInput()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, count);
        const char* three[] = {"a", "1", "b"};
        const char** strings = count > 3 ? nullptr : three;
        const PdfJob job = pdfJob(nullptr, width, height, nullptr, 0, 1, -5, nullptr, nullptr, -1, -1, strings,
                                  count, strings, count, nullptr, 0, 0, 0, 0, 0, nullptr);
        QVERIFY(job.page.page.isEmpty());
        QVERIFY(job.pdf.outputPath.isEmpty());
        QVERIFY(job.page.load.username.isEmpty() && job.page.load.password.isEmpty());
        QVERIFY(job.page.load.windowStatus.isEmpty());
        QCOMPARE(job.elementId, QByteArray(""));
        // With count 3, at most the pair "a"/"1" can be read; with -1 or a null array, none can.
        QVERIFY(job.page.load.cookies.size() <= 1);
        // Paper width is passed on unchanged, so it equals the input in every row except NaN,
        // which is unequal even to itself.
        QCOMPARE(job.pdf.paper.width.value == width, !std::isnan(width));
    }

    void mhtmlArguments()
    {
        const char* post[] = {"a", "1"};
        const MhtmlSettings s = mhtmlSettings("page.html", "out.mht", 1, 300, 1280, 720, post, 2, "done");
        QCOMPARE(s.page, QStringLiteral("page.html"));
        QCOMPARE(s.outputPath, QStringLiteral("out.mht"));
        QVERIFY(s.web.enableJavascript);
        QCOMPARE(s.load.jsDelay, 300);
        QCOMPARE(s.viewportWidth, 1280);
        QCOMPARE(s.viewportHeight, 720);
        QCOMPARE(s.load.post.size(), 1);
        QCOMPARE(s.load.windowStatus, QStringLiteral("done"));
        // The format is set by the function, and MHTML settings take no cookies or credentials.
        QCOMPARE(s.outputFormat, QStringLiteral("mhtml"));
        QVERIFY(s.web.enablePlugins);
        QCOMPARE(s.load.loadErrorHandling, LoadErrorPolicy::ignore);
        QVERIFY(s.load.cookies.isEmpty() && s.load.username.isEmpty());
    }

    void imageArguments_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("svg") << "svg";
        QTest::newRow("image") << "jpg";
    }

    void imageArguments()
    {
        QFETCH(QString, format);
        const char* post[] = {"k", "v"};
        // Here the width and height become the screen size rather than a viewport.
        const ImageSettings s = imageSettings(format, "page.html", "-", 0, 50, 640, 300, post, 2, "ok", "#header");
        QCOMPARE(s.outputFormat, format);
        QCOMPARE(s.page, QStringLiteral("page.html"));
        QCOMPARE(s.outputPath, QStringLiteral("-"));
        QVERIFY(!s.web.enableJavascript);
        QCOMPARE(s.load.jsDelay, 50);
        QCOMPARE(s.screenWidth, 640);
        QCOMPARE(s.screenHeight, 300);
        QCOMPARE(s.load.post.size(), 1);
        QCOMPARE(s.load.windowStatus, QStringLiteral("ok"));
        QCOMPARE(s.elementId, QStringLiteral("#header"));
        // Quality, transparency and the crop of -1 come from no argument.
        QCOMPARE(s.quality, 100);
        QVERIFY(s.transparent);
        QVERIFY(s.web.enablePlugins);
        QVERIFY(s.web.printBackground && s.web.loadImages);
        QCOMPARE(s.crop.left, -1);
        QCOMPARE(s.crop.width, -1);
    }

    void imageNullStrings()
    {
        // A null post array with count 5 must give no post fields, and each null string an empty
        // value.
        const ImageSettings s = imageSettings("jpg", nullptr, nullptr, 1, 0, 0, 0, nullptr, 5, nullptr, nullptr);
        QVERIFY(s.page.isEmpty() && s.outputPath.isEmpty() && s.elementId.isEmpty() && s.load.windowStatus.isEmpty());
        QVERIFY(s.load.post.isEmpty());
    }
};

QTEST_APPLESS_MAIN(tst_ArgumentMapping)
#include "tst_argumentmapping.moc"
