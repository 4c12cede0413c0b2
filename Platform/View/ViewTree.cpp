/*
 * Turns a declarative view into a laid-out node tree and runs user input against it. A new root, a
 * new environment, a state change or a write through a bound control only marks the tree dirty,
 * and the next layout() resolves the view again. Until then the queries and actions work on the
 * nodes and frames of the last layout, and with no root they find nothing. An activated action may
 * rebuild the tree, so what it needs is copied out of its node before it runs. Scrolling and row
 * drags use the same frames, and a scroll repeats the layout with the last proposal without
 * resolving.
 */
#include "Platform/View/ViewTree.h"

#include "Platform/View/Layout/Layout.h"
#include "Platform/View/Node/Resolve.h"

namespace ovellin::view {

ViewTree::ViewTree(View root, std::shared_ptr<const TextMeasurer> measurer, EnvironmentValues environment)
    : view_(std::move(root)), measurer_(std::move(measurer)), environment_(std::move(environment)) {
    // The callback holds `this`, so it stays tied to this object's address.
    state_.setOnChange([this] {
        // Marked before the host is told, so a host that calls layout() from the callback already
        // gets a rebuilt tree.
        dirty_ = true;
        if (onInvalidate_) onInvalidate_();
    });
}

// Does not call the invalidate callback: the caller has to ask for the next layout itself, and the
// old nodes stay in use until then.
void ViewTree::setRoot(View root) {
    view_ = std::move(root);
    dirty_ = true;
}

void ViewTree::setEnvironment(EnvironmentValues environment) {
    environment_ = std::move(environment);
    dirty_ = true;
}

// The returned node belongs to the tree and lasts until a later call rebuilds it; it is null when
// the view resolves to nothing. A clean tree keeps its nodes and only gets new frames.
Node* ViewTree::layout(ProposedSize proposal) {
    // Kept so that scrolling can repeat the layout without the host.
    lastProposal_ = proposal;
    if (dirty_) {
        // The render stays open until after the layout below, because a GeometryReader can build
        // its content only once its size is known.
        state_.beginRender();
        ResolveScope scope{std::make_shared<const EnvironmentValues>(environment_), "r", &state_, std::nullopt};
        NodeList nodes = resolve(view_, scope);
        if (nodes.empty()) {
            root_.reset();
        } else if (nodes.size() == 1) {
            root_ = std::move(nodes.front());
        } else {
            // Several views at the root stand in a column.
            root_ = std::make_unique<Node>(StackData{StackKind::vertical, Alignment::center(), 8});
            // The same identity as the scope the root views were resolved in.
            root_->identity.assign(1, 'r');
            root_->children = std::move(nodes);
        }
        // Cleared before the layout, so a state change made during it sets the flag again and the
        // next call rebuilds instead of losing it.
        dirty_ = false;
        if (root_) view::layout(*root_, proposal, *measurer_);
        state_.endRender();
    } else if (root_) {
        view::layout(*root_, proposal, *measurer_);
    }
    return root_.get();
}

HitResult ViewTree::hitTest(Point point) const {
    if (!root_) return HitResult{};
    return view::hitTest(*root_, point);
}

bool ViewTree::click(Point point) {
    const HitResult hit = hitTest(point);
    return hit.interactive && activate(*hit.interactive);
}

std::vector<AccessibilityElement> ViewTree::accessibilityElements() const {
    if (!root_) return {};
    return view::accessibilityElements(*root_);
}

bool ViewTree::activate(std::string_view identity) {
    if (!root_) return false;
    // The outermost reacting view of that identity, where a link or button sits.
    const Node* n = root_->find([&](const Node& m) { return m.identity == identity && m.isInteractive(); });
    return n && activate(*n);
}

// The first case that fits wins: row selection, toggle, action, menu, link. A list row without a
// selection falls through to the later cases. True means the node took the activation.
bool ViewTree::activate(const Node& n) {
    if (n.disabled) return false;
    if (const auto* row = n.as<ListRowData>(); row && row->selection) {
        const auto selection = *row->selection;  // the write may rebuild the tree
        selection.set(row->rowId);
        boundValueWritten();
        return true;
    }
    if (const ControlData* toggle = n.toggle()) {
        const Binding<bool> isOn = toggle->isOn;  // the write may rebuild the tree
        // Flips the value the binding holds now, which may differ from the one last drawn.
        isOn.set(!isOn.get());
        boundValueWritten();
        return true;
    }
    if (n.action) {
        auto action = n.action;  // may rebuild the tree
        action();
        return true;
    }
    if (n.menu) {
        // Counts as handled even when no presenter is set.
        if (presentMenu_) presentMenu_(n);
        return true;
    }
    if (n.link) {
        const URL url = *n.link;
        // The opener found on the node goes before the tree's default.
        OpenURLAction open = n.openURL ? n.openURL : defaultOpenURL_;
        if (open) open(url);
        return true;
    }
    return false;
}

// A binding may write to storage that the state store does not watch, so the rebuild is requested
// here as well.
void ViewTree::boundValueWritten() {
    // The views that read the value show it.
    dirty_ = true;
    if (onInvalidate_) onInvalidate_();
}

bool ViewTree::performShortcut(const KeyboardShortcut& shortcut) {
    if (!root_) return false;
    // Disabled nodes are passed over during the search, so an enabled one further on with the same
    // shortcut still answers.
    const Node* n = root_->find([&](const Node& m) { return m.shortcut == shortcut && !m.disabled && m.isInteractive(); });
    return n && activate(*n);
}

// The result points into the node and must not be kept across a rebuild.
const std::vector<MenuItem>* ViewTree::menuItems(std::string_view identity) const {
    if (!root_) return nullptr;
    const Node* n = root_->find([&](const Node& m) { return m.identity == identity && m.menu; });
    return n ? &*n->menu : nullptr;
}

bool ViewTree::performMenuItem(std::string_view identity, std::string_view title) {
    if (!root_) return false;
    const Node* n = root_->find([&](const Node& m) { return m.identity == identity && m.menu; });
    if (!n || n->disabled) return false;
    for (const MenuItem& item : *n->menu) {
        if (item.divider || item.title != title) continue;
        // The first item with the title decides: if it is disabled, a second one of the same title
        // is not tried.
        if (item.disabled || !item.action) return false;
        const auto action = item.action;  // may rebuild the tree
        action();
        return true;
    }
    return false;
}

std::optional<std::vector<MenuItem>> ViewTree::contextMenuAt(Point point) const {
    const HitResult hit = hitTest(point);
    // Walked from the end of the chain, so the last node hit that has a menu wins. The caller gets
    // a copy, which outlives a rebuild.
    for (auto it = hit.chain.rbegin(); it != hit.chain.rend(); ++it)
        if ((*it)->contextMenu) return (*it)->contextMenu;
    return std::nullopt;
}

std::optional<std::string> ViewTree::tooltipAt(Point point) const {
    const HitResult hit = hitTest(point);
    if (!hit.tooltip) return std::nullopt;
    return hit.tooltip->tooltip;
}

namespace {

// The scrolling area `identity`.
Node* findScrollView(Node& root, std::string_view identity) {
    Node* found = nullptr;
    std::function<void(Node&)> walk = [&](Node& n) {
        if (found) return;
        // The type is checked too, since nodes of other kinds may carry the same identity.
        if (n.identity == identity && n.as<ScrollData>()) {
            found = &n;
            return;
        }
        for (auto& child : n.children) walk(*child);
    };
    walk(root);
    return found;
}

// The nodes from the root down to the node `identity` (empty when there is none).
bool pathTo(Node& n, std::string_view identity, std::vector<Node*>& path) {
    path.push_back(&n);
    if (n.identity == identity) return true;
    for (auto& child : n.children)
        if (pathTo(*child, identity, path)) return true;
    // Nothing below matched, so the node leaves the path and only real ancestors remain in it.
    path.pop_back();
    return false;
}

}  // namespace

// Later finds replace earlier ones, so an area nested in another wins over its container. An area
// that does not contain the point is skipped with everything in it.
const Node* ViewTree::scrollViewAt(Point point) const {
    const Node* found = nullptr;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.as<ScrollData>()) {
            if (!n.frame.contains(point)) return;
            found = &n;
        }
        for (const auto& child : n.children) walk(*child);
    };
    if (root_) walk(*root_);
    return found;
}

