/*
 * Checks that PdfRewrite::edit hands the file to the given change as a QPDF and writes the result
 * back only when the change returns nonzero without throwing. Otherwise the file must stay byte
 * for byte as it was. The rows cover a title being set, a change that reports nothing, a change
 * that throws, and a file that is not a PDF. Each row compares the return value, the error text
 * and the file's bytes, and after a rewrite it also reads the title back. No other file may be
 * left in the folder.
 */
#include "converter/pdfrewrite.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

// qpdf 11 without its old smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <stdexcept>

class tst_PdfRewrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editChangesTheFileOnlyWhenWhole_data();
    void editChangesTheFileOnlyWhenWhole();
};

void tst_PdfRewrite::editChangesTheFileOnlyWhenWhole_data()
{
    QTest::addColumn<QString>("change"); // what the change does
    QTest::addColumn<bool>("printed");   // the file is a printed PDF (else a text file)
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("a title set") << "title" << true << true << true;
    // A return of 0 means nothing changed: edit succeeds but must not rewrite the file.
    QTest::newRow("nothing changed") << "none" << true << true << false;
    QTest::newRow("the change fails") << "throw" << true << false << false;
    QTest::newRow("not a PDF") << "title" << false << false << false;
}

void tst_PdfRewrite::editChangesTheFileOnlyWhenWhole()
{
    QFETCH(QString, change);
    QFETCH(bool, printed);
    QFETCH(bool, ok);
    QFETCH(bool, rewritten);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.pdf"));
    // The writer and painter end with this block. The painter, declared last, is destroyed first
    // and finishes the page before the writer closes the file.
    if (printed) {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("printed"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no PDF here\n");
    }
    // The exact original bytes, used to tell whether edit wrote the file.
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();

    QString why;
    const bool done = PdfRewrite::edit(QFile::encodeName(path), [&](QPDF& pdf) {
        if (change == QLatin1String("throw"))
            throw std::runtime_error("the change failed");
        if (change == QLatin1String("none"))
            return 0;
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("rewritten"));
        // The new Info dictionary becomes an indirect object referenced from the trailer.
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
        return 1;
    }, &why);
    QCOMPARE(done, ok);
    // A failure must fill why, and a success must leave it empty.
    QCOMPARE(why.isEmpty(), ok);

    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    const QByteArray now = after.readAll();
    QCOMPARE(now != original, rewritten);
    if (rewritten) {
        QPDF reread;
        // Parses the new bytes in memory; the name only labels qpdf's messages.
        reread.processMemoryFile("out.pdf", now.constData(), size_t(now.size()));
        QCOMPARE(QString::fromStdString(reread.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value()),
                 QStringLiteral("rewritten"));
    }
    // No staged copy is left beside the file, whatever happened.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("out.pdf") });
}

QTEST_MAIN(tst_PdfRewrite)
#include "tst_pdfrewrite.moc"
