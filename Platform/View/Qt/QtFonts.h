// Qt fonts and text measuring for the view layer. One point of layout is
// one device-independent pixel: fonts are sized in pixels for the device
// they are measured or drawn on.
#pragma once
#include <QFont>
#include <QString>
#include <memory>

#include "Platform/View/Layout/TextMeasurer.h"

class QPaintDevice;

namespace ovellin::view {

// The font for `font` on a device with `dpi` logical dots per inch.
QFont qtFont(const ResolvedFont& font, double dpi);
// Weight and design in one number, for keys of font caches.
inline int fontVariant(const ResolvedFont& font) {
    return static_cast<int>(font.weight) + (font.design == FontDesign::monospaced ? 100 : 0);
}

// Measures with Qt's font metrics (the application font's family).
class QtTextMeasurer : public TextMeasurer {
public:
    QtTextMeasurer();
    FontMetrics metrics(const ResolvedFont& font) const override;
    double width(std::u16string_view text, const ResolvedFont& font) const override;
    // A control measures as its widget asks (on the GUI thread; elsewhere
    // as the default measure).
    Size controlSize(const ControlData& control) const override;

private:
    struct Cache;
    std::shared_ptr<Cache> cache_;
};

std::shared_ptr<const TextMeasurer> sharedQtTextMeasurer();

}  // namespace ovellin::view
