#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace TestSupport {

// The PNG file of an image filled with one colour. ARGB32 gives a PNG with an alpha channel, RGB32
// one without.
QByteArray pngOf(const QColor& color, const QSize& size, QImage::Format format = QImage::Format_ARGB32);

// The same as a square.
QByteArray pngOf(const QColor& color, int size);

}
