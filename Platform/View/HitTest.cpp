#include "Platform/View/HitTest.h"

namespace ovellin::view {
namespace {

// Whether `n` draws at `p`, a point inside its frame.
bool drawsContentAt(const Node& n, Point p) {
    if (const auto* t = n.as<TextData>()) return !t->lines.empty();
    if (n.as<ImageData>() || n.as<ControlData>()) return true;
    if (const auto* s = n.as<ShapeData>()) {
        if (s->fill) {
            if (const auto* c = std::get_if<Color>(&*s->fill))
                if (*c == Color::clear() || c->opacityFactor() <= 0) return false;
            return true;
        }
        if (!s->stroke) return false;
        // An outline only on its line: near the frame's edges, within half
        // its width and a point.
        const double reach = s->stroke->lineWidth / 2 + 1;
        const Rect& f = n.frame;
        return p.x < f.minX() + reach || p.x >= f.maxX() - reach || p.y < f.minY() + reach || p.y >= f.maxY() - reach;
    }
    return false;
}

// Fills `chain` with the path to the innermost hit view; false when nothing is hit.
bool hitNode(const Node& n, Point p, std::vector<const Node*>& chain) {
    if (n.opacity <= 0) return false;
    // A scrolling area or a clipped view shows its content only inside its frame.
    if ((n.clipped || n.as<ScrollData>()) && !n.frame.contains(p)) return false;
    chain.push_back(&n);
    // Later children are drawn on top; an overlay above its content, a
    // background below it.
    if (const auto* d = n.as<DecorationData>(); d && n.children.size() > 1) {
        const Node& content = *n.children[0];
        const Node& decoration = *n.children[1];
        if (d->overlay) {
            if (hitNode(decoration, p, chain) || hitNode(content, p, chain)) return true;
        } else {
            if (hitNode(content, p, chain) || hitNode(decoration, p, chain)) return true;
        }
    } else {
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            if (hitNode(**it, p, chain)) return true;
    }
    if (n.frame.contains(p) && (n.contentShape || drawsContentAt(n, p))) return true;
    chain.pop_back();
    return false;
}

}  // namespace

HitResult hitTest(const Node& root, Point point) {
    HitResult r;
    hitNode(root, point, r.chain);
    for (auto it = r.chain.rbegin(); it != r.chain.rend(); ++it) {
        if (!r.interactive && (*it)->isInteractive()) r.interactive = *it;
        if (!r.tooltip && (*it)->tooltip) r.tooltip = *it;
    }
    return r;
}

}  // namespace ovellin::view
