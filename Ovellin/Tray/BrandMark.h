// The application's identity: the brand colour and its light wash, and the
// brand mark, a ring with an off-centre dot (an eye that keeps watch) drawn
// as a path. The path is a template: it has a shape and no colour of its
// own, so the same artwork serves the windows (in the brand colour) and the
// tray icon.
#pragma once
#include "Platform/View/Shape.h"
#include "Platform/View/View.h"

namespace ovellin {

// The colour "Brand": an indigo, lighter in the dark appearance. Made once, shared.
view::Color brandColor();
// The colour "BrandWash": a light wash of the brand colour (a deep one in the
// dark appearance), for fills behind brand-coloured marks. Made once, shared.
view::Color brandWashColor();

// The artwork "BrandMark": the mark fitted into the largest square centred
// in the rectangle it is laid out in, filled with the even-odd rule.
view::ShapePath brandMarkPath();

// The mark in the brand colour, `size` points wide and high. Decoration:
// screen readers skip it.
struct BrandMark {
    double size;

    explicit BrandMark(double sizeValue) : size(sizeValue) {}
    view::View body() const;
};

}  // namespace ovellin
