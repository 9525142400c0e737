/*
 * An element paired with one text the collectors read from it.
 */
#pragma once

#include <QString>
#include <QVector>
#include <QWebElement>

struct ElementText {
    QWebElement element;
    QString text;
};

using ElementTexts = QVector<ElementText>;
