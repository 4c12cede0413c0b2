/*
 * Turns alignments into positions. A guide is the distance from a view's leading or top edge to
 * the line an alignment names, and a child is placed so that its line falls on its container's.
 * The child's baselines are then moved by the same offset into the container's coordinates, so
 * that views further up can align to text nested deep inside.
 */
#include "Platform/View/Layout/Layout.h"

namespace ovellin::view {

double horizontalGuide(HorizontalAlignment alignment, double width) {
    switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return width / 2;
    case HorizontalAlignment::trailing: return width;
    }
    return 0;
}

// A view without text has its baselines at its bottom edge.
double verticalGuide(VerticalAlignment alignment, const Measured& m) {
    switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return m.size.height / 2;
    case VerticalAlignment::bottom: return m.size.height;
    case VerticalAlignment::firstTextBaseline: return m.firstBaseline.value_or(m.size.height);
    case VerticalAlignment::lastTextBaseline: return m.lastBaseline.value_or(m.size.height);
    }
    return 0;
}

// The offset is the container's guide less the child's: a child 40 wide centred in 100 gets 50 -
// 20 = 30. A larger child gets a negative offset, so 100 centred in 40 gives -30 and sticks out
// equally on both sides.
Point alignedOffset(Alignment alignment, Size container, const Measured& child, const Measured& containerMeasured) {
    const double x = horizontalGuide(alignment.horizontal, container.width) -
                     horizontalGuide(alignment.horizontal, child.size.width);
    double y = 0;
    switch (alignment.vertical) {
    case VerticalAlignment::top: y = 0; break;
    case VerticalAlignment::center: y = (container.height - child.size.height) / 2; break;
    case VerticalAlignment::bottom: y = container.height - child.size.height; break;
    case VerticalAlignment::firstTextBaseline:
    case VerticalAlignment::lastTextBaseline:
        // A container without any baseline puts the child at its top. Otherwise the lines are
        // matched: a container baseline at 20 and a child's at 12 give y = 8, and a child without
        // text is matched by its bottom edge.
        y = containerMeasured.firstBaseline || containerMeasured.lastBaseline
                ? verticalGuide(alignment.vertical, containerMeasured) - verticalGuide(alignment.vertical, child)
                : 0;
        break;
    }
    return {x, y};
}

Measured withChildBaselines(Size size, const Measured& child, Point offset) {
    Measured m;
    m.size = size;
    // A baseline at 12 in a child placed 4 down lies at 16 in the container. A missing one stays
    // missing, so verticalGuide later uses the bottom edge of the new size and not the child's.
    if (child.firstBaseline) m.firstBaseline = *child.firstBaseline + offset.y;
    if (child.lastBaseline) m.lastBaseline = *child.lastBaseline + offset.y;
    return m;
}

}  // namespace ovellin::view
