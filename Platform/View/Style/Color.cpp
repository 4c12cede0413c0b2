/*
 * Makes colours of three kinds, resolves them to RGBA for an appearance, and spaces gradient
 * stops. The kind decides which stored value resolved() and the comparison read, while the opacity
 * factor is kept apart and applied last.
 */
#include "Platform/View/Style/Color.h"

#include <algorithm>

#include "Platform/View/Style/StyleTable.h"

namespace ovellin::view {

Color Color::sRGB(double red, double green, double blue, double alpha) {
    Color c;
    c.kind_ = Kind::rgba;
    c.rgba_ = RGBA{red, green, blue, alpha};
    return c;
}

Color Color::dynamic(ColorProvider provider) {
    Color c;
    c.kind_ = Kind::dynamic;
    // Copies of the colour share this one provider object, so they still compare equal.
    c.provider_ = std::make_shared<const ColorProvider>(std::move(provider));
    return c;
}

Color Color::opacity(double opacity) const {
    Color c = *this;
    // Factors multiply: 0.5 applied twice gives 0.25. The clamp keeps the product within 0...1.
    c.opacity_ = std::clamp(opacity_ * opacity, 0.0, 1.0);
    return c;
}

RGBA Color::resolved(Appearance appearance) const {
    RGBA value;
    switch (kind_) {
    case Kind::semantic: value = StyleTable::semanticColor(semantic_, appearance); break;
    case Kind::rgba: value = rgba_; break;
    case Kind::dynamic:
        // A provider that answers another dynamic colour is resolved again;
        // a provider that answers itself would recurse, so one level only.
        if (provider_ && *provider_) {
            Color inner = (*provider_)(appearance);
            // Comparing provider pointers also catches the same colour with another opacity. The
            // result is then RGBA{}, opaque black, as with an empty provider.
            value = inner.kind_ == Kind::dynamic && inner.provider_ == provider_
                        ? RGBA{}
                        : inner.resolved(appearance);
        }
        break;
    }
    // Multiplied in after the inner colour has applied its own factor, so both count.
    value.alpha *= opacity_;
    return value;
}

bool operator==(const Color& a, const Color& b) {
    if (a.kind_ != b.kind_ || a.opacity_ != b.opacity_) return false;
    switch (a.kind_) {
    case Color::Kind::semantic: return a.semantic_ == b.semantic_;
    case Color::Kind::rgba: return a.rgba_ == b.rgba_;
    case Color::Kind::dynamic: return a.provider_ == b.provider_;
    }
    return false;
}

LinearGradient LinearGradient::colors(std::vector<Color> colors, UnitPoint start, UnitPoint end) {
    LinearGradient g;
    g.startPoint = start;
    g.endPoint = end;
    const auto n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Three colours land at 0, 0.5 and 1. A single one goes to 0, which avoids dividing by
        // zero.
        double location = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        g.stops.push_back({colors[i], location});
    }
    return g;
}

}  // namespace ovellin::view
