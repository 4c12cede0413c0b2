// Colour tokens. A colour is resolved to RGBA only when painted, against
// the appearance in force then, so a tree built once follows a later
// switch between light and dark.
#pragma once
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "Platform/View/Geometry.h"

namespace ovellin::view {

enum class Appearance { light, dark };

// The platform's named colours: label levels, the accent (tint) and the
// label colour on an accent fill, system colours and a few backgrounds for
// hosts.
enum class SemanticColor {
    primary,
    secondary,
    tertiary,
    accent,
    onAccent,
    green,
    orange,
    red,
    yellow,
    blue,
    gray,
    windowBackground,
    controlBackground,
    separator,
    // The edge of a control whose edge is its shape (a check box, a text
    // field, a picker): 3:1 against the window and the control's own fill.
    controlBorder,
    // The keyboard focus ring: its outer line, and the line between it and
    // the focused element, which parts it from a filled element.
    focusRing,
    focusRingHalo,
    white,
    black,
    clear,
};

// sRGB components 0...1.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color;
// Chooses a colour for an appearance; called at paint time.
using ColorProvider = std::function<Color(Appearance)>;

class Color {
public:
    enum class Kind { semantic, rgba, dynamic };

    Color() : Color(SemanticColor::primary) {}
    Color(SemanticColor semantic) : kind_(Kind::semantic), semantic_(semantic) {}

    static Color primary() { return SemanticColor::primary; }
    static Color secondary() { return SemanticColor::secondary; }
    static Color tertiary() { return SemanticColor::tertiary; }
    // The accent colour, also used as the tint foreground style.
    static Color accentColor() { return SemanticColor::accent; }
    static Color tint() { return SemanticColor::accent; }
    // A label on an accent (or red) fill: a prominent button's, a selected segment's.
    static Color onAccent() { return SemanticColor::onAccent; }
    static Color green() { return SemanticColor::green; }
    static Color orange() { return SemanticColor::orange; }
    static Color red() { return SemanticColor::red; }
    static Color yellow() { return SemanticColor::yellow; }
    static Color blue() { return SemanticColor::blue; }
    static Color gray() { return SemanticColor::gray; }
    static Color white() { return SemanticColor::white; }
    static Color black() { return SemanticColor::black; }
    static Color clear() { return SemanticColor::clear; }
    static Color sRGB(double red, double green, double blue, double alpha = 1.0);
    // A colour whose value depends on the appearance. Two dynamic colours
    // are equal only when they share the provider object.
    static Color dynamic(ColorProvider provider);

    // The same colour with its alpha multiplied by `opacity`.
    Color opacity(double opacity) const;

    Kind kind() const { return kind_; }
    SemanticColor semantic() const { return semantic_; }
    RGBA rgba() const { return rgba_; }
    double opacityFactor() const { return opacity_; }
    const std::shared_ptr<const ColorProvider>& provider() const { return provider_; }

    // The RGBA value in `appearance` (from the style table).
    RGBA resolved(Appearance appearance) const;

    friend bool operator==(const Color& a, const Color& b);

private:
    Kind kind_ = Kind::semantic;
    SemanticColor semantic_ = SemanticColor::primary;
    RGBA rgba_{};
    std::shared_ptr<const ColorProvider> provider_;
    double opacity_ = 1.0;
};

struct GradientStop {
    Color color;
    double location = 0;  // 0...1
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A linear gradient between two unit points of the shape's bounds.
struct LinearGradient {
    std::vector<GradientStop> stops;
    UnitPoint startPoint = UnitPoint::top();
    UnitPoint endPoint = UnitPoint::bottom();

    // Evenly spaced colours.
    static LinearGradient colors(std::vector<Color> colors, UnitPoint start, UnitPoint end);
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// What a shape is filled or stroked with.
using ShapeStyle = std::variant<Color, LinearGradient>;

}  // namespace ovellin::view
