// Each symbol is drawn into a unit box (height 1, width = its aspect
// ratio) from a few primitives: outlines, fills, erasures (for cut-out
// details on filled shapes) and smaller glyphs placed in sub-boxes (for
// badges and enclosed marks). Symbols are rendered once per size and colour
// into a cached image, so erasing never touches what lies behind.
#include "Platform/View/Qt/SymbolDrawing.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>

#include "Platform/View/Symbols.h"

namespace ovellin::view {
namespace {

// Strokes that name no width of their own use this one. It counts in the whole symbol even inside
// a sub-box, because Canvas::stroke divides the box's scale out again.
constexpr double kLine = 0.09;  // default line width, in units of the symbol's height

// The drawing surface handed to a glyph. A glyph draws in a box of height 1 with y growing
// downwards, and doesn't know whether it is the whole symbol, a shrunken part of one, or a shape
// being cut out: the painter's transform, scale_ and erasing_ carry that. So one function such as
// gExclam serves as a mark, a badge and a cut-out. The painter must outlive the canvas, which
// holds a reference to it.
class Canvas {
public:
    // The painter must already be scaled so that one unit is the symbol's height; pixelHeight is
    // that height in device pixels and serves only to keep thin strokes visible.
    Canvas(QPainter& painter, QColor color, double pixelHeight)
        : p_(painter), color_(std::move(color)), pixelHeight_(pixelHeight) {}

    // Strokes with a width measured in the whole symbol, so that lines of a badge or an enclosed
    // mark come out as heavy as those around them. Fills don't work this way: they shrink and
    // stretch with their box.
    void stroke(const QPainterPath& path, double width = kLine, Qt::PenCapStyle cap = Qt::RoundCap) {
        // No line gets thinner than 0.9 pixels. In a symbol 9 pixels high the floor is 0.9 / 9 =
        // 0.1, which wins over the default 0.09; at 18 pixels it is 0.05 and the given width
        // stands.
        const double absolute = std::max(width, 0.9 / pixelHeight_);
        // The painter will scale the pen along with the path, so the width is divided by the scale
        // of the enclosing boxes first: 0.12 in a box of 0.5 is set as 0.24 and lands as 0.12
        // again.
        QPen pen(color_, absolute / scale_, Qt::SolidLine, cap, Qt::RoundJoin);
        // Clear makes the covered pixels transparent whatever the pen's colour. The mode is set
        // before every draw because the painter keeps the last one, and a fill after an erasure
        // would otherwise go on erasing.
        p_.setCompositionMode(erasing_ ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
        p_.strokePath(path, pen);
    }
    void fill(const QPainterPath& path) {
        p_.setCompositionMode(erasing_ ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
        p_.fillPath(path, color_);
    }
    void erase(const QPainterPath& path) {
        // The old state is put back rather than set to false, so an erasure inside a glyph that is
        // itself being cut out leaves the rest of that glyph cutting too.
        const bool was = erasing_;
        erasing_ = true;
        fill(path);
        erasing_ = was;
    }
    // Draws `glyph` cut out of what is there.
    void eraseGlyph(const std::function<void(Canvas&)>& glyph) {
        const bool was = erasing_;
        // The flag reaches every stroke and fill the glyph makes, through nested boxes and clips
        // as well. Erasing doesn't invert: a hole that the glyph erases in its own fill is simply
        // erased again.
        erasing_ = true;
        glyph(*this);
        erasing_ = was;
    }
    // Draws a unit-box glyph scaled into `box` (in this canvas's units).
    void inBox(const QRectF& box, const std::function<void(Canvas&)>& glyph) {
        // The painter's state and scale_ have to change and be restored together. If they drift
        // apart, strokes that follow get the wrong thickness.
        p_.save();
        p_.translate(box.x(), box.y());
        p_.scale(box.width(), box.height());
        const double old = scale_;
        // A pen has one width but a box may be scaled differently in x and y, so the smaller side
        // is taken. In a box of 0.4 by 0.96 the factor is 0.4: a line keeps its width where it is
        // measured across x and comes out thicker where measured across y.
        scale_ *= std::min(box.width(), box.height());
        glyph(*this);
        scale_ = old;
        p_.restore();
    }
    // Draws `glyph` clipped to `clip`.
    void clipped(const QPainterPath& clip, const std::function<void(Canvas&)>& glyph) {
        p_.save();
        // Intersecting keeps an outer clip in force when clips nest. The clip path is read in the
        // current box's units, like any other path.
        p_.setClipPath(clip, Qt::IntersectClip);
        glyph(*this);
        p_.restore();
    }

private:
    QPainter& p_;
    QColor color_;
    double pixelHeight_;
    // Product of the smaller sides of the boxes now entered; 1 at the top level. The painter's own
    // scaling to pixels isn't included.
    double scale_ = 1.0;
    // While true, strokes and fills remove what is there instead of adding to it.
    bool erasing_ = false;
};

using Glyph = std::function<void(Canvas&)>;

// --- path helpers -----------------------------------------------------------

QPainterPath circle(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}
QPainterPath ellipse(double cx, double cy, double rx, double ry) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}
QPainterPath rrect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}
// Joins the points in order with straight lines. An open path suits strokes; closing it gives the
// last corner a proper join and makes a complete outline. An empty list yields an empty path.
QPainterPath poly(std::initializer_list<QPointF> points, bool close = false) {
    QPainterPath p;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first) p.moveTo(pt);
        else p.lineTo(pt);
        first = false;
    }
    if (close) p.closeSubpath();
    return p;
}
QPainterPath line(double x1, double y1, double x2, double y2) { return poly({{x1, y1}, {x2, y2}}); }

// An arc of a circle with an arrowhead at its end (angles in degrees,
// counter-clockwise from three o'clock, as Qt counts them).
void arcArrow(Canvas& c, double cx, double cy, double r, double startDeg, double sweepDeg, double width = kLine) {
    // The arc's box is centred on the circle, and Qt takes angles as counter-clockwise although y
    // grows downwards. That is why the sine is subtracted when the end point is worked out below.
    QPainterPath arc;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, sweepDeg);
    // Flat caps, so that the line ends exactly at the end angle, inside the arrowhead; a round cap
    // would bulge out beside the narrowing tip.
    c.stroke(arc, width, Qt::FlatCap);
    const double end = (startDeg + sweepDeg) * std::numbers::pi / 180;
    // Traced for a start of 70 and a sweep of -290 at centre (0.5, 0.54) and radius 0.34: the end
    // is -220 degrees, the same as 140, so the point is about (0.24, 0.32), at the upper left.
    const QPointF at(cx + r * std::cos(end), cy - r * std::sin(end));
    const double dir = sweepDeg < 0 ? -1 : 1;
    // This is the derivative of the point on the circle by its angle, turned round for a negative
    // sweep. In the example above it gives about (0.64, -0.77), up and to the right, which is
    // clockwise at the upper left.
    const QPointF t(-std::sin(end) * dir, -std::cos(end) * dir);  // travel direction
    const QPointF n(-t.y(), t.x());
    const double len = 0.16, half = 0.12;
    // The tip lies 0.112 beyond the end of the arc and the base 0.048 before it, so the head
    // overlaps the line and no gap shows. Callers leave an opening after the arc for the tip to
    // stand in.
    c.fill(poly({at + t * (len * 0.7), at - t * (len * 0.3) + n * half, at - t * (len * 0.3) - n * half}, true));
}

QPainterPath triangle() {
    QPainterPath p = poly({{0.5, 0.1}, {0.94, 0.86}, {0.06, 0.86}}, true);
    return p;
}

