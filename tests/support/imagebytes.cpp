/*
 * Renders a solid-colour image of the given size and format into PNG bytes in memory, through a
 * QBuffer over the returned array.
 */
#include "support/imagebytes.h"

#include <QBuffer>

namespace TestSupport {

QByteArray pngOf(const QColor& color, const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngOf(const QColor& color, int size)
{
    return pngOf(color, QSize(size, size));
}

}
