#include "utilities/mylooksstyle.h"

#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QtTest>

namespace {

const QRgb grey = qRgb(128, 128, 128);

// Paints one primitive at (10, 10) on a grey canvas, antialiased as the web engine paints.
QImage paint(QStyle::PrimitiveElement element, int size, QStyle::State state)
{
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(grey);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QStyleOption option;
    option.rect = QRect(10, 10, size, size);
    option.state = state;
    MyLooksStyle style;
    style.drawPrimitive(element, &option, &painter);
    return image;
}

// The 0.7 px pen covers a diagonal's pixels only partly; any clear darkening of the white fill counts.
bool stroke(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 200;
}

bool white(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) > 245;
}

}

class tst_MyLooksStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineEditIsAWhiteBoxWithABlackOutline()
    {
        const QImage image = paint(QStyle::PE_PanelLineEdit, 20, QStyle::State_None);
        QVERIFY(stroke(image, 9, 20) || stroke(image, 10, 20));
        QVERIFY(stroke(image, 20, 9) || stroke(image, 20, 10));
        QVERIFY(white(image, 20, 20));
        QCOMPARE(image.pixel(5, 5), grey);
    }

    // The cross's second diagonal runs from the box's top-right to its bottom-left corner: its pixels
    // are those whose x + y is the sum below. Moving the box by d moves that sum by 2d.
    void checkBox_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("diagonal");
        QTest::addColumn<int>("clear");
        QTest::newRow("13 px on: not moved") << 13 << int(QStyle::State_On) << 30 << 28;
        QTest::newRow("20 px on: moved by 1") << 20 << int(QStyle::State_On) << 39 << 37;
        QTest::newRow("20 px off") << 20 << int(QStyle::State_Off) << 0 << 37;
        QTest::newRow("20 px partly checked") << 20 << int(QStyle::State_NoChange) << 0 << 37;
    }

    void checkBox()
    {
        QFETCH(int, size);
        QFETCH(int, state);
        QFETCH(int, diagonal);
        QFETCH(int, clear);
        const QImage image = paint(QStyle::PE_IndicatorCheckBox, size, QStyle::State(state));
        QVERIFY(stroke(image, 9, 10 + size / 2) || stroke(image, 10, 10 + size / 2));
        for (int x = 13; x < 10 + size - 3; ++x) {
            if (qAbs(2 * x - clear) <= 3 || clear - x < 13)
                continue; // where the two diagonals cross, or at the box's edge
            QVERIFY2(white(image, x, clear - x), qPrintable(QString("x %1").arg(x)));
            if (diagonal)
                QVERIFY2(stroke(image, x, diagonal - x), qPrintable(QString("x %1").arg(x)));
            else
                QVERIFY(white(image, x, x));
        }
    }

    void radioButton_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("dot");
        QTest::newRow("on") << int(QStyle::State_On) << true;
        QTest::newRow("off") << int(QStyle::State_Off) << false;
    }

    void radioButton()
    {
        QFETCH(int, state);
        QFETCH(bool, dot);
        const QImage image = paint(QStyle::PE_IndicatorRadioButton, 20, QStyle::State(state));
        QCOMPARE(image.pixel(10, 10), grey);
        QVERIFY(stroke(image, 9, 20) || stroke(image, 10, 20));
        // A 14 x 14 dot at (14, 14): filled black, off the circle's centre toward the bottom right, so
        // of two points 7 px either side of the circle's centre only the right one is covered.
        QCOMPARE(qGray(image.pixel(21, 21)) < 40, dot);
        QCOMPARE(qGray(image.pixel(26, 21)) < 40, dot);
        QVERIFY(white(image, 12, 21));
        QVERIFY(white(image, 21, 12));
    }

    void otherPrimitivesGetThePainterSetUp()
    {
        QImage image(20, 20, QImage::Format_RGB32);
        QPainter painter(&image);
        QStyleOption option;
        option.rect = QRect(0, 0, 10, 10);
        MyLooksStyle style;
        style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        QCOMPARE(painter.pen().color(), QColor(Qt::black));
        QCOMPARE(painter.pen().widthF(), 0.7);
        QCOMPARE(painter.brush().color(), QColor(Qt::white));
        QCOMPARE(painter.backgroundMode(), Qt::TransparentMode);
    }
};

QTEST_MAIN(tst_MyLooksStyle)
#include "tst_mylooksstyle.moc"
