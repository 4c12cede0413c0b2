/*
 * Works out how much room controls take, and supplies a measurer whose text sizes are simple
 * multiples of the point size. controlSize picks a font for the control, asks metrics() and
 * width() about its text, and adds fixed padding for each kind. FixedTextMeasurer answers those
 * two questions by arithmetic alone, so equal input gives equal sizes.
 */
#include "Platform/View/Layout/TextMeasurer.h"

#include <algorithm>

#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Node/Node.h"

namespace ovellin::view {

// Sets the point size only; the rest of the font keeps its defaults.
ResolvedFont TextMeasurer::controlFont(ControlSize size) {
    ResolvedFont font;
    switch (size) {
    case ControlSize::mini: font.pointSize = 9; break;
    case ControlSize::small: font.pointSize = 11; break;
    case ControlSize::regular: font.pointSize = 13; break;
    case ControlSize::large: font.pointSize = 15; break;
    }
    return font;
}

Size TextMeasurer::controlSize(const ControlData& control) const {
    const ControlSize size = control.size;
    switch (control.kind) {
    case ControlKind::progress:
        switch (size) {
        case ControlSize::mini: return {10, 10};
        case ControlSize::small: return {16, 16};
        case ControlSize::regular: return {32, 32};
        case ControlSize::large: return {48, 48};
        }
        // Reached only if `size` holds none of the listed values.
        return {32, 32};
    case ControlKind::toggle: {
        const ResolvedFont font = controlFont(size);
        const std::u16string label = Unicode::toUTF16(control.shownLabel());
        // The gap of 6 belongs to the label, so a toggle without one is just 14 wide; a label 40
        // wide makes it 60.
        const double text = label.empty() ? 0 : 6 + width(label, font);
        return {14 + text, std::max(16.0, metrics(font).lineHeight())};
    }
    case ControlKind::textField:
    case ControlKind::secureField: {
        const auto* field = control.as<TextFieldControl>();
        const ResolvedFont font = field ? field->font : controlFont(size);
        // A plain field drops the 8 points of vertical padding. If the control carries no
        // TextFieldControl, it is padded and uses the control font.
        return {100, metrics(font).lineHeight() + (field && field->plain ? 0 : 8)};
    }
    case ControlKind::menuPicker:
    case ControlKind::segmentedPicker:
    case ControlKind::radioGroup: {
        const ResolvedFont font = controlFont(size);
        const double line = metrics(font).lineHeight();
        const auto* picker = control.as<PickerControl>();
        const std::vector<std::string> titles = picker ? picker->titles : std::vector<std::string>{};
        double widest = 0, total = 0;
        for (const std::string& title : titles) {
            const double w = width(Unicode::toUTF16(title), font);
            widest = std::max(widest, w);
            // Segments lie side by side, so their widths add up, while a menu needs only the
            // widest title: 30 and 50 give 120 segmented and 82 as a menu.
            total += w + 20;
        }
        if (control.kind == ControlKind::menuPicker) return {widest + 32, line + 8};
        if (control.kind == ControlKind::segmentedPicker) return {total, line + 8};
        const double rows = static_cast<double>(titles.size());
        // Gaps of 6 lie between rows only: three rows with a line height of 15 take 3 * 16 + 2 * 6
        // = 60. With no titles the sum is -6, which the outer max turns into 0.
        return {20 + widest, std::max(0.0, rows * std::max(16.0, line) + (rows - 1) * 6)};
    }
    case ControlKind::stepper: {
        // Room for the longer of the two ends and the arrows.
        const ResolvedFont font = controlFont(size);
        const auto* stepper = control.as<StepperControl>();
        // Measures the limits, not the current value, so the stepper keeps its width as the value
        // changes.
        const double digits =
            stepper ? std::max(width(Unicode::toUTF16(std::to_string(stepper->minimum)), font),
                               width(Unicode::toUTF16(std::to_string(stepper->maximum)), font))
                    : 0;
        return {digits + 28, metrics(font).lineHeight() + 8};
    }
    case ControlKind::slider: return {100, size == ControlSize::small || size == ControlSize::mini ? 16.0 : 20.0};
    default: break;
    }
    return {};
}

FontMetrics FixedTextMeasurer::metrics(const ResolvedFont& font) const {
    return FontMetrics{ascent_ * font.pointSize, descent_ * font.pointSize, 0};
}

// Counts code points, not grapheme clusters, so a combining mark adds a full advance. With an
// advance of 0.5 at 10 points, two letters are 10 wide.
double FixedTextMeasurer::width(std::u16string_view text, const ResolvedFont& font) const {
    std::size_t count = 0;
    for (char16_t c : text)
        if (c < 0xDC00 || c > 0xDFFF) ++count;  // a surrogate pair counts once
    return static_cast<double>(count) * advance_ * font.pointSize;
}

}  // namespace ovellin::view
