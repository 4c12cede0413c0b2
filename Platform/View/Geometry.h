// Points, sizes, rectangles, insets, alignments and size proposals of the
// view layer. Lengths are in points (device-independent pixels).
#pragma once
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ovellin::view {

// Equal to itself, so a proposal that holds it can be found again by comparison, as the cache in
// measure does.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// y grows downwards, so minY is the top edge. Sizes are kept as given: a negative width or height
// is neither rejected nor turned round.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Rect() = default;
    Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
    Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The leading and top edges belong to the rectangle, the trailing and bottom edges do not.
    // With x 0 and width 10, 0 is inside and 10 is not, so a point on the border of two adjoining
    // rectangles hits just one of them, and an empty rectangle contains nothing.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Each inset is taken off both sides, so the size loses it twice: (0, 0, 100, 40) inset by (8,
    // 4) is (8, 4, 84, 32). Negative insets enlarge the rectangle. The result is not held at zero,
    // so insets over half the size give a negative one.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Per-edge insets; leading and trailing are left and right (left-to-right
// layout only).
struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A set of edges, for padding that applies to some edges only.
enum class Edges : unsigned {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    // The combined values are the sums of their edges' bits, so each single edge must keep a bit
    // of its own.
    horizontal = 2 | 8,
    vertical = 1 | 4,
    all = 15,
};
// The result may have no name of its own, such as top | leading, which is 3.
constexpr Edges operator|(Edges a, Edges b) {
    return static_cast<Edges>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// True only when all the edges asked for are in the set: leading (2) does not contain horizontal
// (10), since 2 & 10 is 2, but all (15) does.
constexpr bool contains(Edges set, Edges edge) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(edge)) == static_cast<unsigned>(edge);
}

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

// The functions below fill the members by position, so the horizontal member has to stay before
// the vertical one.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// A point in a rectangle's unit square: (0, 0) top-leading, (1, 1) bottom-trailing.
struct UnitPoint {
    // The default is the top-leading corner, unlike Alignment, whose default is the centre.
    double x = 0;
    double y = 0;
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

// What a parent offers a child: per axis a length, infinity ("as much as
// you like") or nothing ("your ideal size").
struct ProposedSize {
    // The axes are independent, and an empty value differs from 0: the first asks for the ideal
    // length, the second offers no room at all.
    std::optional<double> width;
    std::optional<double> height;

    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinite() { return {infinity, infinity}; }
    static ProposedSize of(Size s) { return {s.width, s.height}; }
    // The proposal with nothing replaced by `fallback`.
    Size replacingUnspecified(Size fallback) const {
        // Only empty axes are filled in, and infinity passes through: {infinity, nothing} with the
        // fallback {10, 10} gives infinity by 10.
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    // The measure cache finds its entries with this, so every member that can change a measurement
    // has to take part in it.
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

enum class Axis { horizontal, vertical };

}  // namespace ovellin::view
