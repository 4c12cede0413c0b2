/*
 * Turns a declarative View into the nodes that layout and painting use. resolve picks a branch by
 * the view's payload and calls itself for the views inside, returning a list because one view may
 * become none, one or several nodes. The scope travels down with the environment, the identity
 * path, the enclosing stack's axis and the state store; a branch that changes it works on a copy,
 * so siblings are unaffected. Modifiers resolve their content first and then wrap or alter the
 * finished nodes, which is why they can see, and often keep, what an inner modifier set.
 */
#include "Platform/View/Node/Resolve.h"

#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Style/StyleTable.h"

namespace ovellin::view {
namespace {

ShapeStyle foreground(const EnvironmentValues& env) {
    return env.foregroundStyle ? *env.foregroundStyle : ShapeStyle(Color::primary());
}

// Gives the node the scope's path as identity. Callers that wrap an existing node replace it with
// that node's identity afterwards.
std::unique_ptr<Node> makeNode(NodeData data, const ResolveScope& scope) {
    auto node = std::make_unique<Node>(std::move(data));
    node->identity = scope.path;
    return node;
}

// The path of child `index` of a container: its explicit identity when it has one.
std::string childPath(const std::string& parent, const View& child, std::size_t index) {
    // Sees an id only when it is the child's outermost payload. Under "a", the third child gets
    // "a/2", or "a/#x" with the id "x", which stays the same when siblings move. The "#" keeps an
    // id of "2" apart from the index 2.
    if (child.node()) {
        if (const auto* id = std::get_if<IdPayload>(&child.node()->payload)) return parent + "/#" + id->identity;
    }
    return parent + "/" + std::to_string(index);
}

// Indexes count views, not the nodes they become. In {A, empty, B}, B keeps the path ending in
// "/2" whether or not the middle view yields anything, so its identity and state hold when a
// neighbour appears or goes.
NodeList resolveChildren(const std::vector<View>& children, const ResolveScope& scope, std::optional<Axis> axis) {
    NodeList result;
    for (std::size_t i = 0; i < children.size(); ++i) {
        ResolveScope childScope = scope;
        childScope.path = childPath(scope.path, children[i], i);
        // Replaces the axis inherited from further out, so a Spacer follows the nearest container.
        // An empty axis is passed on as well, for a depth stack.
        childScope.stackAxis = axis;
        for (auto& node : resolve(children[i], childScope)) result.push_back(std::move(node));
    }
    return result;
}

// Wraps every node of `content` in a node with `data`.
NodeList wrapEach(NodeList content, const NodeData& data, const ResolveScope& scope) {
    NodeList result;
    for (auto& child : content) {
        auto wrapper = makeNode(data, scope);
        // makeNode gave the wrapper the scope's path, which several wrappers would share. Padding
        // around a group at "p" gives wrappers "p/0" and "p/1" instead of two named "p". The
        // identity must be copied before the child is moved.
        wrapper->identity = child->identity;
        wrapper->children.push_back(std::move(child));
        result.push_back(std::move(wrapper));
    }
    return result;
}

// A run's own font, weight and colour win over the environment, one by one: a run with just a
// colour still takes the environment's font and weight. The result is one text node, even with no
// runs.
NodeList resolveText(const TextPayload& text, const ResolveScope& scope) {
    const EnvironmentValues& env = *scope.environment;
    TextData data;
    for (const TextRun& run : text.runs) {
        ResolvedRun r;
        r.text = Unicode::toUTF16(run.string);
        const std::optional<FontWeight> weight = run.weight ? run.weight : env.fontWeight;
        r.font = StyleTable::resolveFont(run.font ? *run.font : env.font, weight, env.monospacedDigits);
        r.style = run.color ? ShapeStyle(*run.color) : foreground(env);
        data.runs.push_back(std::move(r));
    }
    data.lineLimit = env.lineLimit;
    data.selectable = env.textSelectable;
    data.truncationMode = env.truncationMode;
    data.minimumScaleFactor = env.minimumScaleFactor;
    NodeList result;
    result.push_back(makeNode(std::move(data), scope));
    return result;
}

// With one part shown, that part takes the label's own path and no stack is made. Otherwise the
// icon comes first, 5 points before the title, on the title's first baseline.
NodeList resolveLabel(const View& title, const View& icon, const ResolveScope& scope) {
    switch (scope.environment->labelStyle) {
    case LabelStyle::titleOnly: return resolve(title, scope);
    case LabelStyle::iconOnly: return resolve(icon, scope);
    case LabelStyle::automatic:
    case LabelStyle::titleAndIcon: break;
    }
    return resolve(HStack(VerticalAlignment::firstTextBaseline, 5, {icon, title}), scope);
}

// Sizes in points: the label's font, the margin at its sides, the margin above and below, and the
// corner radius.
struct BezelMetrics {
    double fontSize;
    double horizontal;
    double vertical;
    double radius;
};

// A small button adds 8 points at either side and 2 above and below, so a label of 40 x 14 gets a
// bezel of 56 x 18.
BezelMetrics bezelMetrics(ControlSize size) {
    switch (size) {
    case ControlSize::mini: return {9, 6, 1, 3};
    case ControlSize::small: return {11, 8, 2, 4};
    case ControlSize::regular: return {13, 10, 3, 5};
    case ControlSize::large: return {15, 12, 5, 6};
    }
    return {13, 10, 3, 5};
}

// A bordered button's label on its bezel: a rounded panel with a hairline
// edge, or filled with the accent colour (red for a destructive button) and
// the label colour on the accent when prominent.
View bezeled(const View& label, ButtonStyle style, ControlSize size, ButtonRole role) {
    const BezelMetrics m = bezelMetrics(size);
    // Padding has to come before the background, so that the panel covers the margins as well as
    // the label.
    View content = View(label).font(Font::system(m.fontSize)).padding(EdgeInsets{m.vertical, m.horizontal, m.vertical, m.horizontal});
    // The role matters here just for the prominent fill. A destructive button with a plain bezel
    // gets its red from the environment that resolveButton prepares.
    if (style == ButtonStyle::borderedProminent)
        return content.foregroundStyle(Color::onAccent())
            .background(
                RoundedRectangle(m.radius).fill(role == ButtonRole::destructive ? Color::red() : Color::accentColor()));
    return content.background(RoundedRectangle(m.radius).fill(Color(SemanticColor::controlBackground)))
        .overlay(RoundedRectangle(m.radius).stroke(Color(SemanticColor::separator), 1));
}

// Runs `fn` on every node below `n` (not `n` itself).
void forEachNode(Node& n, const std::function<void(Node&)>& fn) {
    // A node is handed to `fn` before its own children are.
    for (auto& child : n.children) {
        fn(*child);
        forEachNode(*child, fn);
    }
}

// The control is marked disabled but keeps its opacity, unlike the nodes of a button or link in
// markDisabled.
NodeList controlNode(ControlData data, const ResolveScope& scope) {
    NodeList list;
    list.push_back(makeNode(std::move(data), scope));
    list.back()->disabled = !scope.environment->isEnabled;
    return list;
}

// A control after its label: the label's text, in a form a flexible
// space, then the control; the control alone when the label is empty or
// labels are hidden.
NodeList labelledControl(const std::string& label, ControlData data, const ResolveScope& scope) {
    const EnvironmentValues& env = *scope.environment;
    // With labels hidden the name is not lost: it stays in the control's data for screen readers.
    if (label.empty() || env.labelsHidden) return controlNode(std::move(data), scope);
    auto row = makeNode(
        StackData{StackKind::horizontal, Alignment{HorizontalAlignment::center, VerticalAlignment::firstTextBaseline}, 8},
        scope);
    std::vector<View> parts{Text(label).font(Font::system(TextMeasurer::controlFont(env.controlSize).pointSize))};
    // A spacer with no minimum length takes the free width of the row, moving the control to the
    // far edge. Outside a form the control follows the label at the row's spacing of 8.
    if (env.inForm) parts.push_back(Spacer(0));
    row->children = resolveChildren(parts, scope, Axis::horizontal);
    ResolveScope inner = scope;
    // A fixed suffix instead of an index keeps the control's identity the same whether or not the
    // form's spacer is there, and apart from the row, which uses the scope's path itself.
    inner.path = scope.path + "/control";
    for (auto& n : controlNode(std::move(data), inner)) row->children.push_back(std::move(n));
    NodeList list;
    list.push_back(std::move(row));
    return list;
}

// The automatic style gives a menu, as does a value that matches no case.
ControlKind pickerKind(PickerStyle style) {
    switch (style) {
    case PickerStyle::segmented: return ControlKind::segmentedPicker;
    case PickerStyle::radioGroup: return ControlKind::radioGroup;
    case PickerStyle::automatic:
    case PickerStyle::menu: break;
    }
    return ControlKind::menuPicker;
}

// Marks the outermost nodes of a button or link that no longer acts.
void markDisabled(NodeList& nodes, const EnvironmentValues& env) {
    if (env.isEnabled) return;
    for (auto& n : nodes) {
        n->disabled = true;
        // Multiplied, so the label's own opacity still counts: 0.8 becomes 0.4.
        n->opacity *= 0.5;
    }
}

// Needed because a list of unique_ptr cannot be built from braces: an initializer list copies its
// elements.
NodeList single(std::unique_ptr<Node> node) {
    NodeList list;
    list.push_back(std::move(node));
    return list;
}

// Resolves `child` and applies `change` to each node it becomes.
template <class Change>
NodeList modified(const View& child, const ResolveScope& scope, Change change) {
    // The nodes come back finished, so `change` sees what inner modifiers set and can leave it
    // alone. No wrapper is added and identities stay as they are.
    NodeList list = resolve(child, scope);
    for (auto& n : list) change(*n);
    return list;
}

// The symbol takes its point size from the environment's font, so it matches text beside it.
// Nothing else of the resolved font is used.
NodeList resolveImage(const ImagePayload& payload, const ResolveScope& scope) {
    const EnvironmentValues& env = *scope.environment;
    ImageData data;
    data.systemName = payload.systemName;
    data.pointSize = StyleTable::resolveFont(env.font, env.fontWeight, false).pointSize;
    data.scaleFactor = StyleTable::imageScaleFactor(env.imageScale);
    data.style = foreground(env);
    return single(makeNode(std::move(data), scope));
}

NodeList resolveShape(const ShapePayload& payload, const ResolveScope& scope) {
    ShapeData data;
    data.name = payload.name;
    data.path = payload.path;
    data.fill = payload.fill;
    data.strokeColor = payload.strokeColor;
    data.stroke = payload.stroke;
    // A shape given neither a fill nor a stroke would draw nothing, so it is filled with the
    // foreground style. One with a stroke alone stays hollow.
    if (!data.fill && !data.stroke) data.fill = foreground(*scope.environment);
    return single(makeNode(std::move(data), scope));
}

NodeList resolveStack(const StackPayload& payload, const std::vector<View>& children, const ResolveScope& scope) {
    // Stays empty for a depth stack, so a Spacer directly inside one has no axis.
    std::optional<Axis> axis;
    if (payload.kind == StackKind::horizontal) axis = Axis::horizontal;
    if (payload.kind == StackKind::vertical) axis = Axis::vertical;
    // The default of 8 replaces a missing spacing only; an explicit 0 is kept.
    auto stack = makeNode(StackData{payload.kind, payload.alignment, payload.spacing.value_or(8.0)}, scope);
    stack->children = resolveChildren(children, scope, axis);
    return single(std::move(stack));
}

// The content is resolved at layout time, for the size the reader gets.
NodeList resolveGeometryReader(const GeometryReaderPayload& payload, const ResolveScope& scope) {
    ResolveScope inner = scope;
    // The content fills the reader, not the stack around it, so its spacers must not take that
    // stack's axis.
    inner.stackAxis.reset();
    auto content = payload.content;
    GeometryReaderData data;
    // Runs during layout, after this call has returned, so it holds copies of the scope and the
    // content function and no references. The path is the same for any size, which lets the
    // content keep its identity when the reader is resized.
    data.build = [inner, content](Size size) {
        ResolveScope s = inner;
        s.path = inner.path + "/g";
        return resolve(content(GeometryProxy{size}), s);
    };
    return single(makeNode(std::move(data), scope));
}

// A button's label, on a bezel for the bordered styles, acting on a click
// unless a control inside it acts itself.
NodeList resolveButton(const ButtonPayload& payload, const View& label, const ResolveScope& scope) {
    const EnvironmentValues& env = *scope.environment;
    const bool prominent = env.buttonStyle == ButtonStyle::borderedProminent;
    ResolveScope inner = scope;
    // Destructive red comes before the link tint. A prominent button is left out because its red
    // goes into the bezel and its label needs the colour meant for the accent.
    if (payload.role == ButtonRole::destructive && !prominent) {
        auto red = std::make_shared<EnvironmentValues>(env);
        red->foregroundStyle = Color::red();
        inner.environment = std::move(red);
    } else if (env.buttonStyle == ButtonStyle::link) {
        auto tinted = std::make_shared<EnvironmentValues>(env);
        tinted->foregroundStyle = Color::tint();
        inner.environment = std::move(tinted);
    }
    NodeList nodes;
    if (env.buttonStyle == ButtonStyle::bordered || prominent) {
        // Copied from `inner`, not `env`, so the red of a destructive button survives. The style
        // is reset so that a button inside the label does not draw a second bezel.
        auto plain = std::make_shared<EnvironmentValues>(*inner.environment);
        plain->buttonStyle = ButtonStyle::automatic;
        inner.environment = std::move(plain);
        nodes = resolve(bezeled(label, env.buttonStyle, env.controlSize, payload.role), inner);
    } else {
        nodes = resolve(label, inner);
    }
    // The label may become several nodes; those that do not act yet get the same action. A node
    // that is already interactive keeps its own, so a button or toggle inside still works.
    for (auto& n : nodes) {
        if (!n->isInteractive()) {
            n->action = payload.action;
            // A keyboard shortcut modifier around the button is applied later and replaces this
            // one.
            if (payload.role == ButtonRole::cancel) n->shortcut = KeyboardShortcut::cancelAction();
        }
        n->buttonStyle = env.buttonStyle;
    }
    markDisabled(nodes, env);
    return nodes;
}

// A link's label, tinted unless the style is plain, opening its address.
NodeList resolveLink(const LinkPayload& payload, const View& label, const ResolveScope& scope) {
    const EnvironmentValues& env = *scope.environment;
    ResolveScope inner = scope;
    // A plain link keeps the surrounding foreground style.
    if (env.buttonStyle != ButtonStyle::plain) {
        auto tinted = std::make_shared<EnvironmentValues>(env);
        tinted->foregroundStyle = Color::tint();
        inner.environment = std::move(tinted);
    }
    NodeList nodes = resolve(label, inner);
    for (auto& n : nodes) {
        if (!n->isInteractive()) {
            n->link = payload.url;
            // Stored on the node because the environment is not kept with it, and the link is
            // opened long after resolving.
            n->openURL = env.openURL;
        }
        n->buttonStyle = env.buttonStyle;
    }
    markDisabled(nodes, env);
    return nodes;
}

// A program's own view: its body, run with its environment and state, each
// node it becomes wrapped in a component node.
NodeList resolveComponent(const ComponentPayload& payload, const ResolveScope& scope) {
    // State is looked up by the scope's path in the store, so a component finds its state again as
    // long as its path does not change.
    ViewContext context(*scope.environment, scope.path, scope.store);
    View body = payload.body(context);
    ResolveScope inner = scope;
    // The dot separates the body's path from the component's own. When the body is itself a
    // component, the two use "p" and "p." and do not share state.
    inner.path = scope.path + ".";
    NodeList list;
    for (auto& child : resolve(body, inner)) {
        auto wrapper = makeNode(ComponentData{payload.type, payload.value}, scope);
        wrapper->children.push_back(std::move(child));
        list.push_back(std::move(wrapper));
    }
    return list;
}

NodeList resolveEnvironment(const EnvironmentPayload& payload, const View& child, const ResolveScope& scope) {
    ResolveScope inner = scope;
    // The transform must work on a copy: siblings and readers waiting for layout share the
    // original environment.
    auto changed = std::make_shared<EnvironmentValues>(*scope.environment);
    payload.transform(*changed);
    inner.environment = std::move(changed);
    return resolve(child, inner);
}

// A background or overlay: each node of the content paired with the
// decoration (several decoration nodes share a depth stack).
NodeList resolveDecoration(const DecorationPayload& payload, const View& child, const ResolveScope& scope) {
    NodeList out;
    for (auto& n : resolve(child, scope)) {
        ResolveScope inner = scope;
        inner.stackAxis.reset();
        // Built on the content node's identity, so a background on two nodes is resolved twice,
        // under two different paths.
        inner.path = n->identity + (payload.overlay ? "/overlay" : "/background");
        NodeList decoration = resolve(payload.content, inner);
        // A decoration that yields nothing adds no wrapper, and the content node passes through
        // unchanged.
        if (decoration.empty()) {
            out.push_back(std::move(n));
            continue;
        }
        std::unique_ptr<Node> deco;
        if (decoration.size() == 1) {
            deco = std::move(decoration.front());
        } else {
            // DecorationData has room for a single decoration child, so several nodes are gathered
            // into one depth stack, aligned like the decoration.
            deco = makeNode(StackData{StackKind::depth, payload.alignment, 0}, inner);
            deco->children = std::move(decoration);
        }
        auto wrapper = makeNode(DecorationData{payload.alignment, payload.overlay}, scope);
        // The identity has to be read before `n` is moved on the next line. The content is then
        // added first, as DecorationData expects.
        wrapper->identity = n->identity;
        wrapper->children.push_back(std::move(n));
        wrapper->children.push_back(std::move(deco));
        out.push_back(std::move(wrapper));
    }
    return out;
}

}  // namespace

// An empty view gives an empty list. The scope must carry an environment, which is read here
// without a check. Each branch below handles one payload type, chosen at compile time.
NodeList resolve(const View& view, const ResolveScope& scope) {
    NodeList result;
    const auto& node = view.node();
    if (!node) return result;
    const EnvironmentValues& env = *scope.environment;
    // Valid only for payloads that wrap a view: front() on an empty list is undefined.
    const auto child = [&]() -> const View& { return node->children.front(); };

    return std::visit(
        [&](const auto& payload) -> NodeList {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, TextPayload>) {
                return resolveText(payload, scope);
            } else if constexpr (std::is_same_v<P, ImagePayload>) {
                return resolveImage(payload, scope);
            } else if constexpr (std::is_same_v<P, SpacerPayload>) {
                // The axis comes from the stack being resolved, since the spacer cannot know it by
                // itself.
                return single(makeNode(SpacerData{payload.minLength.value_or(8.0), scope.stackAxis}, scope));
            } else if constexpr (std::is_same_v<P, ShapePayload>) {
                return resolveShape(payload, scope);
            } else if constexpr (std::is_same_v<P, StackPayload>) {
                return resolveStack(payload, node->children, scope);
            } else if constexpr (std::is_same_v<P, GroupPayload>) {
                // A group adds no node of its own. Passing the current axis on makes spacers
                // inside it behave as if they stood directly in the enclosing stack.
                return resolveChildren(node->children, scope, scope.stackAxis);
            } else if constexpr (std::is_same_v<P, GeometryReaderPayload>) {
                return resolveGeometryReader(payload, scope);
            } else if constexpr (std::is_same_v<P, ButtonPayload>) {
                return resolveButton(payload, child(), scope);
            } else if constexpr (std::is_same_v<P, LinkPayload>) {
                return resolveLink(payload, child(), scope);
            } else if constexpr (std::is_same_v<P, LabelPayload>) {
                // The title is the first child and the icon the second.
                return resolveLabel(node->children.at(0), node->children.at(1), scope);
            } else if constexpr (std::is_same_v<P, ComponentPayload>) {
                return resolveComponent(payload, scope);
            } else if constexpr (std::is_same_v<P, EnvironmentPayload>) {
                return resolveEnvironment(payload, child(), scope);
            } else if constexpr (std::is_same_v<P, PaddingPayload>) {
                return wrapEach(resolve(child(), scope), PaddingData{payload.insets}, scope);
            } else if constexpr (std::is_same_v<P, FramePayload>) {
                return wrapEach(resolve(child(), scope), FrameData{payload.frame}, scope);
            } else if constexpr (std::is_same_v<P, FlexFramePayload>) {
                return wrapEach(resolve(child(), scope), FlexFrameData{payload.frame}, scope);
            } else if constexpr (std::is_same_v<P, FixedSizePayload>) {
                return wrapEach(resolve(child(), scope), FixedSizeData{payload.horizontal, payload.vertical}, scope);
            } else if constexpr (std::is_same_v<P, LayoutPriorityPayload>) {
                // Assigned without a test, so the outermost priority wins, unlike a tooltip, where
                // the innermost does.
                return modified(child(), scope, [&](Node& n) { n.layoutPriority = payload.priority; });
            } else if constexpr (std::is_same_v<P, DecorationPayload>) {
                return resolveDecoration(payload, child(), scope);
            } else if constexpr (std::is_same_v<P, OpacityPayload>) {
                // Nested opacities multiply: 0.5 around 0.5 gives 0.25.
                return modified(child(), scope, [&](Node& n) { n.opacity *= payload.opacity; });
            } else if constexpr (std::is_same_v<P, ContentShapePayload>) {
                return modified(child(), scope, [](Node& n) { n.contentShape = true; });
            } else if constexpr (std::is_same_v<P, ClipPayload>) {
                return modified(child(), scope, [](Node& n) { n.clipped = true; });
            } else if constexpr (std::is_same_v<P, HelpPayload>) {
                return modified(child(), scope, [&](Node& n) {
                    if (!n.tooltip) n.tooltip = payload.text;
                });
            } else if constexpr (std::is_same_v<P, PopoverPayload>) {
                return modified(child(), scope, [&](Node& n) {
                    // The content stays an unresolved View, stored with the environment it would
                    // have had here, so it can be resolved later. An outer popover on the same
                    // node replaces this one.
                    n.popover = PopoverAttachment{payload.isPresented, payload.arrowEdge, payload.content, env,
                                                  n.identity + "/popover"};
                });
            } else if constexpr (std::is_same_v<P, AccessibilityPayload>) {
                NodeList list = resolve(node->children.front(), scope);
                for (auto& n : list) {
                    // The flags are only ever switched on: a modifier that leaves one unset does
                    // not clear what an inner modifier set. For the group the inner value wins,
                    // for the expanded state the outer one.
                    if (payload.hidden) n->accessibilityHidden = true;
                    if (payload.combine) n->accessibilityCombine = true;
                    if (payload.expanded) n->accessibilityExpanded = payload.expanded;
                    if (payload.group && !n->accessibilityGroup) n->accessibilityGroup = payload.group;
                    if (payload.heading) n->accessibilityHeading = true;
                    if (payload.alert) n->accessibilityAlert = true;
                    if (payload.label) {
                        // The view and every control inside it; an inner label wins.
                        auto name = [&](Node& m) {
                            if (!m.accessibilityLabel) m.accessibilityLabel = payload.label;
                        };
                        name(*n);
                        // Through wrappers (a frame, padding, a fixed size) to the
                        // button, link, menu or text they hold, which makes the element.
                        for (Node* inner = n.get(); !inner->isInteractive() && !inner->accessibilityCombine &&
                                                    !inner->as<TextData>() && inner->children.size() == 1;) {
                            // Goes down while there is exactly one child. For padding around a
                            // frame around a button, the padding and the button get the label and
                            // the frame does not. A stack with two children ends the walk.
                            inner = inner->children.front().get();
                            if (inner->isInteractive() || inner->as<TextData>()) name(*inner);
                        }
                        // Separate from the walk above: controls are reached at any depth, so
                        // labelling a row also names the stepper inside it.
                        forEachNode(*n, [&](Node& m) {
                            if (m.as<ControlData>()) name(m);
                        });
                    }
                    if (payload.description) {
                        // The view and every control inside it; an inner description wins.
                        auto describe = [&](Node& m) {
                            if (!m.accessibilityDescription) m.accessibilityDescription = payload.description;
                        };
                        describe(*n);
                        forEachNode(*n, [&](Node& m) {
                            if (m.as<ControlData>()) describe(m);
                        });
                    }
                }
                return list;
            } else if constexpr (std::is_same_v<P, IdPayload>) {
                // The path has its id from childPath already. The nodes keep it too, because a
                // list reads viewId to match rows with its selection. The inner id wins when two
                // are nested.
                NodeList list = resolve(node->children.front(), scope);
                for (auto& n : list)
                    if (n->viewId.empty()) n->viewId = payload.identity;
                return list;
            } else if constexpr (std::is_same_v<P, OnMovePayload>) {
                NodeList list = resolve(node->children.front(), scope);
                // The index counts the resulting nodes, so it is a row's place among the rows of
                // this view and not within the whole list.
                for (std::size_t i = 0; i < list.size(); ++i) list[i]->rowMove = RowMove{payload.action, i};
                return list;
            } else if constexpr (std::is_same_v<P, ListPayload>) {
                // A column of rows, each inset on a full-width row of its own.
                NodeList rows = resolve(node->children.front(), scope);
                // Rows touch, with no spacing between them; the gaps come from each row's own
                // insets.
                auto column = makeNode(StackData{StackKind::vertical, Alignment::leading(), 0}, scope);
                // Read once before the loop, so the rows are compared with the same value.
                const std::optional<std::string> selected =
                    payload.selection ? payload.selection->get() : std::optional<std::string>();
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    ListRowData data;
                    data.list = scope.path;
                    data.index = i;
                    // The id, the move and the identity are taken from the view's outermost node,
                    // and must be read before that node is moved into the row below.
                    data.rowId = rows[i]->viewId;
                    data.last = i + 1 == rows.size();
                    data.selection = payload.selection;
                    data.selected = selected && *selected == data.rowId;
                    data.move = rows[i]->rowMove;
                    auto row = makeNode(std::move(data), scope);
                    row->identity = rows[i]->identity;
                    // The whole row takes clicks and drags, empty parts included.
                    row->contentShape = payload.selection || rows[i]->rowMove;
                    row->children.push_back(std::move(rows[i]));
                    column->children.push_back(std::move(row));
                }
                NodeList list;
                list.push_back(std::move(column));
                return list;
            } else if constexpr (std::is_same_v<P, TogglePayload> || std::is_same_v<P, ProgressPayload>) {
                ControlData data;
                data.size = env.controlSize;
                // A toggle draws its own title, so it does not go through labelledControl, and
                // hiding labels is recorded in its data instead.
                data.labelHidden = env.labelsHidden;
                if constexpr (std::is_same_v<P, TogglePayload>) {
                    data.kind = ControlKind::toggle;
                    data.label = payload.label;
                    data.isOn = payload.isOn;
                } else {
                    data.kind = ControlKind::progress;
                }
                return controlNode(std::move(data), scope);
            } else if constexpr (std::is_same_v<P, TextFieldPayload>) {
                ControlData data;
                data.kind = payload.secure ? ControlKind::secureField : ControlKind::textField;
                data.size = env.controlSize;
                data.label = payload.label;
                data.labelHidden = true;  // a field shows its prompt, never its label
                TextFieldControl field;
                field.text = payload.text;
                field.prompt = payload.prompt;
                // The submit action comes from the environment, so a modifier further out can
                // serve several fields.
                field.onSubmit = env.onSubmit;
                field.plain = env.textFieldStyle == TextFieldStyle::plain;
                // The environment's font; a smaller control size shrinks the default one.
                field.font = env.font == Font::system(TextStyle::body) && env.controlSize != ControlSize::regular
                                 ? TextMeasurer::controlFont(env.controlSize)
                                 : StyleTable::resolveFont(env.font, env.fontWeight, env.monospacedDigits);
                data.detail = std::move(field);
                return controlNode(std::move(data), scope);
            } else if constexpr (std::is_same_v<P, PickerPayload>) {
                ControlData data;
                data.kind = pickerKind(env.pickerStyle);
                data.size = env.controlSize;
                data.label = payload.label;
                data.labelHidden = true;  // shown beside the control, by the row
                data.detail = PickerControl{payload.titles, payload.selection};
                return labelledControl(payload.label, std::move(data), scope);
            } else if constexpr (std::is_same_v<P, StepperPayload>) {
                ControlData data;
                data.kind = ControlKind::stepper;
                data.size = env.controlSize;
                data.label = payload.label;
                data.labelHidden = true;  // shown beside the control, by the row
                // A maximum below the minimum is raised to it, so 5 to 3 becomes 5 to 5. A step of
                // 0 or less becomes 1. The explicit type is needed because the literal 1 is an
                // int.
                data.detail = StepperControl{payload.value, payload.minimum, std::max(payload.minimum, payload.maximum),
                                             std::max<std::int64_t>(1, payload.step)};
                return labelledControl(payload.label, std::move(data), scope);
            } else if constexpr (std::is_same_v<P, SliderPayload>) {
                ControlData data;
                data.kind = ControlKind::slider;
                data.size = env.controlSize;
                // The payload's label is not carried over; labelled content around the slider
                // fills in the name.
                data.labelHidden = true;
                std::optional<double> step = payload.step;
                // Written as a negation so that NaN is dropped along with 0 and negative steps.
                // The slider is then continuous.
                if (step && !(*step > 0)) step.reset();
                data.detail = SliderControl{payload.value, payload.minimum, std::max(payload.minimum, payload.maximum),
                                            step, payload.onEditingChanged};
                return controlNode(std::move(data), scope);
            } else if constexpr (std::is_same_v<P, ScrollViewPayload>) {
                ScrollData data;
                // With a store, the offset is looked up by path, so the new node shares the
                // position of the one it replaces. Without a store it starts at 0 in an offset of
                // its own.
                if (scope.store)
                    data.offset = scope.store->binding<std::shared_ptr<double>>(scope.path + "#scroll",
                                                                                std::make_shared<double>(0)).get();
                auto scroll = makeNode(std::move(data), scope);
                ResolveScope inner = scope;
                inner.stackAxis.reset();
                inner.path = scope.path + "/content";
                NodeList content = resolve(node->children.front(), inner);
                // ScrollData takes its content from the first child, so a single node goes in
                // directly. Empty content leaves the scroll node without children.
                if (content.size() == 1) {
                    scroll->children.push_back(std::move(content.front()));
                } else if (!content.empty()) {
                    // Several views scroll as one column.
                    auto column = makeNode(StackData{StackKind::vertical, Alignment::center(), 8}, inner);
                    column->children = std::move(content);
                    scroll->children.push_back(std::move(column));
                }
                NodeList list;
                list.push_back(std::move(scroll));
                return list;
            } else if constexpr (std::is_same_v<P, LabeledContentPayload>) {
                // The spacer has no minimum length and pushes the content to the far edge, leaving
                // at least the stack's spacing around it.
                NodeList list = resolve(
                    HStack(VerticalAlignment::firstTextBaseline, 8, {Text(payload.label), Spacer(0), node->children.front()}),
                    scope);
                for (auto& n : list) {
                    bool acts = false;
                    forEachNode(*n, [&](Node& m) {
                        // Controls that have no name yet, such as a slider or a progress
                        // indicator, take the row's label. A control with its own label keeps it.
                        if (auto* c = m.as<ControlData>(); c && c->label.empty()) c->label = payload.label;
                        // Something that acts, a control or a group must remain an element of its
                        // own, so finding one rules out reading the row as a whole.
                        acts = acts || m.isInteractive() || m.as<ControlData>() || m.accessibilityGroup;
                    });
                    // A label and a value read together ("Signed in as, octocat").
                    if (!acts) n->accessibilityCombine = true;
                }
                return list;
            } else if constexpr (std::is_same_v<P, MenuPayload>) {
                NodeList list = resolve(node->children.front(), scope);
                for (auto& n : list) {
                    if (payload.context) {
                        // A context menu can be added to a node that already acts, because it
                        // opens with a different click. The innermost one is kept.
                        if (!n->contextMenu) n->contextMenu = payload.items;
                    } else if (!n->isInteractive()) {
                        // A click can have one meaning only, so a node that already acts does not
                        // become a menu.
                        n->menu = payload.items;
                        n->buttonStyle = env.buttonStyle;
                    }
                }
                // A view with a context menu is not itself a button, so a disabled environment
                // does not dim it here.
                if (!payload.context) markDisabled(list, env);
                return list;
            } else if constexpr (std::is_same_v<P, KeyboardShortcutPayload>) {
                // Nodes without an action, link or menu are passed over. On the others the
                // outermost shortcut wins, also over the one a cancel button gave itself.
                NodeList list = resolve(node->children.front(), scope);
                for (auto& n : list)
                    if (n->action || n->link || n->menu) n->shortcut = payload.shortcut;
                return list;
            } else if constexpr (std::is_same_v<P, OnAppearPayload>) {
                NodeList list = resolve(node->children.front(), scope);
                // Just the first node carries the action, so a view that becomes several nodes
                // does not run it several times. A view that becomes none has nowhere to put it.
                if (!list.empty()) {
                    Node& first = *list.front();
                    if (first.onAppear) {
                        // Both actions are captured by copy, since they run after resolving is
                        // over. The inner one runs first.
                        first.onAppear = [inner = first.onAppear, outer = payload.action] {
                            inner();
                            outer();
                        };
                    } else {
                        first.onAppear = payload.action;
                    }
                }
                return list;
            } else {
                // A payload type without a branch above compiles and gives no nodes, so a new kind
                // of view needs its own branch to appear.
                return NodeList{};
            }
        },
        node->payload);
}

}  // namespace ovellin::view
