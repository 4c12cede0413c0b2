// The backdrop of a card drawn straight onto the desktop: a translucent
// material, a fill that darkens it (dark appearance) or lightens it (light
// appearance), and a hairline border, all with the card's corner radius.
// One number, the tint (the user's card opacity), sets how strong the
// material and the fill are. The desktop's picture is not blurred behind
// the card (no toolkit offers that for another program's window): the
// material is a tint of its own.
#pragma once
#include "Platform/View/Style/Color.h"
#include "Platform/View/View.h"

namespace ovellin {

struct DesktopMaterial {
    double cornerRadius = 20;
    double tint = 0.82;

    // The material's opacity for `tint`: tint × 0.45 + 0.55 (not clamped).
    static double opacity(double tint);
    // The material's own colour, before its opacity.
    static view::Color color(view::Appearance appearance);

    view::View body() const;
};

// The fill and border of a desktop card, per appearance.
namespace DesktopCardStyle {
// Black at 0.35 × tint + 0.25 in the dark appearance, white at
// 0.25 × tint + 0.15 in the light one.
view::Color fill(view::Appearance appearance, double tint);
// White at 0.1 (dark) or 0.35 (light); independent of the tint.
view::Color border(view::Appearance appearance);
}  // namespace DesktopCardStyle

// `content` on the desktop card backdrop: the material and the fill behind
// it, the border inside its edge, all with corner radius `cornerRadius`.
view::View desktopCard(view::View content, double cornerRadius, double tint);

}  // namespace ovellin
