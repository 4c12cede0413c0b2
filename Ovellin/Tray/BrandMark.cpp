/*
 * Builds the mark's outline and its two colours, which BrandMark::body() joins into a square view.
 */
#include "Ovellin/Tray/BrandMark.h"

#include <algorithm>

namespace ovellin {

using namespace view;

Color brandColor() {
    // The choice is made per appearance inside the callback, so one shared static value can serve
    // both light and dark.
    static const Color brand = Color::dynamic([](Appearance appearance) {
        return appearance == Appearance::dark ? Color::sRGB(0.545, 0.506, 1.0) : Color::sRGB(0.353, 0.306, 0.847);
    });
    return brand;
}

Color brandWashColor() {
    static const Color wash = Color::dynamic([](Appearance appearance) {
        return appearance == Appearance::dark ? Color::sRGB(0.157, 0.145, 0.275) : Color::sRGB(0.945, 0.937, 0.992);
    });
    return wash;
}

ShapePath brandMarkPath() {
    return [](Rect bounds) {
        // Bounds of 100 by 60 at the origin give side 60, x 20 and y 0.
        const double side = std::min(bounds.width, bounds.height);
        const double x = bounds.midX() - side / 2;
        const double y = bounds.midY() - side / 2;
        // In a unit square: the ring's outer and inner circles, then the dot
        // inside the hole, up and to the right of the centre.
        auto circle = [&](double cx, double cy, double r) {
            return Rect{x + (cx - r) * side, y + (cy - r) * side, 2 * r * side, 2 * r * side};
        };
        PathData path;
        path.addEllipse(circle(0.5, 0.5, 0.5));
        path.addEllipse(circle(0.5, 0.5, 0.31));
        // The dot reaches about 0.24 from the centre, inside the hole's 0.31. Under the even-odd
        // rule its three nested ellipses fill it, while the hole, inside two, stays empty.
        path.addEllipse(circle(0.565, 0.435, 0.145));
        return path;
    };
}

View BrandMark::body() const {
    return Path(brandMarkPath()).fill(brandColor()).frame(FrameSize{size, size}).accessibilityHidden();
}

}  // namespace ovellin