QPainterPath octagon() {
    QPainterPath p;
    for (int i = 0; i < 8; ++i) {
        // Starting half a step round, at 22.5 degrees, lays the sides flat at the top, bottom,
        // left and right; starting at 0 would stand the shape on a corner.
        const double a = (22.5 + 45.0 * i) * std::numbers::pi / 180;
        const QPointF pt(0.5 + 0.46 * std::cos(a), 0.5 + 0.46 * std::sin(a));
        if (i == 0) p.moveTo(pt);
        else p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

// Builds the outline tooth by tooth with straight lines. `outer` is the radius of the tooth tops
// and `inner` that of the gaps between them; the centre hole is left to the caller.
QPainterPath gear(double cx, double cy, double outer, double inner, int teeth) {
    QPainterPath p;
    const double step = 2 * std::numbers::pi / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double a = i * step;
        // Fractions of one tooth's step, measured from the tooth's middle: top to 0.18, slope to
        // 0.32, gap to 0.68, and then the slope up to the next tooth, which starts at 1 - 0.18 =
        // 0.82. With 8 teeth a step is 45 degrees, so top and gap take 16.2 each and a slope 6.3.
        const double pts[4][2] = {{a - step * 0.18, outer}, {a + step * 0.18, outer}, {a + step * 0.32, inner},
                                  {a + step * 0.68, inner}};
        for (int k = 0; k < 4; ++k) {
            const QPointF pt(cx + pts[k][1] * std::cos(pts[k][0]), cy + pts[k][1] * std::sin(pts[k][0]));
            if (i == 0 && k == 0) p.moveTo(pt);
            else p.lineTo(pt);
        }
    }
    p.closeSubpath();
    return p;
}

// Outline shared by the stroked, half-filled and filled shields; it is symmetric about x = 0.5,
// which the half fill relies on.
QPainterPath shield() {
    QPainterPath p;
    p.moveTo(0.5, 0.06);
    p.lineTo(0.86, 0.2);
    p.cubicTo(0.86, 0.62, 0.7, 0.82, 0.5, 0.94);
    p.cubicTo(0.3, 0.82, 0.14, 0.62, 0.14, 0.2);
    p.closeSubpath();
    return p;
}

// The three circles and the base bar are united into one silhouette. Merely adding them to one
// path would leave their inner arcs in it, and gCloud, which strokes the path, would draw those
// too.
QPainterPath cloud() {
    QPainterPath p = circle(0.32, 0.58, 0.17);
    p = p.united(circle(0.53, 0.45, 0.23));
    p = p.united(circle(0.74, 0.6, 0.15));
    p = p.united(rrect(0.15, 0.58, 0.74, 0.17, 0.08));
    return p.simplified();
}

// A star with four points and hollow sides: each side is a curve whose control point is the
// centre, which pulls it inwards between two tips.
QPainterPath star4(double cx, double cy, double r) {
    QPainterPath p;
    p.moveTo(cx, cy - r);
    p.quadTo(cx, cy, cx + r, cy);
    p.quadTo(cx, cy, cx, cy + r);
    p.quadTo(cx, cy, cx - r, cy);
    p.quadTo(cx, cy, cx, cy - r);
    p.closeSubpath();
    return p;
}

// --- glyphs -------------------------------------------------------------------

void gCircle(Canvas& c) { c.stroke(circle(0.5, 0.5, 0.42)); }
void gCircleFill(Canvas& c) { c.fill(circle(0.5, 0.5, 0.45)); }
void gCheck(Canvas& c) { c.stroke(poly({{0.18, 0.54}, {0.42, 0.76}, {0.82, 0.26}}), 0.12); }
void gX(Canvas& c) {
    c.stroke(line(0.24, 0.24, 0.76, 0.76), 0.12);
    c.stroke(line(0.76, 0.24, 0.24, 0.76), 0.12);
}
void gPlus(Canvas& c) {
    c.stroke(line(0.5, 0.2, 0.5, 0.8), 0.14);
    c.stroke(line(0.2, 0.5, 0.8, 0.5), 0.14);
}
void gExclam(Canvas& c) {
    c.fill(rrect(0.4, 0.08, 0.2, 0.58, 0.1));
    c.fill(circle(0.5, 0.84, 0.1));
}
void gQuestion(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.28, 0.34);
    p.cubicTo(0.28, 0.08, 0.74, 0.08, 0.74, 0.32);
    p.cubicTo(0.74, 0.5, 0.5, 0.5, 0.5, 0.64);
    c.stroke(p, 0.13);
    c.fill(circle(0.5, 0.86, 0.09));
}
void gInfo(Canvas& c) {
    c.fill(circle(0.5, 0.18, 0.1));
    c.fill(rrect(0.41, 0.36, 0.18, 0.56, 0.07));
}
// Puts `inner` inside a stroked ring. The default box is the middle half of the symbol; callers
// pass another where the mark is narrow or should be larger.
void gCircled(Canvas& c, const Glyph& inner, QRectF box = QRectF(0.25, 0.25, 0.5, 0.5)) {
    gCircle(c);
    c.inBox(box, inner);
}
void gFilledCircleWith(Canvas& c, const Glyph& inner, QRectF box = QRectF(0.25, 0.25, 0.5, 0.5)) {
    gCircleFill(c);
    // The mark is placed first and erased within its box, so it needs no knowledge of the disc. It
    // shows as a hole through which the background is seen, not as a second colour.
    c.inBox(box, [&](Canvas& k) { k.eraseGlyph(inner); });
}
void gTriangleExclamFill(Canvas& c) {
    c.fill(triangle());
    // The narrow box squeezes the mark's fills sideways to fit between the triangle's slanted
    // sides: its bar, 0.2 wide in its own box, becomes 0.2 * 0.18 = 0.036 of the symbol.
    c.inBox(QRectF(0.41, 0.32, 0.18, 0.46), [](Canvas& k) { k.eraseGlyph(gExclam); });
}
void gClock(Canvas& c) {
    gCircle(c);
    c.stroke(poly({{0.5, 0.24}, {0.5, 0.5}, {0.68, 0.62}}));
}
void gTimer(Canvas& c) {
    c.stroke(circle(0.5, 0.56, 0.38));
    c.stroke(line(0.5, 0.06, 0.5, 0.16));
    c.stroke(line(0.5, 0.56, 0.66, 0.38));
}
void gStopwatch(Canvas& c) {
    c.stroke(circle(0.5, 0.57, 0.36));
    c.fill(rrect(0.4, 0.04, 0.2, 0.1, 0.03));
    c.stroke(line(0.5, 0.14, 0.5, 0.21));
    c.stroke(line(0.8, 0.22, 0.86, 0.28));
    c.stroke(line(0.5, 0.57, 0.5, 0.36));
}
void gHourglass(Canvas& c) {
    c.stroke(poly({{0.24, 0.08}, {0.76, 0.08}, {0.53, 0.5}, {0.76, 0.92}, {0.24, 0.92}, {0.47, 0.5}}, true));
    c.fill(poly({{0.5, 0.66}, {0.68, 0.88}, {0.32, 0.88}}, true));
}
QPainterPath lockBody() { return rrect(0.18, 0.44, 0.64, 0.48, 0.09); }
// The bow above a lock's body. Both forms start at the body's top edge, y = 0.44; the open one
// ends in the air at y = 0.26 instead of coming back down.
void gShackle(Canvas& c, bool open) {
    QPainterPath p;
    if (open) {
        p.moveTo(0.3, 0.44);
        p.lineTo(0.3, 0.3);
        p.cubicTo(0.3, 0.04, 0.7, 0.04, 0.7, 0.26);
    } else {
        p.moveTo(0.3, 0.44);
        p.lineTo(0.3, 0.3);
        p.cubicTo(0.3, 0.04, 0.7, 0.04, 0.7, 0.3);
        p.lineTo(0.7, 0.44);
    }
    // Flat caps stop the legs exactly at their ends, so the free leg of the open form keeps its
    // length and no rounded end reaches into a stroked body.
    c.stroke(p, 0.1, Qt::FlatCap);
}
void gLockFill(Canvas& c) {
    gShackle(c, false);
    c.fill(lockBody());
}
void gLock(Canvas& c) {
    gShackle(c, false);
    c.stroke(lockBody());
    c.fill(circle(0.5, 0.64, 0.06));
}
void gLockOpen(Canvas& c) {
    // The box is full size and only shifts the shackle right by 0.14. Its left leg then stands at
    // 0.44, on the body that spans 0.1 to 0.7, and its free end hangs at 0.84, past the body's
    // right side.
    c.inBox(QRectF(0.14, 0, 1, 1), [](Canvas& k) { gShackle(k, true); });
    c.stroke(rrect(0.1, 0.44, 0.6, 0.48, 0.09));
}
void gExclamLock(Canvas& c) {
    gLockFill(c);
    c.inBox(QRectF(0.42, 0.5, 0.16, 0.36), [](Canvas& k) { k.eraseGlyph(gExclam); });
}
void gShieldHalf(Canvas& c) {
    c.stroke(shield());
    // Fills the same outline again but lets only the left half through. Clipping spares a second
    // path that would have to be kept in step with shield().
    c.clipped(rrect(0, 0, 0.5, 1, 0), [](Canvas& k) { k.fill(shield()); });
}
void gCheckShield(Canvas& c) {
    c.stroke(shield());
    c.inBox(QRectF(0.28, 0.26, 0.44, 0.44), gCheck);
}
void gLockShieldFill(Canvas& c) {
    c.fill(shield());
    c.inBox(QRectF(0.3, 0.24, 0.4, 0.48), [](Canvas& k) { k.eraseGlyph(gLockFill); });
}
void gGlobe(Canvas& c) {
    const double w = 0.07;
    c.stroke(circle(0.5, 0.5, 0.42), w);
    c.stroke(ellipse(0.5, 0.5, 0.18, 0.42), w);
    c.stroke(line(0.08, 0.5, 0.92, 0.5), w);
    // The circle is 0.358 wide to either side at this height, from 0.142 to 0.858. The line ends
    // at 0.18, and its round cap adds 0.035, so it meets the ring without sticking out.
    c.stroke(line(0.18, 0.28, 0.82, 0.28), w);
    c.stroke(line(0.18, 0.72, 0.82, 0.72), w);
}
void gPerson(Canvas& c) {
    c.fill(circle(0.5, 0.27, 0.18));
    QPainterPath body;
    body.moveTo(0.12, 0.94);
    body.cubicTo(0.12, 0.54, 0.88, 0.54, 0.88, 0.94);
    body.closeSubpath();
    c.fill(body);
}
// A count of 2 draws a pair; anything else draws three figures.
void gPersonGroup(Canvas& c, int count) {
    // Back figures first, each front figure cut free of what is behind it.
    if (count == 2) {
        c.inBox(QRectF(0.34, 0.06, 0.64, 0.7), gPerson);
        // The eraser is the front figure's own shape in a box 0.06 larger on each side (-0.04 to
        // 0.76 against 0.02 to 0.70 across), which leaves a thin gap round the front figure. It
        // has to come after the back figure and before the front one.
        c.inBox(QRectF(-0.04, 0.18, 0.8, 0.86), [](Canvas& k) { k.eraseGlyph(gPerson); });
        c.inBox(QRectF(0.02, 0.24, 0.68, 0.74), gPerson);
    } else {
        c.inBox(QRectF(0.0, 0.12, 0.5, 0.6), gPerson);
        c.inBox(QRectF(0.5, 0.12, 0.5, 0.6), gPerson);
        // The same cut for the middle figure, which goes through both of the figures behind it at
        // once.
        c.inBox(QRectF(0.14, 0.2, 0.72, 0.86), [](Canvas& k) { k.eraseGlyph(gPerson); });
        c.inBox(QRectF(0.2, 0.26, 0.6, 0.72), gPerson);
    }
}
void gPersonCropCircle(Canvas& c) {
    c.stroke(circle(0.5, 0.5, 0.42), 0.08);
    c.fill(circle(0.5, 0.4, 0.15));
    // The shoulders are wider than the ring near the bottom; the clip trims them to the circle so
    // that they follow its curve.
    c.clipped(circle(0.5, 0.5, 0.42), [](Canvas& k) {
        QPainterPath body;
        body.moveTo(0.18, 0.92);
        body.cubicTo(0.24, 0.56, 0.76, 0.56, 0.82, 0.92);
        body.closeSubpath();
        k.fill(body);
    });
}
void gKey(Canvas& c, bool filled) {
    if (filled) {
        c.fill(circle(0.27, 0.5, 0.2));
        // The hole sits left of the bow's middle, away from the shaft that is stroked later from x
        // = 0.46.
        c.erase(circle(0.22, 0.5, 0.06));
    } else {
        c.stroke(circle(0.27, 0.5, 0.17));
    }
    c.stroke(line(0.46, 0.5, 0.92, 0.5), 0.11);
    c.stroke(line(0.8, 0.5, 0.8, 0.68), 0.1);
    c.stroke(line(0.91, 0.5, 0.91, 0.64), 0.1);
}
void gHand(Canvas& c) {
    const double xs[4] = {0.2, 0.36, 0.52, 0.68};
    const double tops[4] = {0.18, 0.08, 0.1, 0.2};
    QPainterPath hand;
    // The heights differ so that the four fingers end at the same y, 0.62, well inside the palm
    // that starts at 0.42. Uniting them then leaves no notch between finger and palm.
    for (int i = 0; i < 4; ++i) hand = hand.united(rrect(xs[i], tops[i], 0.14, 0.62 - tops[i], 0.07));
    hand = hand.united(rrect(0.2, 0.42, 0.62, 0.52, 0.2));
    QPainterPath thumb = rrect(0.76, 0.42, 0.12, 0.34, 0.06);
    // Qt applies the last of these steps to a point first: the thumb's middle (0.76 + 0.06, 0.42 +
    // 0.17) moves to the origin, is turned by 35 degrees, clockwise on screen, and moves back.
    // Without the two shifts it would swing about the symbol's corner.
    thumb = QTransform().translate(0.82, 0.59).rotate(35).translate(-0.82, -0.59).map(thumb);
    c.fill(hand.united(thumb).simplified());
}
// Strikes a diagonal through any glyph, filled or stroked. The order matters: the glyph, then the
// gap, then the line inside the gap.
void slashed(Canvas& c, const Glyph& base) {
    base(c);
    c.eraseGlyph([](Canvas& k) { k.stroke(line(0.1, 0.08, 0.9, 0.92), 0.22); });
    c.stroke(line(0.12, 0.1, 0.88, 0.9), 0.09);
}
void gFolder(Canvas& c, bool filled) {
    QPainterPath p = poly({{0.06, 0.2}, {0.38, 0.2}, {0.46, 0.3}, {0.94, 0.3}, {0.94, 0.84}, {0.06, 0.84}}, true);
    if (filled) c.fill(p);
    else c.stroke(p, 0.08);
}
void gFigureRun(Canvas& c) {
    const double w = 0.11;
    c.fill(circle(0.63, 0.13, 0.1));
    c.stroke(line(0.57, 0.3, 0.46, 0.58), 0.13);
    c.stroke(poly({{0.28, 0.42}, {0.44, 0.3}, {0.57, 0.3}, {0.68, 0.46}, {0.84, 0.44}}), w);
    c.stroke(poly({{0.46, 0.58}, {0.63, 0.72}, {0.58, 0.94}}), w);
    c.stroke(poly({{0.46, 0.58}, {0.34, 0.78}, {0.14, 0.8}}), w);
}
void arrowHeadUp(Canvas& c, double x, double y) { c.fill(poly({{x, y}, {x + 0.13, y + 0.17}, {x - 0.13, y + 0.17}}, true)); }
void gBranch(Canvas& c) {
    c.stroke(line(0.3, 0.94, 0.3, 0.2));
    QPainterPath b;
    b.moveTo(0.3, 0.66);
    b.cubicTo(0.3, 0.48, 0.72, 0.5, 0.72, 0.3);
    b.lineTo(0.72, 0.2);
    c.stroke(b);
    arrowHeadUp(c, 0.3, 0.04);
    arrowHeadUp(c, 0.72, 0.04);
}
void gMerge(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.24, 0.94);
    p.cubicTo(0.24, 0.68, 0.5, 0.62, 0.5, 0.46);
    p.lineTo(0.5, 0.2);
    // A second move starts the other branch in the same path. Both branches run into the same stem
    // and are stroked once, together.
    p.moveTo(0.76, 0.94);
    p.cubicTo(0.76, 0.68, 0.5, 0.62, 0.5, 0.46);
    c.stroke(p);
    arrowHeadUp(c, 0.5, 0.04);
}
void gPull(Canvas& c) {
    const double w = 0.08;
    c.stroke(circle(0.24, 0.18, 0.1), w);
    c.stroke(circle(0.24, 0.82, 0.1), w);
    c.stroke(line(0.24, 0.28, 0.24, 0.72), w);
    c.stroke(circle(0.76, 0.82, 0.1), w);
    QPainterPath p;
    p.moveTo(0.76, 0.72);
    p.lineTo(0.76, 0.36);
    p.cubicTo(0.76, 0.24, 0.7, 0.2, 0.56, 0.2);
    c.stroke(p, w);
    c.fill(poly({{0.42, 0.2}, {0.58, 0.08}, {0.58, 0.32}}, true));
}
// The sweep is negative, hence clockwise, and leaves 70 degrees open between the arrow's end and
// its start.
void gClockwise(Canvas& c) { arcArrow(c, 0.5, 0.54, 0.34, 70, -290); }
void gTwoCirclePath(Canvas& c) {
    // The two arcs are the same one turned by half a circle: 170 to 30 degrees and -10 to -150.
    // Each leaves 40 degrees before the other begins, room for the arrowheads.
    arcArrow(c, 0.5, 0.5, 0.36, 170, -140);
    arcArrow(c, 0.5, 0.5, 0.36, -10, -140);
}
void gArrowUpRight(Canvas& c) {
    c.stroke(line(0.22, 0.78, 0.76, 0.24), 0.1);
    c.stroke(poly({{0.36, 0.22}, {0.78, 0.22}, {0.78, 0.64}}), 0.1);
}
void gArrowDownRight(Canvas& c) {
    c.stroke(line(0.22, 0.22, 0.76, 0.76), 0.1);
    c.stroke(poly({{0.78, 0.36}, {0.78, 0.78}, {0.36, 0.78}}), 0.1);
}
void gExpand(Canvas& c) {
    c.stroke(line(0.42, 0.42, 0.14, 0.14));
    c.stroke(poly({{0.12, 0.4}, {0.12, 0.12}, {0.4, 0.12}}));
    c.stroke(line(0.58, 0.58, 0.86, 0.86));
    c.stroke(poly({{0.88, 0.6}, {0.88, 0.88}, {0.6, 0.88}}));
}
void gArrowUpToLine(Canvas& c) {
    c.stroke(line(0.18, 0.1, 0.82, 0.1));
    c.stroke(line(0.5, 0.92, 0.5, 0.3));
    c.stroke(poly({{0.26, 0.52}, {0.5, 0.28}, {0.74, 0.52}}));
}
void gUturnBackward(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.3, 0.32);
    p.lineTo(0.6, 0.32);
    p.cubicTo(0.92, 0.32, 0.92, 0.8, 0.6, 0.8);
    p.lineTo(0.36, 0.8);
    c.stroke(p);
    c.stroke(poly({{0.46, 0.14}, {0.28, 0.32}, {0.46, 0.5}}));
}
void gLeftRightCircleFill(Canvas& c) {
    gCircleFill(c);
    // Both arrows are cut out in one go; within the erasing glyph, stroke and fill are used as for
    // normal drawing.
    c.eraseGlyph([](Canvas& k) {
        k.stroke(line(0.26, 0.4, 0.68, 0.4), 0.08);
        k.fill(poly({{0.78, 0.4}, {0.64, 0.3}, {0.64, 0.5}}, true));
        k.stroke(line(0.74, 0.6, 0.32, 0.6), 0.08);
        k.fill(poly({{0.22, 0.6}, {0.36, 0.5}, {0.36, 0.7}}, true));
    });
}
QPainterPath boxOutline() {
    return poly({{0.5, 0.06}, {0.92, 0.26}, {0.92, 0.74}, {0.5, 0.94}, {0.08, 0.74}, {0.08, 0.26}}, true);
}
// The inner edges and the tape across the lid, kept apart from the outline so that gShippingBox
// can draw them on the stroked box and erase them from the filled one.
void boxLines(Canvas& c) {
    c.stroke(poly({{0.08, 0.26}, {0.5, 0.46}, {0.92, 0.26}}), 0.07);
    c.stroke(line(0.5, 0.46, 0.5, 0.94), 0.07);
    c.stroke(line(0.29, 0.16, 0.71, 0.36), 0.07);
}
void gShippingBox(Canvas& c, bool filled) {
    if (filled) {
        c.fill(boxOutline());
        c.eraseGlyph(boxLines);
    } else {
        c.stroke(boxOutline(), 0.08);
        boxLines(c);
    }
}
void gGear(Canvas& c, bool filled) {
    // Outline shared by both forms, so that the filled and the stroked gear have the same eight
    // teeth.
    const QPainterPath g = gear(0.5, 0.5, 0.46, 0.35, 8);
    if (filled) {
        c.fill(g);
        c.erase(circle(0.5, 0.5, 0.14));
    } else {
        c.stroke(g, 0.07);
        c.stroke(circle(0.5, 0.5, 0.13), 0.07);
    }
}
void gGears(Canvas& c) {
    c.inBox(QRectF(0.0, 0.26, 0.72, 0.72), [](Canvas& k) { gGear(k, true); });
    // Clears a disc for the small gear, about the same centre, (0.75, 0.25). Its radius is 0.56 *
    // 0.5 = 0.28 against the small gear's 0.46 * 0.42 = 0.19, which leaves a gap of about 0.09.
    // The big gear must be there before and the small one come after.
    c.inBox(QRectF(0.5, 0.0, 0.5, 0.5), [](Canvas& k) { k.eraseGlyph([](Canvas& e) { e.fill(circle(0.5, 0.5, 0.56)); }); });
    c.inBox(QRectF(0.54, 0.04, 0.42, 0.42), [](Canvas& k) { gGear(k, true); });
}
void gTestTubes(Canvas& c) {
    for (double x : {0.16, 0.58}) {
        c.stroke(rrect(x, 0.1, 0.26, 0.82, 0.13), 0.07);
        c.stroke(line(x - 0.04, 0.1, x + 0.3, 0.1), 0.07);
        // The filling is a plain rectangle that reaches below the tube, to 0.96 against 0.92; the
        // clip gives it the tube's round bottom.
        c.clipped(rrect(x, 0.1, 0.26, 0.82, 0.13), [x](Canvas& k) { k.fill(rrect(x, 0.56, 0.26, 0.4, 0)); });
    }
}
void gTextLines(Canvas& c) {
    c.stroke(line(0.1, 0.22, 0.9, 0.22));
    c.stroke(line(0.1, 0.46, 0.9, 0.46));
    c.stroke(line(0.1, 0.7, 0.62, 0.7));
}
void gHammer(Canvas& c) {
    QPainterPath head = rrect(0.1, 0.12, 0.62, 0.24, 0.05);
    head = head.united(poly({{0.72, 0.12}, {0.92, 0.26}, {0.72, 0.36}}, true));
    QPainterPath handle = rrect(0.38, 0.3, 0.16, 0.64, 0.07);
    // Head and handle are joined first and then tilted as one piece about the symbol's middle; the
    // negative angle turns counter-clockwise on screen.
    c.fill(QTransform().translate(0.5, 0.5).rotate(-20).translate(-0.5, -0.5).map(head.united(handle)));
}
void gPaperplane(Canvas& c) {
    c.fill(poly({{0.06, 0.46}, {0.94, 0.08}, {0.62, 0.92}, {0.47, 0.58}}, true));
    // The fold is cut from the notch towards the nose and splits the filled shape into two wings.
    c.eraseGlyph([](Canvas& k) { k.stroke(line(0.47, 0.58, 0.9, 0.13), 0.06); });
}
void gCylinderSplit(Canvas& c) {
    QPainterPath body = ellipse(0.5, 0.2, 0.36, 0.13);
    body = body.united(rrect(0.14, 0.2, 0.72, 0.6, 0)).united(ellipse(0.5, 0.8, 0.36, 0.13));
    c.fill(body);
    c.eraseGlyph([](Canvas& k) {
        QPainterPath top = ellipse(0.5, 0.22, 0.3, 0.09);
        // Erasing a ring just inside the top edge makes the lid visible on a shape that is
        // otherwise a single fill; the curved band below splits the body in two.
        k.stroke(top, 0.05);
        QPainterPath mid;
        mid.moveTo(0.14, 0.48);
        mid.cubicTo(0.2, 0.62, 0.8, 0.62, 0.86, 0.48);
        k.stroke(mid, 0.06);
    });
}
void gExternalDriveFill(Canvas& c) {
    c.fill(rrect(0.06, 0.3, 0.88, 0.42, 0.1));
    c.erase(circle(0.76, 0.51, 0.05));
    c.eraseGlyph([](Canvas& k) { k.stroke(line(0.18, 0.51, 0.5, 0.51), 0.06); });
}
void gMemoryChip(Canvas& c) {
    c.fill(rrect(0.22, 0.22, 0.56, 0.56, 0.07));
    for (double t : {0.34, 0.5, 0.66}) {
        c.stroke(line(t, 0.06, t, 0.22), 0.06);
        c.stroke(line(t, 0.78, t, 0.94), 0.06);
        c.stroke(line(0.06, t, 0.22, t), 0.06);
        c.stroke(line(0.78, t, 0.94, t), 0.06);
    }
    c.eraseGlyph([](Canvas& k) { k.stroke(rrect(0.34, 0.34, 0.32, 0.32, 0.03), 0.04); });
}
void gWifi(Canvas& c) {
    for (double r : {0.22, 0.44, 0.66}) {
        QPainterPath arc;
        // The arcs share the centre (0.5, 0.86), where the dot is drawn, and run from 45 to 135
        // degrees, a quarter circle that opens upwards.
        const QRectF box(0.5 - r, 0.86 - r, 2 * r, 2 * r);
        arc.arcMoveTo(box, 45);
        arc.arcTo(box, 45, 90);
        c.stroke(arc, 0.1);
    }
    c.fill(circle(0.5, 0.86, 0.08));
}
void gWifiExclam(Canvas& c) {
    c.inBox(QRectF(0.0, 0.1, 0.86, 0.86), gWifi);
    // The mark lies to the right of x = 1, its box ending at 1.16, so this symbol needs a box
    // wider than it is high. drawSymbol scales by the height alone, and in a square image the mark
    // would fall outside.
    c.inBox(QRectF(0.98, 0.16, 0.18, 0.74), gExclam);
}
void gDoc(Canvas& c) {
    c.stroke(poly({{0.2, 0.06}, {0.6, 0.06}, {0.8, 0.26}, {0.8, 0.94}, {0.2, 0.94}}, true), 0.08);
    c.stroke(poly({{0.6, 0.06}, {0.6, 0.26}, {0.8, 0.26}}), 0.08);
}
void gServerRack(Canvas& c) {
    for (double y : {0.08, 0.38, 0.68}) {
        c.stroke(rrect(0.08, y, 0.84, 0.24, 0.05), 0.07);
        c.fill(circle(0.22, y + 0.12, 0.04));
        c.stroke(line(0.6, y + 0.12, 0.8, y + 0.12), 0.05);
    }
}
void gBandage(Canvas& c) {
    // Used for the strip, the pad and the dots alike, so their positions can be given for a level
    // strip and stay aligned when it is turned.
    const QTransform t = QTransform().translate(0.5, 0.5).rotate(-45).translate(-0.5, -0.5);
    c.fill(t.map(rrect(0.02, 0.32, 0.96, 0.36, 0.18)));
    c.eraseGlyph([t](Canvas& k) {
        k.stroke(t.map(rrect(0.34, 0.36, 0.32, 0.28, 0.04)), 0.05);
        for (double x : {0.12, 0.2, 0.8, 0.88}) k.fill(t.map(circle(x, 0.5, 0.025)));
    });
}
void gBell(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.14, 0.76);
    p.cubicTo(0.26, 0.66, 0.24, 0.46, 0.27, 0.36);
    p.cubicTo(0.31, 0.16, 0.69, 0.16, 0.73, 0.36);
    p.cubicTo(0.76, 0.46, 0.74, 0.66, 0.86, 0.76);
    p.closeSubpath();
    c.stroke(p, 0.08);
    c.fill(circle(0.5, 0.87, 0.07));
    c.fill(circle(0.5, 0.12, 0.05));
}
void gBuildings(Canvas& c) {
    c.stroke(rrect(0.08, 0.34, 0.38, 0.58, 0.03), 0.07);
    c.stroke(rrect(0.46, 0.08, 0.46, 0.84, 0.03), 0.07);
    for (double y : {0.2, 0.36, 0.52, 0.68})
        for (double x : {0.58, 0.74}) c.fill(rrect(x, y, 0.08, 0.08, 0.01));
    for (double y : {0.48, 0.64}) c.fill(rrect(0.2, y, 0.1, 0.08, 0.01));
}
void gChartDown(Canvas& c) {
    c.stroke(poly({{0.1, 0.06}, {0.1, 0.9}, {0.94, 0.9}}), 0.07);
    c.stroke(poly({{0.2, 0.2}, {0.42, 0.46}, {0.58, 0.36}, {0.88, 0.72}}), 0.09);
}
void gSeal(Canvas& c) {
    QPainterPath p;
    for (int i = 0; i < 24; ++i) {
        const double a = i * std::numbers::pi / 12;
        // Points 15 degrees apart alternate between the two radii, which gives a rim of twelve
        // blunt teeth.
        const double r = i % 2 == 0 ? 0.46 : 0.39;
        const QPointF pt(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
        if (i == 0) p.moveTo(pt);
        else p.lineTo(pt);
    }
    p.closeSubpath();
    c.stroke(p, 0.07);
    c.inBox(QRectF(0.27, 0.27, 0.46, 0.46), gCheck);
}
// `dir` is a code, not an angle: 0 points down, 1 up and any other value right.
void gChevron(Canvas& c, double dir) {
    if (dir == 0) c.stroke(poly({{0.22, 0.36}, {0.5, 0.64}, {0.78, 0.36}}), 0.11);        // down
    else if (dir == 1) c.stroke(poly({{0.22, 0.64}, {0.5, 0.36}, {0.78, 0.64}}), 0.11);   // up
    else c.stroke(poly({{0.36, 0.22}, {0.64, 0.5}, {0.36, 0.78}}), 0.11);                 // right
}
void gChevronUpDown(Canvas& c) {
    c.stroke(poly({{0.28, 0.38}, {0.5, 0.14}, {0.72, 0.38}}), 0.1);
    c.stroke(poly({{0.28, 0.62}, {0.5, 0.86}, {0.72, 0.62}}), 0.1);
}
void gCloud(Canvas& c) { c.stroke(cloud(), 0.08); }
void gCloudBolt(Canvas& c) {
    // The cloud moves up by 0.12, which puts its underside at about 0.63. The bolt starts at 0.56,
    // overlapping that edge, and has room to end at 0.98.
    c.inBox(QRectF(0, -0.12, 1, 1), gCloud);
    c.fill(poly({{0.54, 0.56}, {0.38, 0.8}, {0.5, 0.8}, {0.42, 0.98}, {0.66, 0.72}, {0.53, 0.72}, {0.62, 0.56}}, true));
}
void gDice(Canvas& c) {
    c.stroke(rrect(0.1, 0.1, 0.8, 0.8, 0.16), 0.08);
    for (QPointF p : {QPointF(0.32, 0.32), QPointF(0.68, 0.32), QPointF(0.5, 0.5), QPointF(0.32, 0.68), QPointF(0.68, 0.68)})
        c.fill(circle(p.x(), p.y(), 0.075));
}
void gEllipsis(Canvas& c) {
    for (double x : {0.2, 0.5, 0.8}) c.fill(circle(x, 0.5, 0.085));
}
void gEye(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.04, 0.5);
    p.cubicTo(0.3, 0.14, 0.7, 0.14, 0.96, 0.5);
    p.cubicTo(0.7, 0.86, 0.3, 0.86, 0.04, 0.5);
    c.stroke(p, 0.08);
    c.fill(circle(0.5, 0.5, 0.15));
}
void gFlame(Canvas& c) {
    QPainterPath p;
    p.moveTo(0.48, 0.04);
    p.cubicTo(0.6, 0.26, 0.86, 0.4, 0.84, 0.64);
    p.cubicTo(0.82, 0.86, 0.66, 0.96, 0.5, 0.96);
    p.cubicTo(0.32, 0.96, 0.16, 0.84, 0.16, 0.64);
    p.cubicTo(0.16, 0.48, 0.28, 0.4, 0.34, 0.24);
    p.cubicTo(0.42, 0.32, 0.46, 0.38, 0.48, 0.04);
    p.closeSubpath();
    c.stroke(p, 0.08);
    QPainterPath inner;
    inner.moveTo(0.5, 0.5);
    inner.cubicTo(0.58, 0.62, 0.66, 0.7, 0.64, 0.8);
    inner.cubicTo(0.62, 0.88, 0.56, 0.9, 0.5, 0.9);
    inner.cubicTo(0.42, 0.9, 0.36, 0.86, 0.36, 0.78);
    inner.cubicTo(0.36, 0.68, 0.46, 0.62, 0.5, 0.5);
    c.fill(inner);
}
void gLadybug(Canvas& c) {
    c.fill(circle(0.5, 0.2, 0.14));
    for (double y : {0.44, 0.62, 0.8}) {
        c.stroke(line(0.08, y - 0.04, 0.22, y), 0.06);
        c.stroke(line(0.92, y - 0.04, 0.78, y), 0.06);
    }
    c.fill(ellipse(0.5, 0.6, 0.3, 0.34));
    c.eraseGlyph([](Canvas& k) {
        k.stroke(line(0.5, 0.3, 0.5, 0.94), 0.05);
        for (QPointF p : {QPointF(0.36, 0.5), QPointF(0.64, 0.5), QPointF(0.38, 0.72), QPointF(0.62, 0.72)})
            k.fill(circle(p.x(), p.y(), 0.06));
    });
}
void gListBulletRect(Canvas& c) {
    c.stroke(rrect(0.06, 0.14, 0.88, 0.72, 0.1), 0.07);
    for (double y : {0.34, 0.5, 0.66}) {
        c.fill(circle(0.25, y, 0.045));
        c.stroke(line(0.36, y, 0.78, y), 0.06);
    }
}
void gMagnifier(Canvas& c) {
    c.stroke(circle(0.42, 0.42, 0.28), 0.1);
    c.stroke(line(0.63, 0.63, 0.9, 0.9), 0.14);
}
void gMenubarDock(Canvas& c) {
    c.stroke(rrect(0.06, 0.12, 0.88, 0.76, 0.1), 0.07);
    c.fill(rrect(0.06, 0.12, 0.88, 0.13, 0.05));
    c.fill(rrect(0.26, 0.68, 0.48, 0.1, 0.04));
}
QPainterPath pencilPath() {
    return poly({{0.7, 0.1}, {0.9, 0.3}, {0.34, 0.86}, {0.08, 0.92}, {0.14, 0.66}}, true);
}
void gPencil(Canvas& c) {
    c.stroke(pencilPath(), 0.08);
    c.stroke(line(0.6, 0.2, 0.8, 0.4), 0.07);
}
void gPencilAndOutline(Canvas& c) {
    c.inBox(QRectF(0.12, 0.0, 0.8, 0.8), gPencil);
    c.stroke(line(0.08, 0.92, 0.92, 0.92), 0.07);
}
void gSliders(Canvas& c) {
    const double knobs[3] = {0.3, 0.68, 0.44};
    const double ys[3] = {0.2, 0.5, 0.8};
    for (int i = 0; i < 3; ++i) {
        c.stroke(line(0.08, ys[i], 0.92, ys[i]), 0.07);
        // The track is erased round the knob before the knob is drawn, which leaves a gap of 0.13
        // - 0.09 = 0.04. Rows are 0.3 apart, so the eraser doesn't reach the next one.
        c.erase(circle(knobs[i], ys[i], 0.13));
        c.fill(circle(knobs[i], ys[i], 0.09));
    }
}
void gSparkles(Canvas& c) {
    c.fill(star4(0.42, 0.58, 0.36));
    c.fill(star4(0.8, 0.2, 0.16));
    c.fill(star4(0.82, 0.78, 0.1));
}
void gGrid(Canvas& c) {
    for (double x : {0.1, 0.56})
        for (double y : {0.1, 0.56}) c.stroke(rrect(x, y, 0.34, 0.34, 0.07), 0.07);
}
void gTicket(Canvas& c) {
    QPainterPath body = rrect(0.06, 0.22, 0.88, 0.56, 0.06);
    // The notches are taken from the path itself, so the fill never covers them; the perforation
    // is erased afterwards because it lies within the fill.
    body = body.subtracted(circle(0.06, 0.5, 0.1)).subtracted(circle(0.94, 0.5, 0.1));
    c.fill(body);
    c.eraseGlyph([](Canvas& k) {
        for (double y : {0.3, 0.44, 0.58}) k.fill(rrect(0.64, y, 0.05, 0.08, 0.01));
    });
}
void gTortoise(Canvas& c) {
    QPainterPath shell;
    shell.moveTo(0.12, 0.66);
    shell.cubicTo(0.14, 0.2, 0.74, 0.2, 0.78, 0.66);
    shell.closeSubpath();
    c.fill(shell);
    c.fill(circle(0.87, 0.56, 0.08));
    for (double x : {0.2, 0.36, 0.54, 0.68}) c.fill(rrect(x, 0.64, 0.09, 0.22, 0.04));
    c.eraseGlyph([](Canvas& k) {
        k.stroke(line(0.44, 0.34, 0.44, 0.62), 0.04);
        k.stroke(line(0.2, 0.54, 0.7, 0.54), 0.04);
    });
}
void gTrash(Canvas& c) {
    c.stroke(line(0.12, 0.22, 0.88, 0.22), 0.08);
    c.stroke(poly({{0.38, 0.22}, {0.38, 0.1}, {0.62, 0.1}, {0.62, 0.22}}), 0.07);
    c.stroke(poly({{0.22, 0.22}, {0.27, 0.92}, {0.73, 0.92}, {0.78, 0.22}}), 0.08);
    c.stroke(line(0.41, 0.38, 0.42, 0.78), 0.06);
    c.stroke(line(0.59, 0.38, 0.58, 0.78), 0.06);
}
void gECG(Canvas& c) {
    c.stroke(poly({{0.04, 0.52}, {0.26, 0.52}, {0.35, 0.3}, {0.46, 0.82}, {0.56, 0.14}, {0.65, 0.62}, {0.72, 0.52},
                   {0.96, 0.52}}),
             0.08);
}
void gZzz(Canvas& c) {
    // Draws one letter as a single stroke from its top left, `s` wide and high. The line stays
    // 0.08 at all three sizes; only the shape shrinks.
    auto z = [&c](double x, double y, double s) {
        c.stroke(poly({{x, y}, {x + s, y}, {x, y + s}, {x + s, y + s}}), 0.08);
    };
    z(0.54, 0.06, 0.36);
    z(0.26, 0.48, 0.24);
    z(0.06, 0.78, 0.16);
}
void gArchiveBox(Canvas& c) {
    c.stroke(rrect(0.06, 0.12, 0.88, 0.22, 0.05), 0.07);
    c.stroke(poly({{0.12, 0.34}, {0.12, 0.9}, {0.88, 0.9}, {0.88, 0.34}}), 0.07);
    c.stroke(line(0.4, 0.52, 0.6, 0.52), 0.08);
}

