#pragma once

#include <QList>
#include <QPaintDevice>
#include <QRectF>
#include <QSize>

#include <memory>

class QPainter;
class TextBandEngine;

// A paint device that hands everything painted on it to a painter of another device (the printer),
// except text that lies outside the current band.
//
// The engine paints every line of text whose box merely touches the area it is asked to paint, and
// a clip only hides it: the PDF still holds the line, so text extraction and search find a line
// that belongs to the page before or after a second time, as a sliver in the margin. Text is dropped
// here when the middle of its box lies outside the band, so each line lands on one page only.
// Text in fonts that the page downloaded is drawn with their stand-ins (WebFontStandIns), which the
// PDF writer embeds with their text.
class TextBandDevice : public QPaintDevice {
public:
    // target must stay active (begun) for as long as something paints on this device.
    explicit TextBandDevice(QPainter* target);
    ~TextBandDevice() override;

    // The band, in the target's device coordinates; an empty rectangle keeps all text.
    void setTextBand(const QRectF& band);

    // Pictures are stored losslessly in the PDF, except those of these sizes (the page's JPEG files,
    // which the image pass puts back in place of the printer's copies). Until this is called every
    // picture is stored as the printer chooses.
    void setJpegSizes(const QList<QSize>& sizes);

    // Bytes of pixels (four a pixel) of the distinct pictures drawn since the last call.
    qint64 takePictureBytes();

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QPainter* target;
    std::unique_ptr<TextBandEngine> engine;
};
