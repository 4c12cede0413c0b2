// Measures text and native controls for layout. On screen the Qt measurer
// asks the font's metrics and the widgets' size hints; tests use the fixed
// measurer, whose numbers are easy to predict.
#pragma once
#include <string_view>

#include "Platform/View/Geometry.h"
#include "Platform/View/Style/Controls.h"
#include "Platform/View/Style/Font.h"

namespace ovellin::view {

struct ControlData;

struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double lineHeight() const { return ascent + descent + leading; }
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual FontMetrics metrics(const ResolvedFont& font) const = 0;
    // The advance width of `text` (UTF-16) on one line.
    virtual double width(std::u16string_view text, const ResolvedFont& font) const = 0;
    // The size a native control asks for; a text field or a slider also
    // takes any width it is offered, and this is its ideal one. By default,
    // with F the control's font (13 points, 11 small, 9 mini, 15 large), L
    // a line of F and w(s) the width of s in F:
    // - a toggle is a 14-point box, a 6-point gap and its shown label, at
    //   least 16 high;
    // - a progress indicator is a square of 32 points (16 small, 10 mini,
    //   48 large);
    // - a text field is 100 wide and a line of its own font high, plus 4
    //   above and below unless it is plain;
    // - a pop-up picker is its widest option plus 32 wide and L + 8 high;
    //   a segmented one is every option plus 20, side by side, L + 8 high;
    //   a radio group is a 14-point button, a 6-point gap and the widest
    //   option wide, one row of max(16, L) per option, 6 apart;
    // - a stepper is the wider of its two ends plus 28, L + 8 high;
    // - a slider is 100 wide and 20 high (16 small or mini).
    virtual Size controlSize(const ControlData& control) const;
    // The label font of a control of `size`.
    static ResolvedFont controlFont(ControlSize size);
};

// Every character (code point) is `advance × point size` wide, whatever
// the weight; ascent and descent are fixed fractions of the point size and
// there is no leading. With the defaults a 10-point "abc" is 15 × 10.
class FixedTextMeasurer : public TextMeasurer {
public:
    explicit FixedTextMeasurer(double advance = 0.5, double ascent = 0.8, double descent = 0.2)
        : advance_(advance), ascent_(ascent), descent_(descent) {}
    FontMetrics metrics(const ResolvedFont& font) const override;
    double width(std::u16string_view text, const ResolvedFont& font) const override;

private:
    double advance_;
    double ascent_;
    double descent_;
};

}  // namespace ovellin::view
