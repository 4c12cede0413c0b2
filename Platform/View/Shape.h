// Shapes of the view layer: a path description in points (PathData), the
// stroke style, and the outline of each built-in shape in a rectangle.
#pragma once
#include <functional>
#include <vector>

#include "Platform/View/Geometry.h"

namespace ovellin::view {

// A path made of subpaths of straight and curved segments. Plain data, so
// tests can read the points a view draws.
class PathData {
public:
    enum class Op { move, line, quad, cubic, close };
    struct Element {
        Op op;
        Point points[3];  // move/line: [0]; quad: control, end; cubic: c1, c2, end
    };

    void move(Point to);
    void addLine(Point to);
    void addQuadCurve(Point control, Point to);
    void addCurve(Point control1, Point control2, Point to);
    void closeSubpath();
    // Appends a subpath through all points (nothing for an empty list).
    void addLines(const std::vector<Point>& points);
    void addRect(Rect rect);
    void addRoundedRect(Rect rect, double cornerRadius);
    void addEllipse(Rect rect);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The end points of every element in order (control points left out).
    std::vector<Point> points() const;

private:
    std::vector<Element> elements_;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
};

enum class RoundedCornerStyle { circular, continuous };

// The outline of a shape for the rectangle it is laid out in.
using ShapePath = std::function<PathData(Rect)>;

namespace Shapes {
ShapePath rectangle();
ShapePath roundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular);
ShapePath capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
ShapePath circle();
}  // namespace Shapes

}  // namespace ovellin::view
