// Stacks share their length among their children the way the platform's
// stacks do: every child is asked for its smallest and largest length to
// learn how flexible it is; then, highest layout priority first, the least
// flexible child of a group is offered an equal share of what is left
// (after keeping back the minimum lengths of the children still to come),
// and what it takes is gone for the rest. Spacers yield to the other
// children of their priority: they get what those leave over.
#include <algorithm>
#include <numeric>

#include "Platform/View/Layout/Layout.h"

namespace ovellin::view {
namespace {

// Children side by side or over each other: the container's first baseline
// is the highest of theirs, its last the lowest. `y` is the child's offset.
void addSideBySideBaselines(Measured& container, const Measured& child, double y) {
    if (child.firstBaseline)
        container.firstBaseline = std::min(container.firstBaseline.value_or(infinity), y + *child.firstBaseline);
    if (child.lastBaseline)
        container.lastBaseline = std::max(container.lastBaseline.value_or(-infinity), y + *child.lastBaseline);
}

StackPlan planDepthStack(Node& n, const StackData& s, ProposedSize p, LayoutContext& ctx) {
    StackPlan plan;
    const std::size_t count = n.children.size();
    plan.proposals.assign(count, p);
    double maxH = 0, maxV = 0;
    for (std::size_t i = 0; i < count; ++i) {
        plan.measured.push_back(measure(*n.children[i], p, ctx));
        maxH = std::max(maxH, horizontalGuide(s.alignment.horizontal, plan.measured[i].size.width));
        maxV = std::max(maxV, verticalGuide(s.alignment.vertical, plan.measured[i]));
    }
    Size size;
    for (std::size_t i = 0; i < count; ++i) {
        const Measured& m = plan.measured[i];
        Point o{maxH - horizontalGuide(s.alignment.horizontal, m.size.width), maxV - verticalGuide(s.alignment.vertical, m)};
        plan.offsets.push_back(o);
        size.width = std::max(size.width, o.x + m.size.width);
        size.height = std::max(size.height, o.y + m.size.height);
    }
    plan.result.size = size;
    for (std::size_t i = 0; i < count; ++i) addSideBySideBaselines(plan.result, plan.measured[i], plan.offsets[i].y);
    return plan;
}

}  // namespace

StackPlan planStack(Node& n, ProposedSize p, LayoutContext& ctx) {
    const StackData& s = *n.as<StackData>();
    const std::size_t count = n.children.size();
    if (count == 0) return StackPlan{};
    if (s.kind == StackKind::depth) return planDepthStack(n, s, p, ctx);

    const bool horizontal = s.kind == StackKind::horizontal;
    const std::optional<double> pMajor = horizontal ? p.width : p.height;
    const std::optional<double> pMinor = horizontal ? p.height : p.width;
    auto proposal = [&](std::optional<double> major) {
        return horizontal ? ProposedSize{major, pMinor} : ProposedSize{pMinor, major};
    };
    auto majorOf = [&](Size size) { return horizontal ? size.width : size.height; };

    StackPlan plan;
    plan.proposals.resize(count);
    plan.measured.resize(count);
    const double spacingTotal = s.spacing * static_cast<double>(count - 1);

    if (!pMajor) {
        for (std::size_t i = 0; i < count; ++i) {
            plan.proposals[i] = proposal(std::nullopt);
            plan.measured[i] = measure(*n.children[i], plan.proposals[i], ctx);
        }
    } else {
        const double available = *pMajor - spacingTotal;
        std::vector<double> minimum(count), flexibility(count);
        for (std::size_t i = 0; i < count; ++i) {
            minimum[i] = majorOf(measure(*n.children[i], proposal(0.0), ctx).size);
            const double maximum = majorOf(measure(*n.children[i], proposal(infinity), ctx).size);
            flexibility[i] = maximum - minimum[i];
        }
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        // A group: one layout priority, and spacers or not.
        auto group = [&](std::size_t i) {
            return std::pair{n.children[i]->layoutPriority, n.children[i]->as<SpacerData>() == nullptr};
        };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (group(a) != group(b)) return group(a) > group(b);
            return flexibility[a] < flexibility[b];
        });

        double used = 0;
        std::size_t g = 0;
        while (g < count) {
            const auto current = group(order[g]);
            std::size_t groupEnd = g;
            while (groupEnd < count && group(order[groupEnd]) == current) ++groupEnd;
            double reservedLower = 0;
            for (std::size_t k = groupEnd; k < count; ++k) reservedLower += minimum[order[k]];
            double remaining = available - used - reservedLower;
            std::size_t left = groupEnd - g;
            for (std::size_t k = g; k < groupEnd; ++k, --left) {
                const std::size_t i = order[k];
                const double offer = std::max(0.0, remaining) / static_cast<double>(left);
                plan.proposals[i] = proposal(offer);
                plan.measured[i] = measure(*n.children[i], plan.proposals[i], ctx);
                const double taken = majorOf(plan.measured[i].size);
                remaining -= taken;
                used += taken;
            }
            g = groupEnd;
        }
    }

    // Along the axis: one after another. Across: on the alignment line.
    double position = 0;
    double maxGuide = 0;
    std::vector<double> guides(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Measured& m = plan.measured[i];
        guides[i] = horizontal ? verticalGuide(s.alignment.vertical, m) : horizontalGuide(s.alignment.horizontal, m.size.width);
        maxGuide = std::max(maxGuide, guides[i]);
    }
    double cross = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Measured& m = plan.measured[i];
        const double c = maxGuide - guides[i];
        plan.offsets.push_back(horizontal ? Point{position, c} : Point{c, position});
        position += majorOf(m.size) + (i + 1 < count ? s.spacing : 0);
        cross = std::max(cross, c + (horizontal ? m.size.height : m.size.width));
    }
    plan.result.size = horizontal ? Size{position, cross} : Size{cross, position};

    for (std::size_t i = 0; i < count; ++i) {
        const Measured& m = plan.measured[i];
        const double y = plan.offsets[i].y;
        if (horizontal) {
            addSideBySideBaselines(plan.result, m, y);
        } else {
            if (m.firstBaseline && !plan.result.firstBaseline) plan.result.firstBaseline = y + *m.firstBaseline;
            if (m.lastBaseline) plan.result.lastBaseline = y + *m.lastBaseline;
        }
    }
    return plan;
}

}  // namespace ovellin::view
