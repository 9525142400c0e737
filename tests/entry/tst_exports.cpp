#include <QProcess>
#include <QtTest>

// The shared library must export our four entries with C linkage and nothing else of ours or of Qt.
class tst_Exports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyTheFourEntries()
    {
        const QString library = QStringLiteral(PLATEN_BINARY_DIR "/src/libplaten.so");
        QVERIFY2(QFile::exists(library), qPrintable(library));
        QProcess nm;
        nm.start("nm", {"-D", "--defined-only", library});
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList defined;
        for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The linker's own section markers are not symbols of ours.
            static const QList<QByteArray> linkerMarkers {"__bss_start", "_edata", "_end", "_init", "_fini"};
            if (fields.size() == 3 && !linkerMarkers.contains(fields[2]))
                defined << QString::fromLatin1(fields[2]);
        }
        defined.sort();
        const QStringList expected {"WebKitHtmlToImage", "WebKitHtmlToMhtml", "WebKitHtmlToPdf", "WebKitHtmlToSvg"};
        QCOMPARE(defined, expected);
    }
};

QTEST_APPLESS_MAIN(tst_Exports)
#include "tst_exports.moc"