std::optional<double> ViewTree::scrollOffset(std::string_view identity) const {
    const Node* n = root_ ? findScrollView(*root_, identity) : nullptr;
    if (!n) return std::nullopt;
    return *n->as<ScrollData>()->offset;
}

bool ViewTree::scrollTo(std::string_view identity, double offset) {
    Node* n = root_ ? findScrollView(*root_, identity) : nullptr;
    if (!n) return false;
    auto* s = n->as<ScrollData>();
    const double target = std::clamp(offset, 0.0, s->maximumOffset(n->frame.height));
    // At an end of the range a further scroll changes nothing, and the caller learns that from
    // false.
    if (target == *s->offset) return false;
    *s->offset = target;
    view::layout(*root_, lastProposal_, *measurer_);
    return true;
}

// False means either that no node has the identity or that no area had to move.
bool ViewTree::scrollToReveal(std::string_view identity) {
    std::vector<Node*> path;
    if (!root_ || !pathTo(*root_, identity, path)) return false;
    const Rect target = path.back()->frame;
    bool moved = false;
    // The innermost area first; an outer one then shows the inner one.
    Rect shown = target;
    for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
        Node& n = **it;
        auto* s = n.as<ScrollData>();
        if (!s) continue;
        // Its bottom into the frame, then its top (which wins for a view taller than the frame).
        double offset = *s->offset;
        // For a frame from 0 to 100 at offset 0, a target at 150 to 180 adds 80 and ends at the
        // bottom edge. A target at 150 to 300 adds 200, which puts its top at -50, so the next
        // step takes 50 back and the top lands on 0.
        if (shown.maxY() > n.frame.maxY()) offset += shown.maxY() - n.frame.maxY();
        const double top = shown.minY() - (offset - *s->offset);
        if (top < n.frame.minY()) offset -= n.frame.minY() - top;
        offset = std::clamp(offset, 0.0, s->maximumOffset(n.frame.height));
        if (offset != *s->offset) {
            const double moveUp = offset - *s->offset;
            *s->offset = offset;
            shown = shown.offsetBy(0, -moveUp);
            moved = true;
        }
        shown = n.frame;
    }
    // One layout after the loop serves all moved areas; until then the frames are still those from
    // before the move.
    if (moved) view::layout(*root_, lastProposal_, *measurer_);
    return moved;
}

