#pragma once

#include <QProxyStyle>

// Draws text fields, check boxes and radio buttons as plain printable shapes; everything else is
// left to the platform style.
class MyLooksStyle : public QProxyStyle {
public:
    MyLooksStyle();
    ~MyLooksStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