// A base glyph with a badge cut into its bottom-trailing corner.
Glyph badgeOn(Glyph base, Glyph badge) {
    // The glyphs are moved into the returned function, which then owns them and can be kept in the
    // map for the life of the program.
    return [base = std::move(base), badge = std::move(badge)](Canvas& c) {
        // The base shrinks to 0.86 towards the top left to make room, while its strokes keep their
        // full width.
        c.inBox(QRectF(0, 0, 0.86, 0.86), base);
        // The cleared disc and the badge's box share the centre (0.74, 0.74), as 0.5 + 0.48 / 2 =
        // 0.74. A disc badge has the radius 0.45 * 0.48 = 0.216, so about 0.08 stays clear round
        // it. Moving the badge means moving both.
        c.erase(circle(0.74, 0.74, 0.3));
        c.inBox(QRectF(0.5, 0.5, 0.48, 0.48), badge);
    };
}

void bXFill(Canvas& c) { gFilledCircleWith(c, gX, QRectF(0.22, 0.22, 0.56, 0.56)); }
void bCheckFill(Canvas& c) { gFilledCircleWith(c, gCheck, QRectF(0.2, 0.2, 0.6, 0.6)); }
// The same face as gClock with slightly thinner lines, since strokes don't get thinner when the
// badge is shrunk.
void bClock(Canvas& c) {
    c.stroke(circle(0.5, 0.5, 0.42), 0.08);
    c.stroke(poly({{0.5, 0.24}, {0.5, 0.5}, {0.68, 0.62}}), 0.08);
}
// Narrows the mark to 0.4 of the badge's width, which keeps its bar slim beside its height.
void bExclam(Canvas& c) { c.inBox(QRectF(0.3, 0.02, 0.4, 0.96), gExclam); }
void bKeyFill(Canvas& c) { gKey(c, true); }
void bGearFill(Canvas& c) { gGear(c, true); }