namespace {

// The rows of the list `list`, in order.
std::vector<const Node*> rowsOf(const Node& root, std::string_view list) {
    return root.findAll([&](const Node& n) {
        const auto* row = n.as<ListRowData>();
        return row && row->list == list;
    });
}

// The first and one past the last row that came from the same views as `row`.
std::pair<std::size_t, std::size_t> moveGroup(const std::vector<const Node*>& rows, const ListRowData& row) {
    std::size_t first = rows.size(), end = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* r = rows[i]->as<ListRowData>();
        // Actions are compared by pointer, so rows group together only when they share one action
        // object. `row` itself must have a move. With a fixed row 0 and movable rows 1 to 3 the
        // result is {1, 4}.
        if (r->move && r->move->action == row.move->action) {
            first = std::min(first, i);
            end = i + 1;
        }
    }
    return {first, end};
}

}  // namespace

std::optional<ViewTree::RowDrag> ViewTree::movableRowAt(Point point) const {
    const HitResult hit = hitTest(point);
    for (auto it = hit.chain.rbegin(); it != hit.chain.rend(); ++it) {
        const auto* row = (*it)->as<ListRowData>();
        if (!row) continue;
        // The first row met decides: one that cannot move ends the search, even if it lies inside
        // a movable row of an outer list.
        if (!row->move || (*it)->disabled) return std::nullopt;
        return RowDrag{row->list, row->index};
    }
    return std::nullopt;
}

