// Fonts of the view layer: named text styles, weights and explicit sizes.
// The point size and default weight of each text style come from the style
// table (StyleTable.h).
#pragma once
#include <optional>

namespace ovellin::view {

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2,
};

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// The system font's regular design, or its monospaced one (every character
// as wide as the next), for patterns and codes.
enum class FontDesign { regular, monospaced };

// A font request: a text style, or a system font of an explicit size, with
// an optional weight. Resolved against the style table when laid out.
struct Font {
    std::optional<TextStyle> textStyle;  // nothing: `size` is the point size
    double size = 0;
    std::optional<FontWeight> weight;
    FontDesign design = FontDesign::regular;

    static Font system(TextStyle style) { return Font{style, 0, std::nullopt}; }
    // A system font of `size` points, regular unless a weight is given.
    static Font system(double size, std::optional<FontWeight> weight = std::nullopt) {
        return Font{std::nullopt, size, weight};
    }
    Font withWeight(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    // The same font in the monospaced design.
    Font monospaced() const {
        Font f = *this;
        f.design = FontDesign::monospaced;
        return f;
    }
    friend bool operator==(const Font&, const Font&) = default;
};

// The size of a symbol image relative to the font it is drawn with.
enum class ImageScale { small, medium, large };

// A font after resolution: what the text measurer and the painter use.
struct ResolvedFont {
    double pointSize = 13;
    FontWeight weight = FontWeight::regular;
    bool monospacedDigits = false;
    FontDesign design = FontDesign::regular;
    friend bool operator==(const ResolvedFont&, const ResolvedFont&) = default;
};

}  // namespace ovellin::view