using Map = std::map<std::string, Glyph, std::less<>>;

// The table from symbol names to glyphs. It is built on the first call, once even if several
// threads arrive together, and never changes after that, so it can be read without a lock. The
// map's transparent comparison lets a string_view be looked up without making a string.
const Map& symbolMap() {
    static const Map map = [] {
        Map m;
        // The first entry for a name stays: emplace ignores a second one. Glyphs that take further
        // arguments are wrapped in a lambda, as the map holds functions of a canvas alone.
        auto add = [&m](const char* name, Glyph g) { m.emplace(name, std::move(g)); };
        // Severities and marks.
        add("circle", gCircle);
        add("circle.fill", gCircleFill);
        add("checkmark", gCheck);
        add("checkmark.circle", [](Canvas& c) { gCircled(c, gCheck); });
        add("checkmark.circle.fill", [](Canvas& c) { gFilledCircleWith(c, gCheck, QRectF(0.22, 0.22, 0.56, 0.56)); });
        add("checkmark.seal", gSeal);
        add("checkmark.shield", gCheckShield);
        add("exclamationmark.triangle", [](Canvas& c) {
            // On the outlined triangle the mark is drawn; on the filled one it has to be cut out,
            // or it would vanish in the same colour.
            c.stroke(triangle(), 0.08);
            c.inBox(QRectF(0.42, 0.34, 0.16, 0.42), gExclam);
        });
        add("exclamationmark.triangle.fill", gTriangleExclamFill);
        add("exclamationmark.octagon.fill", [](Canvas& c) {
            c.fill(octagon());
            c.inBox(QRectF(0.4, 0.22, 0.2, 0.56), [](Canvas& k) { k.eraseGlyph(gExclam); });
        });
        add("xmark.circle", [](Canvas& c) { gCircled(c, gX, QRectF(0.22, 0.22, 0.56, 0.56)); });
        add("xmark.octagon", [](Canvas& c) {
            c.stroke(octagon(), 0.08);
            c.inBox(QRectF(0.24, 0.24, 0.52, 0.52), gX);
        });
        add("xmark.octagon.fill", [](Canvas& c) {
            c.fill(octagon());
            c.inBox(QRectF(0.24, 0.24, 0.52, 0.52), [](Canvas& k) { k.eraseGlyph(gX); });
        });
        add("info.circle", [](Canvas& c) { gCircled(c, gInfo, QRectF(0.38, 0.22, 0.24, 0.56)); });
        add("questionmark.circle", [](Canvas& c) { gCircled(c, gQuestion, QRectF(0.28, 0.22, 0.44, 0.58)); });
        // Time.
        add("clock.badge.exclamationmark", badgeOn(gClock, bExclam));
        add("hourglass", gHourglass);
        add("timer", gTimer);
        add("stopwatch", gStopwatch);
        // Locks, shields, keys.
        add("lock", gLock);
        add("lock.fill", gLockFill);
        add("lock.open", gLockOpen);
        add("lock.shield.fill", gLockShieldFill);
        add("lock.badge.clock", badgeOn(gLockFill, bClock));
        add("lock.trianglebadge.exclamationmark.fill", badgeOn(gLockFill, gTriangleExclamFill));
        add("exclamationmark.lock", gExclamLock);
        add("key", [](Canvas& c) { gKey(c, false); });
        add("key.fill", [](Canvas& c) { gKey(c, true); });
        add("network.badge.shield.half.filled", badgeOn(gGlobe, gShieldHalf));
        add("globe", gGlobe);
        // People.
        add("person.2", [](Canvas& c) { gPersonGroup(c, 2); });
        add("person.3.fill", [](Canvas& c) { gPersonGroup(c, 3); });
        add("person.crop.circle", gPersonCropCircle);
        add("person.crop.circle.badge.xmark", badgeOn(gPersonCropCircle, bXFill));
        add("person.crop.circle.badge.checkmark", badgeOn(gPersonCropCircle, bCheckFill));
        add("person.badge.clock", badgeOn(gPerson, bClock));
        add("person.badge.key", badgeOn(gPerson, bKeyFill));
        add("person.badge.key.fill", badgeOn(gPerson, bKeyFill));
        add("person.badge.plus", badgeOn(gPerson, gPlus));
        add("person.fill.questionmark", [](Canvas& c) {
            c.inBox(QRectF(0, 0.1, 0.74, 0.84), gPerson);
            // The question mark's box reaches to 1.08, so its right edge comes close to, and with
            // the line's thickness just past, the edge of a square image; the symbol is laid out
            // for a slightly wider box.
            c.inBox(QRectF(0.7, 0.12, 0.38, 0.56), gQuestion);
        });
        add("hand.raised.fill", gHand);
        add("hand.raised.slash", [](Canvas& c) { slashed(c, gHand); });
        add("figure.run", gFigureRun);
        // Watchers and places.
        add("folder", [](Canvas& c) { gFolder(c, false); });
        add("folder.fill", [](Canvas& c) { gFolder(c, true); });
        add("arrow.triangle.branch", gBranch);
        add("shippingbox", [](Canvas& c) { gShippingBox(c, false); });
        add("shippingbox.fill", [](Canvas& c) { gShippingBox(c, true); });
        add("gearshape", [](Canvas& c) { gGear(c, false); });
        add("gearshape.2.fill", gGears);
        add("building.2", gBuildings);
        add("archivebox", gArchiveBox);
        add("doc.badge.gearshape", badgeOn(gDoc, bGearFill));
        add("server.rack", gServerRack);
        // CI failure reasons.
        add("testtube.2", gTestTubes);
        add("text.badge.xmark", badgeOn(gTextLines, bXFill));
        add("hammer.fill", gHammer);
        add("paperplane.fill", gPaperplane);
        add("cylinder.split.1x2.fill", gCylinderSplit);
        add("externaldrive.fill.badge.xmark", badgeOn(gExternalDriveFill, bXFill));
        add("memorychip.fill", gMemoryChip);
        add("wifi.exclamationmark", gWifiExclam);
        add("arrow.triangle.merge", gMerge);
        // Arrows.
        add("arrow.triangle.pull", gPull);
        add("arrow.clockwise", gClockwise);
        add("arrow.triangle.2.circlepath", gTwoCirclePath);
        add("exclamationmark.arrow.triangle.2.circlepath", [](Canvas& c) {
            gTwoCirclePath(c);
            // The mark fits into the empty middle of the two arcs, so nothing has to be erased for
            // it.
            c.inBox(QRectF(0.42, 0.3, 0.16, 0.4), gExclam);
        });
        add("gearshape.arrow.triangle.2.circlepath", [](Canvas& c) {
            gTwoCirclePath(c);
            c.inBox(QRectF(0.3, 0.3, 0.4, 0.4), bGearFill);
        });
        add("arrow.up.right", gArrowUpRight);
        add("arrow.down.right", gArrowDownRight);
        add("arrow.up.left.and.arrow.down.right", gExpand);
        add("arrow.up.to.line", gArrowUpToLine);
        add("arrow.uturn.backward", gUturnBackward);
        add("arrow.left.arrow.right.circle.fill", gLeftRightCircleFill);
        add("chevron.down", [](Canvas& c) { gChevron(c, 0); });
        add("chevron.up", [](Canvas& c) { gChevron(c, 1); });
        add("chevron.right", [](Canvas& c) { gChevron(c, 2); });
        add("chevron.up.chevron.down", gChevronUpDown);
        // Clouds and status.
        add("exclamationmark.icloud", [](Canvas& c) {
            gCloud(c);
            c.inBox(QRectF(0.43, 0.32, 0.14, 0.38), gExclam);
        });
        add("arrow.clockwise.icloud", [](Canvas& c) {
            gCloud(c);
            c.inBox(QRectF(0.36, 0.4, 0.3, 0.3), [](Canvas& k) { arcArrow(k, 0.5, 0.54, 0.34, 70, -290, 0.07); });
        });
        add("cloud.bolt", gCloudBolt);
        add("waveform.path.ecg", gECG);
        add("chart.line.downtrend.xyaxis", gChartDown);
        // Chips and tags.
        add("bandage", gBandage);
        add("flame", gFlame);
        add("trash", gTrash);
        add("zzz", gZzz);
        add("dice", gDice);
        add("tortoise", gTortoise);
        add("ticket", gTicket);
        add("eye", gEye);
        add("eye.slash", [](Canvas& c) { slashed(c, gEye); });
        add("pencil", gPencil);
        add("pencil.and.outline", gPencilAndOutline);
        add("ladybug.fill", gLadybug);
        add("bell.slash", [](Canvas& c) { slashed(c, gBell); });
        add("sparkles", gSparkles);
        // Controls and settings.
        add("ellipsis", gEllipsis);
        add("magnifyingglass", gMagnifier);
        add("slider.horizontal.3", gSliders);
        add("list.bullet.rectangle", gListBulletRect);
        add("menubar.dock.rectangle", gMenubarDock);
        add("square.grid.2x2", gGrid);
        return m;
    }();
    return map;
}

