#include "Platform/View/Layout/TextMeasurer.h"

namespace ovellin::view {

FontMetrics FixedTextMeasurer::metrics(const ResolvedFont& font) const {
    return FontMetrics{ascent_ * font.pointSize, descent_ * font.pointSize, 0};
}

double FixedTextMeasurer::width(std::u16string_view text, const ResolvedFont& font) const {
    std::size_t count = 0;
    for (char16_t c : text)
        if (c < 0xDC00 || c > 0xDFFF) ++count;  // a surrogate pair counts once
    return static_cast<double>(count) * advance_ * font.pointSize;
}

}  // namespace ovellin::view
