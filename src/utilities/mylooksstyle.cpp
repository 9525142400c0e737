/*
 * Draws line edits, check boxes and radio buttons as thin black outlines filled white, with a
 * cross for a checked box and a black dot for a chosen radio button. Every other primitive goes to
 * QProxyStyle, which is built with a null base and so uses the application's default style.
 */
#include "utilities/mylooksstyle.h"

#include <QPainter>
#include <QStyleOption>

MyLooksStyle::MyLooksStyle()
    : QProxyStyle(static_cast<QStyle*>(nullptr))
{
}

MyLooksStyle::~MyLooksStyle() = default;

void MyLooksStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Set for every element, also the ones passed on: the engine paints the rest of the control with
    // what the painter holds.
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->setPen(QPen(QBrush(Qt::black, Qt::SolidPattern), 0.7, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBackground(QBrush(Qt::NoBrush));
    painter->setBackgroundMode(Qt::TransparentMode);

    QRect r = option->rect;
    switch (element) {
    case PE_PanelLineEdit:
        painter->drawRect(r);
        return;
    case PE_IndicatorCheckBox: {
        painter->drawRect(r);
        if (!(option->state & State_On))
            return;
        // For a 20 pixel box d is 1: the rect is moved, not shrunk, so the cross is shifted by one
        // pixel.
        const int d = static_cast<int>(r.width() * 0.075);
        r.translate(d, d);
        painter->drawLine(r.topLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomLeft());
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->drawEllipse(r);
        if (!(option->state & State_On))
            return;
        // For a 20 pixel button d is 4 and the dot is 14 by 14, drawn from four pixels inside the
        // outline.
        const int d = static_cast<int>(r.width() * 0.2);
        r.translate(d, d);
        r.setWidth(static_cast<int>(r.width() * 0.7));
        r.setHeight(static_cast<int>(r.height() * 0.7));
        // Only the dot is filled black; the outline above used the white brush.
        painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
        painter->drawEllipse(r);
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}