// Finds the glyph for a name, or the fallback for a name that isn't in the table. kFallbackSymbol
// must be a key of the table, since its entry is used without a further check. The reference stays
// valid because the table never changes.
const Glyph& glyphFor(std::string_view name) {
    const Map& m = symbolMap();
    auto it = m.find(name);
    if (it == m.end()) it = m.find(kFallbackSymbol);
    return it->second;
}

// Rendered symbols by name, pixel size and colour.
class SymbolCache {
public:
    // Returns the finished image, rendering it on the first request. `w` and `h` are pixels and
    // must be at least 1. `pixelHeight` isn't part of the key, so it has to follow from `h`;
    // otherwise an image made for another value could be returned.
    QImage get(std::string_view name, int w, int h, QRgb rgba, double pixelHeight) {
        // The size and the colour with its alpha are part of the key, so a change of theme or
        // display scale gives a new image and never recolours or stretches an old one.
        std::string key = std::string(name) + "|" + std::to_string(w) + "x" + std::to_string(h) + "|" +
                          std::to_string(rgba);
        // Held during rendering too, so two threads that want the same symbol don't both draw it;
        // the price is that other requests wait meanwhile.
        std::lock_guard lock(mutex_);
        auto it = images_.find(key);
        if (it != images_.end()) return it->second;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and whatever the glyph leaves untouched must be
        // transparent. The format needs its alpha channel for the erasures as well.
        image.fill(Qt::transparent);
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before that is copied into the cache and returned.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            // The height scales both axes, so shapes aren't distorted: the right edge of the image
            // lies at w / h, for example at 1.25 in an image of 40 by 32.
            p.scale(h, h);  // unit height
            Canvas canvas(p, QColor::fromRgba(rgba), pixelHeight);
            // An unknown name is cached under that name with the fallback's picture.
            glyphFor(name)(canvas);
        }
        // Colours and sizes can vary without end, so the cache is emptied once it holds 2049
        // images and then fills again. Images already handed out stay valid, as QImage shares its
        // pixels by reference count.
        if (images_.size() > 2048) images_.clear();
        images_.emplace(std::move(key), image);
        return image;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, QImage> images_;
};

