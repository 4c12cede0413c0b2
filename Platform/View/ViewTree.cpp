#include "Platform/View/ViewTree.h"

#include "Platform/View/Layout/Layout.h"
#include "Platform/View/Node/Resolve.h"

namespace ovellin::view {

ViewTree::ViewTree(View root, std::shared_ptr<const TextMeasurer> measurer, EnvironmentValues environment)
    : view_(std::move(root)), measurer_(std::move(measurer)), environment_(std::move(environment)) {
    state_.setOnChange([this] {
        dirty_ = true;
        if (onInvalidate_) onInvalidate_();
    });
}

void ViewTree::setRoot(View root) {
    view_ = std::move(root);
    dirty_ = true;
}

void ViewTree::setEnvironment(EnvironmentValues environment) {
    environment_ = std::move(environment);
    dirty_ = true;
}

Node* ViewTree::layout(ProposedSize proposal) {
    lastProposal_ = proposal;
    if (dirty_) {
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
            root_->identity.assign(1, 'r');
            root_->children = std::move(nodes);
        }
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

bool ViewTree::activate(const Node& n) {
    if (n.disabled) return false;
    if (const ControlData* toggle = n.toggle()) {
        const Binding<bool> isOn = toggle->isOn;  // the write may rebuild the tree
        isOn.set(!isOn.get());
        return true;
    }
    if (n.action) {
        auto action = n.action;  // may rebuild the tree
        action();
        return true;
    }
    if (n.link) {
        const URL url = *n.link;
        OpenURLAction open = n.openURL ? n.openURL : defaultOpenURL_;
        if (open) open(url);
        return true;
    }
    return false;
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
    path.pop_back();
    return false;
}

}  // namespace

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
    if (target == *s->offset) return false;
    *s->offset = target;
    view::layout(*root_, lastProposal_, *measurer_);
    return true;
}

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
    if (moved) view::layout(*root_, lastProposal_, *measurer_);
    return moved;
}

void ViewTree::appear() {
    if (!root_) {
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
    appeared_ = std::move(present);
    // The actions may change state and rebuild the tree.
    for (const auto& action : actions) action();
}

std::vector<const Node*> ViewTree::presentedPopovers() const {
    if (!root_) return {};
    return root_->findAll([](const Node& n) { return n.popover && n.popover->isPresented.get(); });
}

}  // namespace ovellin::view
