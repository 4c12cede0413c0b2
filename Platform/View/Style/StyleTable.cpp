/*
 * Turns the symbolic styles of the view layer into numbers: points and weights for text, RGBA for
 * named colours, factors for symbol images. The lookups depend on their arguments alone and keep
 * nothing between calls. The one piece of mutable state is the application's appearance setting,
 * and no lookup reads it. resolveAppearance combines a setting with the palette's lightness into
 * the Appearance that semanticColor needs, so a change of setting shows only once colours are
 * looked up again with the new result.
 */
#include "Platform/View/Style/StyleTable.h"

#include <atomic>

namespace ovellin::view {
namespace {

// Dividing by 255.0 rather than 255 keeps the fraction: 82 becomes about 0.32, where integer
// division would give 0. Alpha is a fraction already and passes through unchanged.
constexpr RGBA rgb255(int r, int g, int b, double alpha = 1.0) {
    return RGBA{r / 255.0, g / 255.0, b / 255.0, alpha};
}

struct ColorEntry {
    RGBA light;
    RGBA dark;
};

// Every text colour reads at 4.5:1 or more on the backgrounds it is drawn
// on in its appearance (the window, controls, tinted chips and selected
// rows); the accent also carries its label colour at that ratio and stands
// out from a control's background by 3:1. Red is the destructive fill too.
// The focus ring stands out by 3:1 from every background, and its halo from
// the accent and red fills and from the ring.
ColorEntry entry(SemanticColor color) {
    switch (color) {
    case SemanticColor::primary: return {rgb255(0, 0, 0, 0.85), rgb255(255, 255, 255, 0.85)};
    case SemanticColor::secondary: return {rgb255(0, 0, 0, 0.66), rgb255(255, 255, 255, 0.66)};
    case SemanticColor::tertiary: return {rgb255(0, 0, 0, 0.60), rgb255(255, 255, 255, 0.60)};
    case SemanticColor::accent: return {rgb255(0, 82, 180), rgb255(115, 178, 255)};
    case SemanticColor::onAccent: return {rgb255(255, 255, 255), rgb255(0, 0, 0)};
    case SemanticColor::green: return {rgb255(12, 104, 36), rgb255(50, 215, 75)};
    case SemanticColor::orange: return {rgb255(148, 66, 0), rgb255(255, 159, 10)};
    case SemanticColor::red: return {rgb255(176, 24, 24), rgb255(255, 135, 125)};
    case SemanticColor::yellow: return {rgb255(255, 204, 0), rgb255(255, 214, 10)};
    case SemanticColor::blue: return {rgb255(0, 82, 180), rgb255(115, 178, 255)};
    case SemanticColor::gray: return {rgb255(142, 142, 147), rgb255(152, 152, 157)};
    case SemanticColor::windowBackground: return {rgb255(236, 236, 236), rgb255(30, 30, 30)};
    case SemanticColor::controlBackground: return {rgb255(255, 255, 255), rgb255(44, 44, 46)};
    case SemanticColor::separator: return {rgb255(0, 0, 0, 0.10), rgb255(255, 255, 255, 0.10)};
    case SemanticColor::controlBorder: return {rgb255(130, 130, 130), rgb255(133, 133, 133)};
    case SemanticColor::focusRing: return {rgb255(0, 60, 140), rgb255(150, 200, 255)};
    case SemanticColor::focusRingHalo: return {rgb255(255, 255, 255), rgb255(0, 0, 0)};
    case SemanticColor::white: return {rgb255(255, 255, 255), rgb255(255, 255, 255)};
    case SemanticColor::black: return {rgb255(0, 0, 0), rgb255(0, 0, 0)};
    case SemanticColor::clear: return {rgb255(0, 0, 0, 0), rgb255(0, 0, 0, 0)};
    }
    // A colour without a case above ends here with a value-initialised pair; running off the end
    // of the function would be undefined.
    return {};
}

// Atomic, so that one thread may store the setting while another loads it.
std::atomic<AppearanceSetting> appearanceSetting{AppearanceSetting::system};

}  // namespace

namespace StyleTable {

TextStyleMetrics textStyle(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle: return {26, FontWeight::regular};
    case TextStyle::title: return {22, FontWeight::regular};
    case TextStyle::title2: return {17, FontWeight::regular};
    case TextStyle::title3: return {15, FontWeight::regular};
    case TextStyle::headline: return {13, FontWeight::semibold};
    case TextStyle::subheadline: return {11, FontWeight::regular};
    case TextStyle::body: return {13, FontWeight::regular};
    case TextStyle::callout: return {12, FontWeight::regular};
    case TextStyle::footnote: return {10, FontWeight::regular};
    case TextStyle::caption: return {10, FontWeight::regular};
    case TextStyle::caption2: return {9.5, FontWeight::regular};
    }
    // All eleven styles return above, so only a value cast from outside the enumeration gets here;
    // it is given the metrics of body.
    return {13, FontWeight::regular};
}

RGBA semanticColor(SemanticColor color, Appearance appearance) {
    const ColorEntry e = entry(color);
    return appearance == Appearance::dark ? e.dark : e.light;
}

double imageScaleFactor(ImageScale scale) {
    switch (scale) {
    case ImageScale::small: return 0.8;
    case ImageScale::medium: return 1.0;
    case ImageScale::large: return 1.3;
    }
    return 1.0;
}

// The weight is settled in three layers, each replacing the one before: the style's default, the
// font's own weight, then the override. A headline starts at 13 points semibold; with a font
// weight of bold it becomes bold, and with an override of medium it ends as medium, still at 13
// points.
ResolvedFont resolveFont(const Font& font, std::optional<FontWeight> weightOverride, bool monospacedDigits) {
    ResolvedFont r;
    if (font.textStyle) {
        const TextStyleMetrics m = textStyle(*font.textStyle);
        r.pointSize = m.pointSize;
        r.weight = m.weight;
    } else {
        // An explicit size is used as it stands, so a default-constructed Font resolves to 0
        // points.
        r.pointSize = font.size;
        r.weight = FontWeight::regular;
    }
    if (font.weight) r.weight = *font.weight;
    if (weightOverride) r.weight = *weightOverride;
    r.monospacedDigits = monospacedDigits;
    r.design = font.design;
    return r;
}

}  // namespace StyleTable

// Stores the value and does nothing more: views already drawn are not told of the change from
// here.
void setApplicationAppearanceSetting(AppearanceSetting setting) { appearanceSetting.store(setting); }

AppearanceSetting applicationAppearanceSetting() { return appearanceSetting.load(); }

// An explicit light or dark setting wins over the palette; paletteIsDark counts only for `system`.
Appearance resolveAppearance(AppearanceSetting setting, bool paletteIsDark) {
    switch (setting) {
    case AppearanceSetting::light: return Appearance::light;
    case AppearanceSetting::dark: return Appearance::dark;
    case AppearanceSetting::system: break;
    }
    return paletteIsDark ? Appearance::dark : Appearance::light;
}

}  // namespace ovellin::view
