/*
 * Lays out a node tree by measuring it and then placing it. Proposals go down the tree, and sizes
 * and baselines come back up; placing then writes the frames and the results that drawing needs,
 * such as text lines and resolved paths. Both steps derive a child's proposal in the same way, so
 * that a child is placed at the size its parent counted on. A new pass number for every layout run
 * makes each node drop the sizes it cached in an earlier one.
 */
#include "Platform/View/Layout/Layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Layout/TextLayout.h"
#include "Platform/View/Symbols.h"

namespace ovellin::view {
namespace {

// Shared by all layout runs and atomic, so that runs on different threads draw different numbers.
std::atomic<unsigned> passCounter{0};

// Nothing stays nothing, since an ideal size has no room to take from, and infinity stays
// infinite. The rest stops at 0: 10 less 16 gives 0.
std::optional<double> shrink(std::optional<double> length, double by) {
    if (!length) return length;
    return std::max(0.0, *length - by);
}

TextLayoutResult layoutTextNode(TextData& t, ProposedSize p, LayoutContext& ctx, bool withPieces) {
    // The prepared text stays in the node from pass to pass and does not depend on the proposal,
    // so it holds only as long as the runs stay the same.
    if (!t.prepared) t.prepared = prepareText(t.runs);
    TextLayoutOptions options;
    options.maxWidth = p.width;
    options.maxHeight = p.height;
    options.lineLimit = t.lineLimit;
    options.truncationMode = t.truncationMode;
    options.minimumScaleFactor = t.minimumScaleFactor;
    return layoutText(t.runs, *t.prepared, options, ctx.measurer, withPieces);
}

// Asks for no pieces, as only the size and the baselines count here; place lays the same text out
// again with them, under the same options.
Measured measureText(TextData& t, ProposedSize p, LayoutContext& ctx) {
    const TextLayoutResult r = layoutTextNode(t, p, ctx, false);
    Measured m;
    m.size = r.size;
    m.firstBaseline = r.firstBaseline;
    m.lastBaseline = r.lastBaseline;
    return m;
}

// A symbol sits on the baseline like a capital letter: its middle at
// about the middle of the capitals of the font it is drawn with.
Measured measureImage(const ImageData& image) {
    const double side = image.pointSize * image.scaleFactor;
    Measured m;
    m.size = Size{side * symbolAspectRatio(image.systemName), side};
    // The middle lies at side / 2 and the baseline 0.36 of the point size below it. The scale
    // factor is left out of the second term, so a symbol drawn larger stays centred on the same
    // capitals. For 20 points at scale 1 this gives 10 + 7.2 = 17.2.
    m.firstBaseline = side / 2 + 0.36 * image.pointSize;
    m.lastBaseline = m.firstBaseline;
    return m;
}

// A spacer takes what it is offered but no less than its minimum: with a minimum of 8, an offer of
// 50 gives 50, and an offer of 3 or none gives 8. Across its axis it is 0, so it does not thicken
// its stack; without an axis it stretches both ways.
Measured measureSpacer(const SpacerData& s, ProposedSize p) {
    Measured m;
    if (s.axis == Axis::horizontal) {
        m.size = Size{std::max(s.minLength, p.width.value_or(s.minLength)), 0};
    } else if (s.axis == Axis::vertical) {
        m.size = Size{0, std::max(s.minLength, p.height.value_or(s.minLength))};
    } else {
        m.size = Size{std::max(s.minLength, p.width.value_or(s.minLength)),
                      std::max(s.minLength, p.height.value_or(s.minLength))};
    }
    return m;
}

// A control keeps its own size, whatever it is offered, except that a
// text field or a slider takes the width offered. Its text sits on the
// baseline of its font, centred in its height.
Measured measureControl(const ControlData& c, ProposedSize p, LayoutContext& ctx) {
    Measured m;
    m.size = ctx.measurer.controlSize(c);
    std::optional<ResolvedFont> font;
    switch (c.kind) {
    case ControlKind::textField:
    case ControlKind::secureField:
        if (p.width) m.size.width = std::max(0.0, *p.width);
        if (const auto* field = c.as<TextFieldControl>()) font = field->font;
        break;
    case ControlKind::slider:
        // Its middle on the middle of a line of text beside it.
        if (p.width) m.size.width = std::max(0.0, *p.width);
        font = TextMeasurer::controlFont(c.size);
        break;
    case ControlKind::toggle:
    case ControlKind::menuPicker:
    case ControlKind::segmentedPicker:
    case ControlKind::stepper: font = TextMeasurer::controlFont(c.size); break;
    case ControlKind::radioGroup: {
        // On the line of the first option, and of the last: rows 6 apart share the height.
        const FontMetrics fm = ctx.measurer.metrics(TextMeasurer::controlFont(c.size));
        const auto* picker = c.as<PickerControl>();
        // A picker without titles counts as one row, which keeps the division below from dividing
        // by zero.
        const double rows = picker && !picker->titles.empty() ? static_cast<double>(picker->titles.size()) : 1;
        // Three options in a height of 72 give rows of (72 - 12) / 3 = 20. With a line height of
        // 16 and an ascent of 12, the first baseline is 2 + 12 = 14 and the last 72 - 20 + 14 =
        // 66.
        const double row = std::max(0.0, (m.size.height - (rows - 1) * 6) / rows);
        m.firstBaseline = (row - fm.lineHeight()) / 2 + fm.ascent;
        m.lastBaseline = m.size.height - row + *m.firstBaseline;
        return m;
    }
    // Other kinds get no baselines, so they are aligned by their bottom edge.
    default: break;
    }
    if (font) {
        const FontMetrics fm = ctx.measurer.metrics(*font);
        m.firstBaseline = (m.size.height - fm.lineHeight()) / 2 + fm.ascent;
        m.lastBaseline = m.firstBaseline;
    }
    return m;
}

// The maximum is applied last and so wins over a larger minimum. With no offer and no ideal length
// the result stays empty and the limits are not applied; flexResult applies them to the size that
// comes back.
std::optional<double> flexProposal(std::optional<double> p, std::optional<double> minimum,
                                   std::optional<double> ideal, std::optional<double> maximum) {
    std::optional<double> c = p ? p : ideal;
    if (!c) return c;
    if (minimum) c = std::max(*minimum, *c);
    if (maximum) c = std::min(*maximum, *c);
    return c;
}

// A minimum lets the frame follow the offer below its child's size, and a maximum lets it grow to
// the offer. A child of 80 offered 400 becomes 400 with an infinite maximum, but stays 80 with
// only a minimum of 50. A child of 200 offered 150 becomes 150 with a minimum of 100. Without
// limits the child decides, unless nothing is offered and there is an ideal length.
double flexResult(double child, std::optional<double> p, std::optional<double> minimum, std::optional<double> ideal,
                  std::optional<double> maximum) {
    if (!minimum && !maximum) return !p && ideal ? *ideal : child;
    const double proposed = p ? *p : (ideal ? *ideal : child);
    double r = child;
    if (minimum) r = std::max(*minimum, std::min(r, proposed));
    if (maximum) r = std::min(*maximum, std::max(r, proposed));
    return r;
}

// A list row's inset around its view.
constexpr EdgeInsets kListRowInsets{4, 8, 4, 8};

// Used by both computeMeasure and place, which must agree on it; a different proposal in one of
// them would give the child a frame its parent did not reckon with. Nodes not named here pass
// their own proposal on.
ProposedSize childProposal(Node& n, ProposedSize p) {
    if (n.as<ListRowData>()) {
        const EdgeInsets& e = kListRowInsets;
        return {shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
    }
    if (const auto* pad = n.as<PaddingData>()) {
        const EdgeInsets& e = pad->insets;
        return {shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
    }
    if (const auto* f = n.as<FrameData>()) {
        return {f->frame.width ? f->frame.width : p.width, f->frame.height ? f->frame.height : p.height};
    }
    if (const auto* f = n.as<FlexFrameData>()) {
        const FrameLimits& l = f->frame;
        return {flexProposal(p.width, l.minWidth, l.idealWidth, l.maxWidth),
                flexProposal(p.height, l.minHeight, l.idealHeight, l.maxHeight)};
    }
    if (const auto* f = n.as<FixedSizeData>()) {
        // Dropping the offer on a fixed axis makes the child take its ideal length, even where
        // that is more than the space there is.
        return {f->horizontal ? std::nullopt : p.width, f->vertical ? std::nullopt : p.height};
    }
    return p;
}

// Nodes that size themselves come first. The others wrap their first child: they adapt the
// proposal, measure the child and derive their own size and baselines from the result.
Measured computeMeasure(Node& n, ProposedSize p, LayoutContext& ctx) {
    if (auto* t = n.as<TextData>()) return measureText(*t, p, ctx);
    if (const auto* i = n.as<ImageData>()) return measureImage(*i);
    if (const auto* s = n.as<SpacerData>()) return measureSpacer(*s, p);
    // These fill the offer, with 10 on an axis where nothing is offered. A geometry reader's
    // children are built only when it is placed, so they cannot affect its size.
    if (n.as<ShapeData>() || n.as<GeometryReaderData>()) return Measured{p.replacingUnspecified({10, 10}), {}, {}};
    if (const auto* c = n.as<ControlData>()) return measureControl(*c, p, ctx);
    if (n.as<StackData>()) return planStack(n, p, ctx).result;
    if (n.as<ScrollData>()) {
        // All the space offered; the content's size where nothing is offered.
        const Size content = n.children.empty() ? Size{} : measure(*n.children.front(), {p.width, std::nullopt}, ctx).size;
        // Content of 180 by 900 offered a width of 200 and no height gives 200 by 900. No
        // baselines are reported, so text that scrolls does not shift the views beside it.
        return Measured{{p.width.value_or(content.width), p.height.value_or(content.height)}, {}, {}};
    }
    if (n.children.empty()) return Measured{};

    Node& child = *n.children.front();
    const ProposedSize cp = childProposal(n, p);
    const Measured c = measure(child, cp, ctx);

    if (n.as<ListRowData>()) {
        // As wide as the list, whatever its view takes.
        const EdgeInsets& e = kListRowInsets;
        // An infinite or missing width cannot be filled, so the row then wraps its view: 100 wide
        // becomes 116.
        const double width = p.width && std::isfinite(*p.width) ? *p.width : c.size.width + e.leading + e.trailing;
        return withChildBaselines({width, c.size.height + e.top + e.bottom}, c, {e.leading, e.top});
    }
    if (const auto* pad = n.as<PaddingData>()) {
        const EdgeInsets& e = pad->insets;
        return withChildBaselines({c.size.width + e.leading + e.trailing, c.size.height + e.top + e.bottom}, c,
                                  {e.leading, e.top});
    }
    if (const auto* f = n.as<FrameData>()) {
        const Size size{f->frame.width.value_or(c.size.width), f->frame.height.value_or(c.size.height)};
        // The child stands for the container's baselines as well, so with a baseline alignment the
        // two guides cancel out and the child sits at the top. place makes the same call, which
        // keeps the reported baselines where the text really is.
        return withChildBaselines(size, c, alignedOffset(f->frame.alignment, size, c, c));
    }
    if (const auto* f = n.as<FlexFrameData>()) {
        const FrameLimits& l = f->frame;
        const Size size{flexResult(c.size.width, p.width, l.minWidth, l.idealWidth, l.maxWidth),
                        flexResult(c.size.height, p.height, l.minHeight, l.idealHeight, l.maxHeight)};
        return withChildBaselines(size, c, alignedOffset(l.alignment, size, c, c));
    }
    // Fixed size, decorations (the content decides) and components.
    return c;
}

}  // namespace

// Answers from the node's cache when the same proposal was measured in this pass. Parents ask for
// the same child repeatedly, and without the cache the work would multiply with each level of
// nesting. What a node's size depends on must therefore not change during a pass, or an outdated
// size is returned.
Measured measure(Node& n, ProposedSize p, LayoutContext& ctx) {
    if (n.cachePass != ctx.pass) {
        n.cache.clear();
        n.cachePass = ctx.pass;
    }
    for (const auto& [proposal, measured] : n.cache)
        if (proposal == p) return measured;
    Measured m = computeMeasure(n, p, ctx);
    n.cache.emplace_back(p, m);
    return m;
}

// Takes the proposal the parent measured this node with, and an origin in the root's coordinates;
// all frames are therefore in one coordinate system, and a point can be tested against them
// directly.
void place(Node& n, Point origin, ProposedSize p, LayoutContext& ctx) {
    const Measured m = measure(n, p, ctx);
    n.frame = Rect(origin, m.size);

    if (auto* t = n.as<TextData>()) {
        TextLayoutResult r = layoutTextNode(*t, p, ctx, true);
        t->lines = std::move(r.lines);
        t->scale = r.scale;
        t->truncated = r.truncated;
        return;
    }
    if (auto* s = n.as<ShapeData>()) {
        // Built from the final frame, so the path is already in the root's coordinates and has to
        // be made again whenever the frame moves.
        s->resolvedPath = s->path ? s->path(n.frame) : PathData{};
        return;
    }
    if (auto* g = n.as<GeometryReaderData>()) {
        // The children are replaced on every placement, so pointers to earlier ones do not outlast
        // it. All of them start at the reader's origin and are offered its full size, so several
        // lie on top of each other.
        n.children = g->build ? g->build(m.size) : NodeList{};
        for (auto& child : n.children) place(*child, origin, ProposedSize::of(m.size), ctx);
        return;
    }
    if (auto* s = n.as<ScrollData>()) {
        if (n.children.empty()) return;
        Node& content = *n.children.front();
        // The same open height as in computeMeasure, so that the content can be taller than the
        // area that shows it.
        const ProposedSize cp{p.width, std::nullopt};
        const Size size = measure(content, cp, ctx).size;
        // Stored before the offset is limited, because maximumOffset is passed only the visible
        // height. The limit then pulls back an offset that has become too large, as when the
        // content gets shorter.
        s->contentHeight = size.height;
        *s->offset = std::clamp(*s->offset, 0.0, s->maximumOffset(m.size.height));
        // Narrower content stands in the middle.
        const double x = std::max(0.0, (m.size.width - size.width) / 2);
        // Scrolling is part of the frames: an offset of 120 puts the content's top 120 above the
        // area's own.
        place(content, {origin.x + x, origin.y - *s->offset}, cp, ctx);
        return;
    }
    if (n.as<StackData>()) {
        // The plan is made again from the same proposal; its offsets are relative to the stack's
        // origin, and each child has to be placed with the proposal the plan chose for it.
        const StackPlan plan = planStack(n, p, ctx);
        for (std::size_t i = 0; i < n.children.size(); ++i)
            place(*n.children[i], {origin.x + plan.offsets[i].x, origin.y + plan.offsets[i].y}, plan.proposals[i], ctx);
        return;
    }
    if (n.children.empty()) return;

    Node& child = *n.children.front();
    const ProposedSize cp = childProposal(n, p);
    const Measured c = measure(child, cp, ctx);
    // Stays zero for fixed sizes, decorations and components, whose first child shares their
    // origin.
    Point offset{};
    if (n.as<ListRowData>()) {
        offset = {kListRowInsets.leading, kListRowInsets.top};
    } else if (const auto* pad = n.as<PaddingData>()) {
        offset = {pad->insets.leading, pad->insets.top};
    } else if (const auto* f = n.as<FrameData>()) {
        offset = alignedOffset(f->frame.alignment, m.size, c, c);
    } else if (const auto* flex = n.as<FlexFrameData>()) {
        offset = alignedOffset(flex->frame.alignment, m.size, c, c);
    }
    place(child, {origin.x + offset.x, origin.y + offset.y}, cp, ctx);

    if (const auto* d = n.as<DecorationData>(); d && n.children.size() > 1) {
        Node& decoration = *n.children[1];
        // The decoration is offered the size of the finished content and cannot change it. A
        // larger one sticks out over the frame, placed by the alignment.
        const ProposedSize dp = ProposedSize::of(m.size);
        const Measured dm = measure(decoration, dp, ctx);
        const Point o = alignedOffset(d->alignment, m.size, dm, m);
        place(decoration, {origin.x + o.x, origin.y + o.y}, dp, ctx);
    }
}

// The root is offered the proposal but may take another size, so the caller gets the size it
// really took. The tree is changed in place, and a second run replaces the frames of the first.
Size layout(Node& root, ProposedSize proposal, const TextMeasurer& measurer, Point origin) {
    LayoutContext ctx{measurer, ++passCounter};
    place(root, origin, proposal, ctx);
    return root.frame.size();
}

}  // namespace ovellin::view
