// A paint device that records every string drawn on it, to check that
// text reaches the painter as plain characters.
#pragma once
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <string>
#include <vector>

namespace ovellin::view::testing {

// A QPainter opened on this device sends its output to the engine, which keeps the text items in
// drawing order and drops shapes and images.
class TextRecorder : public QPaintDevice {
public:
    class Engine : public QPaintEngine {
    public:
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Position and font are ignored. Qt decides how a string is split into items, so one
        // drawText call may add several entries.
        void drawTextItem(const QPointF&, const QTextItem& item) override { strings.push_back(item.text().toStdString()); }
        Type type() const override { return QPaintEngine::User; }
        std::vector<std::string> strings;
    };

    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        // A 2000 x 2000 surface at 96 DPI and ratio 1, so a 10-point font comes to about 13.3
        // pixels.
        case PdmHeight: return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt expects the ratio multiplied by this factor, so the bare factor means 1, in step with
        // PdmDevicePixelRatio.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth: return 32;
        default: return 1;
        }
    }
    // Mutable because paintEngine() is const but must return a non-const pointer. begin() does not
    // clear the strings, so they add up over several painters.
    mutable Engine engine;
};

}  // namespace ovellin::view::testing
