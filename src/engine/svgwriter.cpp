/*
 * Paints SVG through an SvgPaintEngine that it owns and creates at once with the caller's device
 * and size; failure is the engine's, and the metrics come from the stored size at 96 pixels per
 * inch.
 */
#include "engine/svgwriter.h"

#include "engine/svgpaintengine_p.h"

SvgWriter::SvgWriter(QIODevice* device, const QSize& size)
    : drawingSize(size)
    , engine(new SvgPaintEngine(device, size))
{
}

SvgWriter::~SvgWriter() = default;

QPaintEngine* SvgWriter::paintEngine() const
{
    return engine.get();
}

bool SvgWriter::failed() const
{
    return engine->failed();
}

int SvgWriter::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return drawingSize.width();
    case PdmHeight: return drawingSize.height();
    // 96 pixels to the inch, as a browser shows the drawing.
    case PdmWidthMM: return qRound(drawingSize.width() * 25.4 / 96);
    // A drawing 960 pixels high gives 960 × 25.4 / 96 = 254 millimetres.
    case PdmHeightMM: return qRound(drawingSize.height() * 25.4 / 96);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmNumColors: return 0xffffff;
    case PdmDepth: return 32;
    case PdmDevicePixelRatio: return 1;
    // With a ratio of 1, the scaled ratio is the scale factor itself.
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}
