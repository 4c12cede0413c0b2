// One live view tree, independent of any window: the root view, its
// environment and state, the resolved and arranged nodes, and what a click
// or hover at a point does. The Qt host (Qt/ViewHost.h) draws it on screen;
// tests drive it directly.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Environment.h"
#include "Platform/View/HitTest.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/State.h"
#include "Platform/View/View.h"

namespace ovellin::view {

class ViewTree {
public:
    ViewTree(View root, std::shared_ptr<const TextMeasurer> measurer, EnvironmentValues environment = {});
    ViewTree(const ViewTree&) = delete;
    ViewTree& operator=(const ViewTree&) = delete;

    void setRoot(View root);
    // Builds the nodes again from the same root: what its views read changed.
    void setNeedsRebuild() { dirty_ = true; }
    void setEnvironment(EnvironmentValues environment);
    const EnvironmentValues& environment() const { return environment_; }
    // Where links go when the tree's environment has no open-URL action.
    void setDefaultOpenURL(OpenURLAction open) { defaultOpenURL_ = std::move(open); }
    // Shows the menu of a menu's label when it is clicked or pressed (a host
    // opens a native menu); without one a click on a menu does nothing more.
    void setMenuPresenter(std::function<void(const Node&)> present) { presentMenu_ = std::move(present); }
    // Called when state changed and the tree must be drawn again.
    void setOnInvalidate(std::function<void()> onInvalidate) { onInvalidate_ = std::move(onInvalidate); }

    // Rebuilds the nodes when the view, environment or state changed, and
    // lays them out for `proposal`. Nothing for an empty view.
    Node* layout(ProposedSize proposal);
    Node* root() { return root_.get(); }
    const Node* root() const { return root_.get(); }
    bool needsRebuild() const { return dirty_; }
    StateStore& state() { return state_; }
    const TextMeasurer& measurer() const { return *measurer_; }

    HitResult hitTest(Point point) const;
    // Runs the button, opens the link or flips the toggle under `point`;
    // false when nothing reacts (a disabled view does not).
    bool click(Point point);
    // The accessibility elements of the arranged tree (empty before layout).
    std::vector<AccessibilityElement> accessibilityElements() const;
    // Runs the button or opens the link of the view `identity` (an
    // element's), as a click on it would; false when no such view reacts.
    bool activate(std::string_view identity);
    std::optional<std::string> tooltipAt(Point point) const;
    // The views whose popover is open, in tree order.
    std::vector<const Node*> presentedPopovers() const;

    // Runs the first button, link or menu whose shortcut is `shortcut`, as a
    // click would; false when none acts.
    bool performShortcut(const KeyboardShortcut& shortcut);

    // Menus: the items of the menu of view `identity`, running its item
    // `title` as choosing it would (false when it is missing or disabled),
    // and the context menu of the innermost view under `point` that has one.
    const std::vector<MenuItem>* menuItems(std::string_view identity) const;
    bool performMenuItem(std::string_view identity, std::string_view title);
    std::optional<std::vector<MenuItem>> contextMenuAt(Point point) const;

    // Scrolling areas. The innermost one under `point`; the offset of the
    // area `identity`; scrolling it to `offset` (kept within its content),
    // after which the tree is placed again for the last proposal; and
    // scrolling every area around the view `identity` until that view shows.
    // Each answers false when there is no such area or nothing moved.
    const Node* scrollViewAt(Point point) const;
    std::optional<double> scrollOffset(std::string_view identity) const;
    bool scrollTo(std::string_view identity, double offset);
    bool scrollToReveal(std::string_view identity);

    // Rows of lists that can be dragged: the row under `point`, the offset
    // in its list before which it would land when dropped at `point` (kept
    // among the rows of its views), the frames of a list's rows, and the
    // drop, which runs the move action of the row's views (counting offsets
    // among them) unless the row would stay where it is.
    struct RowDrag {
        std::string list;
        std::size_t row = 0;
    };
    std::optional<RowDrag> movableRowAt(Point point) const;
    std::optional<std::size_t> dropOffset(const RowDrag& drag, Point point) const;
    std::vector<Rect> listRowFrames(std::string_view list) const;
    bool dropRow(const RowDrag& drag, std::size_t offset);
    // Moves the row `row` of `list` one place up (by -1) or down (by 1)
    // among the rows of its views, as a drop there would; false when it
    // cannot move that way.
    bool moveRow(std::string_view list, std::size_t row, int by);

    // The host shows the tree: runs the appear actions of the views that
    // came on screen since the last call (all of them the first time).
    void appear();
    // The host hid the tree: the next appear() runs every appear action again.
    void disappear() { appeared_.clear(); }

private:
    bool activate(const Node& node);
    // A control or row wrote its binding: the tree is built again.
    void boundValueWritten();

    View view_;
    std::shared_ptr<const TextMeasurer> measurer_;
    ProposedSize lastProposal_;
    EnvironmentValues environment_;
    StateStore state_;
    std::unique_ptr<Node> root_;
    bool dirty_ = true;
    OpenURLAction defaultOpenURL_;
    std::set<std::string> appeared_;
    std::function<void()> onInvalidate_;
    std::function<void(const Node&)> presentMenu_;
};

}  // namespace ovellin::view
