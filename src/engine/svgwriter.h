#pragma once

#include <QPaintDevice>
#include <QSize>

#include <memory>

class QIODevice;
class SvgPaintEngine;

// A paint device that writes SVG to an open device while it is painted on: nothing of the drawing is
// kept but the images and definitions already written, so the memory a drawing takes does not grow
// with its length. Text is written as text (family, size and glyph positions), not as outlines;
// fonts that are not installed (web fonts) are drawn as outlines, so the drawing looks the same
// anywhere. Each image is written once and referred to where it is drawn again.
class SvgWriter : public QPaintDevice {
public:
    // size: the drawing in pixels at 96 per inch (its viewBox); the device stays the caller's.
    SvgWriter(QIODevice* device, const QSize& size);
    ~SvgWriter() override;

    QPaintEngine* paintEngine() const override;

    // Whether every byte reached the device (known once the painter has ended).
    bool failed() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize drawingSize;
    std::unique_ptr<SvgPaintEngine> engine;
};