// One cache for the whole process, created on first use.
SymbolCache& cache() {
    static SymbolCache c;
    return c;
}

}  // namespace

// The names come out unique and in sorted order, since they are read from a std::map.
std::vector<std::string> drawnSymbolNames() {
    std::vector<std::string> names;
    for (const auto& [name, glyph] : symbolMap()) names.push_back(name);
    return names;
}

// Draws the symbol to fill `box`, given in the painter's own coordinates. The box should have the
// symbol's proportions: the glyph is laid out by the height, and a narrower box cuts off its right
// side.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    // An empty box or a fully transparent colour would show nothing; leaving here also keeps such
    // requests out of the cache.
    if (box.width() <= 0 || box.height() <= 0 || color.alpha() == 0) return;
    const QTransform& t = painter.deviceTransform();
    // The length of a horizontal unit step on the device, which stays right under rotation: turned
    // by 90 degrees, m11 is 0 and m12 is 1, giving 1. The same factor serves for the height, and
    // the lower bound keeps it above zero.
    const double scale = std::max(0.01, std::hypot(t.m11(), t.m12()));
    // Rounding up renders at no less than the device's resolution: 15 units at a scale of 1.25 are
    // 18.75 pixels and become 19. At least one pixel is needed, as an image without width or
    // height can't be painted on.
    const int w = std::max(1, static_cast<int>(std::ceil(box.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(box.height() * scale)));
    const QImage image = cache().get(name, w, h, color.rgba(), h);
    // Drawing into the box scales the image from pixels back to the painter's units, including the
    // fraction added by rounding up.
    painter.drawImage(box, image);
}

}  // namespace ovellin::view
