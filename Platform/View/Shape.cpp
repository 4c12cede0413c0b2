/*
 * Builds paths as a flat list of elements and makes the outlines of the built-in shapes from them.
 * The rectangle, rounded rectangle and ellipse methods append a closed subpath through the basic
 * move, line and curve calls, so they can be combined in one path. Each function in Shapes returns
 * a closure that builds a fresh PathData for the rectangle it is given.
 */
#include "Platform/View/Shape.h"

#include <algorithm>

namespace ovellin::view {

void PathData::move(Point to) { elements_.push_back({Op::move, {to, {}, {}}}); }

// A line needs a point to start from, so on an empty path it becomes a move to `to`.
void PathData::addLine(Point to) {
    if (elements_.empty()) {
        move(to);
        return;
    }
    elements_.push_back({Op::line, {to, {}, {}}});
}

void PathData::addQuadCurve(Point control, Point to) { elements_.push_back({Op::quad, {control, to, {}}}); }

void PathData::addCurve(Point control1, Point control2, Point to) {
    elements_.push_back({Op::cubic, {control1, control2, to}});
}

void PathData::closeSubpath() { elements_.push_back({Op::close, {}}); }

// Starts a new subpath even if the path already has elements; a single point leaves just a move.
void PathData::addLines(const std::vector<Point>& points) {
    if (points.empty()) return;
    move(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) addLine(points[i]);
}

void PathData::addRect(Rect r) {
    move({r.minX(), r.minY()});
    addLine({r.maxX(), r.minY()});
    addLine({r.maxX(), r.maxY()});
    addLine({r.minX(), r.maxY()});
    closeSubpath();
}

void PathData::addRoundedRect(Rect r, double radius) {
    // Half the shorter side is the limit, where two corners meet: in a 100 by 20 rectangle a
    // radius of 15 becomes 10.
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    // Quarter circles as cubic Béziers.
    const double k = 0.5522847498 * radius;
    move({r.minX() + radius, r.minY()});
    addLine({r.maxX() - radius, r.minY()});
    // For a rectangle of 100 by 40 at the origin with radius 10, this goes from (90, 0) to (100,
    // 10) with controls near (95.52, 0) and (100, 4.48).
    addCurve({r.maxX() - radius + k, r.minY()}, {r.maxX(), r.minY() + radius - k}, {r.maxX(), r.minY() + radius});
    addLine({r.maxX(), r.maxY() - radius});
    addCurve({r.maxX(), r.maxY() - radius + k}, {r.maxX() - radius + k, r.maxY()}, {r.maxX() - radius, r.maxY()});
    addLine({r.minX() + radius, r.maxY()});
    addCurve({r.minX() + radius - k, r.maxY()}, {r.minX(), r.maxY() - radius + k}, {r.minX(), r.maxY() - radius});
    addLine({r.minX(), r.minY() + radius});
    addCurve({r.minX(), r.minY() + radius - k}, {r.minX() + radius - k, r.minY()}, {r.minX() + radius, r.minY()});
    closeSubpath();
}

void PathData::addEllipse(Rect r) {
    const double rx = r.width / 2, ry = r.height / 2;
    const double kx = 0.5522847498 * rx, ky = 0.5522847498 * ry;
    const double cx = r.midX(), cy = r.midY();
    // Starts at the middle of the maxX side and goes in four quarters by way of maxY, minX and
    // minY. Separate kx and ky fit the curves to unequal sides.
    move({cx + rx, cy});
    addCurve({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    addCurve({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    addCurve({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    addCurve({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    closeSubpath();
}

// The end point's index depends on the operation. A close adds nothing, so a rectangle gives four
// points.
std::vector<Point> PathData::points() const {
    std::vector<Point> result;
    for (const Element& e : elements_) {
        switch (e.op) {
        case Op::move:
        case Op::line: result.push_back(e.points[0]); break;
        case Op::quad: result.push_back(e.points[1]); break;
        case Op::cubic: result.push_back(e.points[2]); break;
        case Op::close: break;
        }
    }
    return result;
}

namespace Shapes {

ShapePath rectangle() {
    return [](Rect r) {
        PathData p;
        p.addRect(r);
        return p;
    };
}

ShapePath roundedRectangle(double cornerRadius, RoundedCornerStyle) {
    return [cornerRadius](Rect r) {
        PathData p;
        p.addRoundedRect(r, cornerRadius);
        return p;
    };
}

ShapePath capsule(RoundedCornerStyle) {
    return [](Rect r) {
        PathData p;
        p.addRoundedRect(r, std::min(r.width, r.height) / 2);
        return p;
    };
}

ShapePath circle() {
    return [](Rect r) {
        const double d = std::min(r.width, r.height);
        PathData p;
        // Centred on the shorter side's length: 100 by 40 at the origin gives x from 30 to 70.
        p.addEllipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
        return p;
    };
}

}  // namespace Shapes
}  // namespace ovellin::view
