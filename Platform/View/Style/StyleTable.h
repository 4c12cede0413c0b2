// The one table of text styles, semantic colours and appearances: point
// sizes and default weights of the text styles, RGBA of every named colour
// in light and dark appearance, symbol image scales.
#pragma once
#include "Platform/View/Style/Color.h"
#include "Platform/View/Style/Font.h"

namespace ovellin::view {

struct TextStyleMetrics {
    double pointSize;
    FontWeight weight;
};

namespace StyleTable {

TextStyleMetrics textStyle(TextStyle style);
RGBA semanticColor(SemanticColor color, Appearance appearance);
// Size factor of a symbol image for its image scale.
double imageScaleFactor(ImageScale scale);
// Resolves a font request with the weight and digit options of the
// environment it is drawn in.
ResolvedFont resolveFont(const Font& font, std::optional<FontWeight> weightOverride, bool monospacedDigits);

}  // namespace StyleTable

// The application's appearance choice. `system` follows the desktop
// palette's lightness (Qt 6.4 cannot ask for a colour scheme).
enum class AppearanceSetting { system, light, dark };

void setApplicationAppearanceSetting(AppearanceSetting setting);
AppearanceSetting applicationAppearanceSetting();
// The appearance for a setting, given whether the palette's window colour is dark.
Appearance resolveAppearance(AppearanceSetting setting, bool paletteIsDark);

}  // namespace ovellin::view
