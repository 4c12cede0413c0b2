// The layout pass: a parent proposes a size, the child answers with the
// size it takes; then each node is placed and its frame recorded.
//
// measure() answers for a proposal (cached per node for one pass); place()
// fixes the node's frame at an origin and places its children for the same
// proposal. Stacks live in Stack.cpp, alignment guides and baselines in
// Baseline.cpp, line breaking in TextLayout.cpp.
#pragma once
#include "Platform/View/Geometry.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"

namespace ovellin::view {

struct LayoutContext {
    const TextMeasurer& measurer;
    unsigned pass;
};

Measured measure(Node& node, ProposedSize proposal, LayoutContext& context);
void place(Node& node, Point origin, ProposedSize proposal, LayoutContext& context);

// Lays out a whole tree for `proposal` with its top-leading corner at
// `origin`; returns the size the root took.
Size layout(Node& root, ProposedSize proposal, const TextMeasurer& measurer, Point origin = {});

// Stacks (Stack.cpp).
struct StackPlan {
    std::vector<ProposedSize> proposals;
    std::vector<Measured> measured;
    std::vector<Point> offsets;
    Measured result;
};
StackPlan planStack(Node& stack, ProposedSize proposal, LayoutContext& context);

// Alignment guides (Baseline.cpp): where an alignment line lies in a
// measured view, and the offset that puts a child's line on its container's.
double horizontalGuide(HorizontalAlignment alignment, double width);
double verticalGuide(VerticalAlignment alignment, const Measured& measured);
Point alignedOffset(Alignment alignment, Size container, const Measured& child, const Measured& containerMeasured);
// The baselines of a container whose child sits at `offset`.
Measured withChildBaselines(Size size, const Measured& child, Point offset);

}  // namespace ovellin::view
