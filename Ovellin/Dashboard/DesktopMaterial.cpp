#include "Ovellin/Dashboard/DesktopMaterial.h"

namespace ovellin {

using view::Color;

double DesktopMaterial::opacity(double tint) { return tint * 0.45 + 0.55; }

Color DesktopMaterial::color(view::Appearance appearance) {
    // Near black in the dark appearance and near white in the light one, so
    // with its fill the card keeps the text of its appearance readable over
    // any desktop picture: the picture shows through only as much as the
    // material's opacity lets it.
    return appearance == view::Appearance::dark ? Color::sRGB(0.11, 0.11, 0.12, 0.9)
                                                : Color::sRGB(0.96, 0.96, 0.97, 1.0);
}

view::View DesktopMaterial::body() const {
    return view::RoundedRectangle(cornerRadius, view::RoundedCornerStyle::continuous)
        .fill(Color::dynamic([](view::Appearance appearance) { return DesktopMaterial::color(appearance); }))
        .opacity(opacity(tint));
}

Color DesktopCardStyle::fill(view::Appearance appearance, double tint) {
    return appearance == view::Appearance::dark ? Color::black().opacity(0.35 * tint + 0.25)
                                          : Color::white().opacity(0.25 * tint + 0.15);
}

Color DesktopCardStyle::border(view::Appearance appearance) {
    return Color::white().opacity(appearance == view::Appearance::dark ? 0.1 : 0.35);
}

view::View desktopCard(view::View content, double cornerRadius, double tint) {
    using namespace view;
    const View backdrop = ZStack({
        DesktopMaterial{cornerRadius, tint},
        RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)
            .fill(Color::dynamic([tint](view::Appearance appearance) { return DesktopCardStyle::fill(appearance, tint); })),
    });
    // Stroked inside the edge: the shape inset by half the line width.
    const View border = RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)
                            .stroke(Color::dynamic(
                                        [](view::Appearance appearance) { return DesktopCardStyle::border(appearance); }),
                                    StrokeStyle{})
                            .padding(0.5);
    return content.background(backdrop).overlay(border);
}

}  // namespace ovellin
