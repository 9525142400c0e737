/*
 * Checks MultiPageLoader::guessUrlFromString and MultiPageLoader::copyFile. The first is fed host
 * names, IP addresses, full addresses and file paths, and its result is compared as a URL or a
 * local path. Strings naming a path become file URLs whether or not the file exists, and existing
 * files are also found relative to the current folder. copyFile is checked for a byte-exact copy
 * of binary data and for leaving both files closed.
 */
#include "loader/multipageloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_GuessUrl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("host and port") << "localhost:8080" << "http://localhost:8080";
        QTest::newRow("bare domain") << "example.com" << "http://example.com";
        // A leading "ftp." picks the ftp scheme, in any letter case, and the host comes out in
        // lower case.
        QTest::newRow("ftp prefix") << "ftp.example.com/pub" << "ftp://ftp.example.com/pub";
        QTest::newRow("ftp prefix upper case") << "FTP.example.com" << "ftp://ftp.example.com";
        QTest::newRow("ip and port") << "127.0.0.1:8080" << "http://127.0.0.1:8080";
        // Compared FullyEncoded, the blank in the path shows as %20.
        QTest::newRow("scheme with a blank") << "https://example.com/a b" << "https://example.com/a%20b";
        QTest::newRow("no dot") << "intranet" << "http://intranet";
        QTest::newRow("blanks around") << "  example.com  " << "http://example.com";
        QTest::newRow("scheme kept") << "http://example.com/x?y=1" << "http://example.com/x?y=1";
        // In FullyEncoded form, the non-ASCII host is written in its ASCII-compatible encoding.
        QTest::newRow("non-ascii host") << "http://b\xc3\xbc" "cher.example/" << "http://xn--bcher-kva.example/";
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        // FullyEncoded keeps the expected strings fixed, whatever the decoding defaults are.
        QCOMPARE(MultiPageLoader::guessUrlFromString(text).toString(QUrl::FullyEncoded), url);
    }

    void existingFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("in.html");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // An existing absolute path becomes a file URL of the same path.
        QCOMPARE(MultiPageLoader::guessUrlFromString(path), QUrl::fromLocalFile(path));

        const QString previous = QDir::currentPath();
        // The process's current folder is changed, then restored before the comparison, so that a
        // failed QCOMPARE cannot leave it changed.
        QDir::setCurrent(dir.path());
        const QUrl relative = MultiPageLoader::guessUrlFromString("in.html");
        QDir::setCurrent(previous);
        QCOMPARE(relative, QUrl::fromLocalFile(QDir(dir.path()).absoluteFilePath("in.html")));
    }

    void pathsStayPaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        const QString current = QDir::currentPath();
        QTest::newRow("missing absolute") << "/srv/pages/missing.html" << "/srv/pages/missing.html";
        // The leading '/' keeps this a path, even though "host:80" looks like a host and port.
        QTest::newRow("missing absolute with port-like name") << "/srv/host:80/x" << "/srv/host:80/x";
        QTest::newRow("missing relative") << "./pages.example/missing.html" << current + "/pages.example/missing.html";
        QTest::newRow("missing parent") << "../pages.example/missing.html"
                                        << QDir::cleanPath(current + "/../pages.example/missing.html");
        // "~" expands to the home folder, even though the name looks like a domain.
        QTest::newRow("missing home") << "~/report.example.com.html" << QDir::homePath() + "/report.example.com.html";
        QTest::newRow("blanks around") << "  /srv/missing.html " << "/srv/missing.html";
    }

    // A path is never turned into an address, existing or not.
    void pathsStayPaths()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        const QUrl url = MultiPageLoader::guessUrlFromString(text);
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        QCOMPARE(url.toLocalFile(), path);
    }

    void copyFile()
    {
        QTemporaryDir dir;
        // The length is given explicitly because of the embedded NUL; the "\r\n" also shows that
        // no line-end translation takes place.
        const QByteArray data("binary\0\r\ndata", 13);
        QFile source(dir.filePath("a"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(data);
        source.close();
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile destination(dir.filePath("b"));
        QVERIFY(destination.open(QIODevice::WriteOnly));
        QVERIFY(MultiPageLoader::copyFile(source, destination));
        // copyFile leaves both files closed, so the destination is reopened to be read.
        QVERIFY(!source.isOpen() && !destination.isOpen());
        QVERIFY(destination.open(QIODevice::ReadOnly));
        QCOMPARE(destination.readAll(), data);
    }
};

// APPLESS creates no application object; these calls need none.
QTEST_APPLESS_MAIN(tst_GuessUrl)
#include "tst_guessurl.moc"
