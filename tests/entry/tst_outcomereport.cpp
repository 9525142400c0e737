/*
 * Tests reportOutcome, which takes a success flag and an HTTP error code and returns an exit code.
 * It writes at most one line to the stdio stream it is given. Each data row gives the inputs, the
 * expected exit code and the exact bytes written.
 */
#include "entry/outcomereport.h"

#include <QtTest>

#include <cstdio>

class tst_OutcomeReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void report_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("httpErrorCode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("line");
        // Success with no error code returns 0 and writes nothing.
        QTest::newRow("success") << true << 0 << 0 << QByteArray();
        QTest::newRow("unknown failure") << false << 0 << 1 << QByteArray("Exit with code 1, due to unknown error.\n");
        // A nonzero error code wins over the success flag: 404 gives 2 even when success is true.
        QTest::newRow("404 though successful") << true << 404 << 2 << QByteArray("Exit with code 2 due to http error: 404 Page not found\n");
        QTest::newRow("401") << false << 401 << 3 << QByteArray("Exit with code 3 due to http error: 401 Unauthorized\n");
        // The other codes listed give 1; 502 and 1003 get no reason phrase but keep the trailing
        // space.
        QTest::newRow("500") << true << 500 << 1 << QByteArray("Exit with code 1 due to http error: 500 Internal Server Error\n");
        QTest::newRow("502 has no reason") << false << 502 << 1 << QByteArray("Exit with code 1 due to http error: 502 \n");
        QTest::newRow("network error") << false << 1003 << 1 << QByteArray("Exit with code 1 due to http error: 1003 \n");
        QTest::newRow("505") << true << 505 << 1 << QByteArray("Exit with code 1 due to http error: 505 HTTP Version Not Supported\n");
    }

    void report()
    {
        QFETCH(bool, success);
        QFETCH(int, httpErrorCode);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, line);

        // reportOutcome writes through stdio, so the test gives it a temporary FILE* it can read
        // back.
        std::FILE* stream = std::tmpfile();
        QVERIFY(stream);
        QCOMPARE(reportOutcome(success, httpErrorCode, stream), exitCode);
        std::fflush(stream);
        std::rewind(stream);
        // Reads up to 256 bytes and shrinks to the count fread returns, so writing nothing
        // compares equal to an empty QByteArray.
        QByteArray written(256, '\0');
        written.resize(int(std::fread(written.data(), 1, size_t(written.size()), stream)));
        std::fclose(stream);
        QCOMPARE(written, line);
    }
};

QTEST_APPLESS_MAIN(tst_OutcomeReport)
#include "tst_outcomereport.moc"
