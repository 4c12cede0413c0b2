/*
 * Draws a node tree by walking it depth first, choosing the drawing from the kind of data each
 * node carries. Frames are used as absolute coordinates in the painter's system; nothing is
 * translated on the way down. Opacity and clipping gather in the painter's state, so each node
 * puts back what it changed before its sibling is drawn. Styles become Qt colours and brushes only
 * at the moment of drawing, and fonts come from a cache shared by all trees.
 */
#include "Platform/View/Qt/Painter.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <map>
#include <tuple>

#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/Qt/SymbolDrawing.h"

namespace ovellin::view {
namespace {

// Each element reads only as many points as its operation needs: one for a move or a line, two for
// a quad, three for a cubic, none for a close. The last point is the end of the segment, those
// before it are the control points.
QPainterPath qtPath(const PathData& data) {
    QPainterPath path;
    for (const PathData::Element& e : data.elements()) {
        const Point* p = e.points;
        switch (e.op) {
        case PathData::Op::move: path.moveTo(p[0].x, p[0].y); break;
        case PathData::Op::line: path.lineTo(p[0].x, p[0].y); break;
        case PathData::Op::quad: path.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
        case PathData::Op::cubic: path.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case PathData::Op::close: path.closeSubpath(); break;
        }
    }
    return path;
}

Qt::PenCapStyle qtCap(LineCap cap) {
    switch (cap) {
    case LineCap::butt: return Qt::FlatCap;
    case LineCap::round: return Qt::RoundCap;
    case LineCap::square: return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(LineJoin join) {
    switch (join) {
    case LineJoin::miter: return Qt::MiterJoin;
    case LineJoin::round: return Qt::RoundJoin;
    case LineJoin::bevel: return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

// Fonts by size, weight and device resolution (made on the UI thread only).
const QFont& cachedFont(const ResolvedFont& font, double dpi) {
    // Callers get a reference into this map, and a later call may clear it, so the font has to be
    // used or copied before the next call. The map is emptied whole once it has passed 256
    // entries, and the fonts still in use are made again.
    static std::map<std::tuple<double, int, double>, QFont> fonts;
    const auto key = std::tuple{font.pointSize, fontVariant(font), dpi};
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        if (fonts.size() > 256) fonts.clear();
        it = fonts.emplace(key, qtFont(font, dpi)).first;
    }
    return it->second;
}

// The frame and the line place each piece, and the text sits on the line's baseline. A gradient
// spans the piece's own rectangle, so it starts anew with each piece.
void paintText(QPainter& painter, const Node& n, const TextData& t, Appearance appearance, double dpi) {
    for (const TextLine& line : t.lines) {
        for (const TextPiece& piece : line.pieces) {
            if (piece.text.empty()) continue;
            painter.setFont(cachedFont(piece.font, dpi));
            const Rect pieceRect{n.frame.x + piece.x, n.frame.y + line.y, piece.width, line.height};
            painter.setPen(QPen(qtBrush(t.runs[piece.run].style, pieceRect, appearance), 1));
            const QString text = QString::fromUtf16(piece.text.data(), static_cast<qsizetype>(piece.text.size()));
            // drawText with a point never interprets markup.
            painter.drawText(QPointF(pieceRect.x, n.frame.y + line.baseline()), text);
        }
    }
}

void paintShape(QPainter& painter, const ShapeData& s, const Rect& frame, Appearance appearance) {
    if (s.resolvedPath.isEmpty()) return;
    const QPainterPath path = qtPath(s.resolvedPath);
    if (s.fill) painter.fillPath(path, qtBrush(*s.fill, frame, appearance));
    if (s.stroke && s.strokeColor) {
        QPen pen(qtBrush(*s.strokeColor, frame, appearance), s.stroke->lineWidth, Qt::SolidLine, qtCap(s.stroke->lineCap),
                 qtJoin(s.stroke->lineJoin));
        pen.setMiterLimit(s.stroke->miterLimit);
        if (!s.stroke->dash.empty() && s.stroke->lineWidth > 0) {
            QList<qreal> pattern;
            // Qt counts dashes in pen widths, the shape in points: with a width of 2, a dash of 6
            // becomes 3. The offset below is divided in the same way, and the check above keeps a
            // zero width out of both divisions.
            for (double d : s.stroke->dash) pattern.push_back(d / s.stroke->lineWidth);
            // Qt wants an even number of entries, dash and gap in turn. An odd pattern is repeated
            // once, so {3} becomes {3, 3}.
            if (pattern.size() % 2) pattern.append(pattern);
            pen.setDashPattern(pattern);
            pen.setDashOffset(s.stroke->dashPhase / s.stroke->lineWidth);
        }
        painter.strokePath(path, pen);
    }
}

void paintNode(QPainter& painter, const Node& n, Appearance appearance, double dpi, bool skipSelectable) {
    // A fully transparent node ends the walk here: its children are not visited either.
    if (n.opacity <= 0) return;
    const double oldOpacity = painter.opacity();
    // Opacities multiply down the tree: 0.5 inside 0.5 draws at 0.25. The old value is kept in a
    // local and set again at the end, as an unclipped node has no save and restore of its own.
    if (n.opacity < 1) painter.setOpacity(oldOpacity * n.opacity);
    if (n.clipped) {
        painter.save();
        // Intersecting keeps the clip of the ancestors; replacing it would let a nested node draw
        // outside them.
        painter.setClipRect(QRectF(n.frame.x, n.frame.y, n.frame.width, n.frame.height), Qt::IntersectClip);
    }

    if (const auto* t = n.as<TextData>()) {
        if (!(skipSelectable && t->selectable)) paintText(painter, n, *t, appearance, dpi);
    } else if (const auto* i = n.as<ImageData>()) {
        const QColor color = std::holds_alternative<Color>(i->style)
                                 ? qtColor(std::get<Color>(i->style), appearance)
                                 : qtBrush(i->style, n.frame, appearance).color();
        drawSymbol(painter, i->systemName, QRectF(n.frame.x, n.frame.y, n.frame.width, n.frame.height), color);
    } else if (const auto* s = n.as<ShapeData>()) {
        paintShape(painter, *s, n.frame, appearance);
    } else if (const auto* row = n.as<ListRowData>()) {
        // The order makes the layers: the selection lies under the row's content, the separator
        // over it. The separator is inset by 8 on both sides, so a row 200 wide has a line from 8
        // to 192, and the last row has none.
        const QRectF frame(n.frame.x, n.frame.y, n.frame.width, n.frame.height);
        if (row->selected) painter.fillRect(frame, qtColor(Color::accentColor().opacity(0.2), appearance));
        for (const auto& child : n.children) paintNode(painter, *child, appearance, dpi, skipSelectable);
        if (!row->last)
            painter.fillRect(QRectF(frame.left() + 8, frame.bottom() - 0.5, frame.width() - 16, 0.5),
                             qtColor(Color(SemanticColor::separator), appearance));
    } else if (n.as<ScrollData>()) {
        // A scroll node clips its children even when it is not marked as clipped.
        painter.save();
        painter.setClipRect(QRectF(n.frame.x, n.frame.y, n.frame.width, n.frame.height), Qt::IntersectClip);
        for (const auto& child : n.children) paintNode(painter, *child, appearance, dpi, skipSelectable);
        painter.restore();
    } else if (const auto* d = n.as<DecorationData>(); d && n.children.size() > 1) {
        // The first child is the content and the second its decoration. What is painted later lies
        // on top, so an overlay comes second and a background first. With fewer than two children
        // the node is painted like a plain container.
        if (d->overlay) {
            paintNode(painter, *n.children[0], appearance, dpi, skipSelectable);
            paintNode(painter, *n.children[1], appearance, dpi, skipSelectable);
        } else {
            paintNode(painter, *n.children[1], appearance, dpi, skipSelectable);
            paintNode(painter, *n.children[0], appearance, dpi, skipSelectable);
        }
    } else {
        for (const auto& child : n.children) paintNode(painter, *child, appearance, dpi, skipSelectable);
    }
    if (n.clipped) painter.restore();
    painter.setOpacity(oldOpacity);
}

}  // namespace

QColor qtColor(const Color& color, Appearance appearance) {
    const RGBA c = color.resolved(appearance);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QBrush qtBrush(const ShapeStyle& style, const Rect& bounds, Appearance appearance) {
    if (const auto* c = std::get_if<Color>(&style)) return QBrush(qtColor(*c, appearance));
    const auto& g = std::get<LinearGradient>(style);
    // Gradient points are fractions of the bounds: from 0 to 1 across bounds at x 10 with width
    // 100 runs from 10 to 110.
    QLinearGradient gradient(bounds.x + g.startPoint.x * bounds.width, bounds.y + g.startPoint.y * bounds.height,
                             bounds.x + g.endPoint.x * bounds.width, bounds.y + g.endPoint.y * bounds.height);
    for (const GradientStop& stop : g.stops) gradient.setColorAt(stop.location, qtColor(stop.color, appearance));
    return QBrush(gradient);
}

void paintTree(QPainter& painter, const Node& root, Appearance appearance, bool skipSelectableText) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Fonts are sized for the device being painted, so the text keeps the size it was measured at;
    // 96 stands in when the painter has no device.
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    paintNode(painter, root, appearance, dpi, skipSelectableText);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const Rect& frame, Appearance appearance) {
    // An infinite or NaN frame has no whole-pixel rectangle to be rounded to.
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
        !std::isfinite(frame.height))
        return;
    // The frame grown to whole pixels, so the lines' straight edges are crisp.
    const QRectF inside = QRectF(QRectF(frame.x, frame.y, frame.width, frame.height).toAlignedRect());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Each line is stroked along the middle of the band it covers.
    painter.setPen(QPen(qtColor(Color(SemanticColor::focusRingHalo), appearance), 1));
    // A 1-wide line half a pixel out covers the band from 0 to 1 outside the frame.
    painter.drawRoundedRect(inside.adjusted(-0.5, -0.5, 0.5, 0.5), 4.5, 4.5);
    painter.setPen(QPen(qtColor(Color(SemanticColor::focusRing), appearance), 2));
    painter.drawRoundedRect(inside.adjusted(-2, -2, 2, 2), 6, 6);
    painter.restore();
}

}  // namespace ovellin::view