std::vector<Rect> ViewTree::listRowFrames(std::string_view list) const {
    std::vector<Rect> frames;
    if (root_)
        for (const Node* n : rowsOf(*root_, list)) frames.push_back(n->frame);
    return frames;
}

std::optional<std::size_t> ViewTree::dropOffset(const RowDrag& drag, Point point) const {
    if (!root_) return std::nullopt;
    const auto rows = rowsOf(*root_, drag.list);
    // The tree may have been rebuilt since the drag began, so the remembered index is checked
    // again.
    if (drag.row >= rows.size()) return std::nullopt;
    const auto* dragged = rows[drag.row]->as<ListRowData>();
    if (!dragged->move) return std::nullopt;
    // Before the first row whose middle lies below the point.
    std::size_t offset = 0;
    while (offset < rows.size() && rows[offset]->frame.midY() < point.y) ++offset;
    const auto [first, end] = moveGroup(rows, *dragged);
    // The offset counts all rows of the list but stays within the dragged row's group: with a
    // group {1, 4}, a point above row 0 gives 1.
    return std::clamp(offset, first, end);
}

bool ViewTree::dropRow(const RowDrag& drag, std::size_t offset) {
    if (!root_) return false;
    const auto rows = rowsOf(*root_, drag.list);
    if (drag.row >= rows.size()) return false;
    const auto* dragged = rows[drag.row]->as<ListRowData>();
    if (!dragged->move || rows[drag.row]->disabled) return false;
    const auto [first, end] = moveGroup(rows, *dragged);
    // The action counts within its own views, not the whole list: for a group {1, 4}, offset 3
    // becomes destination 2.
    const std::size_t destination = std::clamp(offset, first, end) - first;
    const std::size_t source = dragged->move->index;
    // The destination is counted before the row is taken out, so both the gap before the row and
    // the one after it leave it in place.
    if (destination == source || destination == source + 1) return false;
    const auto action = dragged->move->action;  // the move may rebuild the tree
    (*action)({source}, destination);
    return true;
}

bool ViewTree::moveRow(std::string_view list, std::size_t row, int by) {
    // Row 0 has nothing above it, and `row - 1` would wrap around to a huge offset.
    if (by < 0 && row == 0) return false;
    // A row lands before the offset it is dropped at: one up is before the
    // row above, one down is before the row after the one below.
    const std::size_t offset = by < 0 ? row - 1 : row + 2;
    // An offset past the end is clamped there: moving the last of three rows down gives 4, clamped
    // to 3, which is just after the row and so returns false.
    return dropRow(RowDrag{std::string(list), row}, offset);
}

// Compares the identities in the tree with those of the previous call and runs the actions of the
// new ones, so it belongs after a layout.
void ViewTree::appear() {
    if (!root_) {
        // Forgetting them lets the same views appear afresh when the tree fills again.
        appeared_.clear();
        return;
    }
    std::set<std::string> present;
    std::vector<std::function<void()>> actions;
    root_->visit([&](const Node& n) {
        if (!n.onAppear) return;
        present.insert(n.identity);
        if (!appeared_.count(n.identity)) actions.push_back(n.onAppear);
    });
    // Stored before the actions run, so a nested call does not run the same ones twice.
    appeared_ = std::move(present);
    // The actions may change state and rebuild the tree.
    for (const auto& action : actions) action();
}

// Reads each binding at the time of the call, so a popover closed since the last layout is already
// left out.
std::vector<const Node*> ViewTree::presentedPopovers() const {
    if (!root_) return {};
    return root_->findAll([](const Node& n) { return n.popover && n.popover->isPresented.get(); });
}

}  // namespace ovellin::view
