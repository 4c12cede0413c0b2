/*
 * Builds the immutable tree that describes a user interface. Each builder makes a node from a
 * payload and child views, and a modifier wraps the view it is called on in a new node, so the
 * order of calls is the order of nesting, with the last call outermost. Settings such as fonts and
 * control styles are stored as functions over EnvironmentValues; other modifiers have payloads of
 * their own. Nothing is laid out or drawn here, and stored actions and transforms are kept for
 * later. Larger pieces such as Form, Section and DisclosureGroup are put together from the same
 * builders.
 */
#include "Platform/View/View.h"

#include <limits>

#include "Platform/Foundation/L10n.h"

namespace ovellin::view {
namespace {

// The node is const from here on. That lets a modifier place an existing view under a new node
// without disturbing anyone else who holds that view.
View make(ViewPayload payload, std::vector<View> children = {}) {
    return View(std::make_shared<const ViewNode>(ViewNode{std::move(payload), std::move(children)}));
}

// The modified view becomes the single child of the new node: v.padding(8).opacity(0.5) is an
// opacity node around a padding node around v.
View modify(const View& child, ViewPayload payload) { return make(std::move(payload), {child}); }

// The transform is only stored here and may run many times or not at all, so it should capture by
// value whatever it needs, as the modifiers below do.
View environmentModifier(const View& child, std::function<void(EnvironmentValues&)> transform) {
    return modify(child, EnvironmentPayload{std::move(transform)});
}

}  // namespace

// A null node stands for no view. DisclosureGroupView puts one in a child list for closed content,
// so code that walks children must expect it.
View::View() : node_(nullptr) {}

// Replaces the whole font request, its weight and design included. The weight set by fontWeight()
// lives in a separate environment field and is left alone.
View View::font(Font f) const {
    return environmentModifier(*this, [f](EnvironmentValues& env) { env.font = f; });
}

View View::fontWeight(FontWeight weight) const {
    return environmentModifier(*this, [weight](EnvironmentValues& env) { env.fontWeight = weight; });
}

View View::monospacedDigit() const {
    return environmentModifier(*this, [](EnvironmentValues& env) { env.monospacedDigits = true; });
}

View View::foregroundStyle(ShapeStyle style) const {
    return environmentModifier(*this, [style](EnvironmentValues& env) { env.foregroundStyle = style; });
}

// An empty `lines` is written too, so it clears a limit already in the environment instead of
// leaving it in force.
View View::lineLimit(std::optional<int> lines) const {
    return environmentModifier(*this, [lines](EnvironmentValues& env) { env.lineLimit = lines; });
}

View View::truncationMode(TruncationMode mode) const {
    return environmentModifier(*this, [mode](EnvironmentValues& env) { env.truncationMode = mode; });
}

View View::minimumScaleFactor(double factor) const {
    return environmentModifier(*this, [factor](EnvironmentValues& env) { env.minimumScaleFactor = factor; });
}

View View::imageScale(ImageScale scale) const {
    return environmentModifier(*this, [scale](EnvironmentValues& env) { env.imageScale = scale; });
}

View View::buttonStyle(ButtonStyle style) const {
    return environmentModifier(*this, [style](EnvironmentValues& env) { env.buttonStyle = style; });
}

View View::controlSize(ControlSize size) const {
    return environmentModifier(*this, [size](EnvironmentValues& env) { env.controlSize = size; });
}

View View::textFieldStyle(TextFieldStyle style) const {
    return environmentModifier(*this, [style](EnvironmentValues& env) { env.textFieldStyle = style; });
}

View View::pickerStyle(PickerStyle style) const {
    return environmentModifier(*this, [style](EnvironmentValues& env) { env.pickerStyle = style; });
}

View View::textSelection(bool enabled) const {
    return environmentModifier(*this, [enabled](EnvironmentValues& env) { env.textSelectable = enabled; });
}

View View::labelsHidden() const {
    return environmentModifier(*this, [](EnvironmentValues& env) { env.labelsHidden = true; });
}

// Chains with the action already in the environment, where the other setters overwrite. For
// field.onSubmit(a).onSubmit(b) the transform of b runs first and stores b; that of a then finds b
// and stores a closure that calls a, then b.
View View::onSubmit(std::function<void()> action) const {
    return environmentModifier(*this, [action](EnvironmentValues& env) {
        // An outer action runs after the inner ones.
        if (auto outer = env.onSubmit) {
            // Both functions are captured by value: `outer` is local to this `if`, and the closure
            // outlives it.
            env.onSubmit = [action, outer] {
                action();
                outer();
            };
        } else {
            env.onSubmit = action;
        }
    });
}

// Passing false adds no node and does not write true, so a view inside a disabled parent cannot
// enable itself again: v.disabled(false).disabled(true) is disabled.
View View::disabled(bool disabled) const {
    if (!disabled) return *this;
    return environmentModifier(*this, [](EnvironmentValues& env) { env.isEnabled = false; });
}

View View::labelStyle(LabelStyle style) const {
    return environmentModifier(*this, [style](EnvironmentValues& env) { env.labelStyle = style; });
}

// The general form of the setters above, for changing several values at once or one that has no
// modifier, such as `inForm` in Form.
View View::transformEnvironment(std::function<void(EnvironmentValues&)> transform) const {
    return environmentModifier(*this, std::move(transform));
}

View View::layoutPriority(double priority) const { return modify(*this, LayoutPriorityPayload{priority}); }

View View::fixedSize(bool horizontal, bool vertical) const {
    return modify(*this, FixedSizePayload{horizontal, vertical});
}

View View::frame(FrameSize frame) const { return modify(*this, FramePayload{frame}); }

View View::frame(FrameLimits frame) const { return modify(*this, FlexFramePayload{frame}); }

// Sides not named in `edges` keep the defaults of EdgeInsets. A second call does not replace the
// first but adds another padding node around it.
View View::padding(Edges edges, double length) const {
    EdgeInsets insets;
    if (contains(edges, Edges::top)) insets.top = length;
    if (contains(edges, Edges::leading)) insets.leading = length;
    if (contains(edges, Edges::bottom)) insets.bottom = length;
    if (contains(edges, Edges::trailing)) insets.trailing = length;
    return padding(insets);
}

View View::padding(EdgeInsets insets) const { return modify(*this, PaddingPayload{insets}); }

// The decoration is held in the payload, not among the children, so a walk over children alone
// misses it; popover content is held the same way. The last field separates a background (false)
// from an overlay (true).
View View::background(View content, Alignment alignment) const {
    return modify(*this, DecorationPayload{std::move(content), alignment, false});
}

View View::overlay(View content, Alignment alignment) const {
    return modify(*this, DecorationPayload{std::move(content), alignment, true});
}

View View::opacity(double opacity) const { return modify(*this, OpacityPayload{opacity}); }

View View::contentShape() const { return modify(*this, ContentShapePayload{}); }

View View::clipped() const { return modify(*this, ClipPayload{}); }

View View::help(std::string tooltip) const { return modify(*this, HelpPayload{std::move(tooltip)}); }

View View::popover(Binding<bool> isPresented, ArrowEdge arrowEdge, View content) const {
    return modify(*this, PopoverPayload{std::move(isPresented), arrowEdge, std::move(content)});
}

// The first two fields are the combine and hidden flags, in that order, and the third is the
// label. Each accessibility modifier adds its own node with the other fields at their defaults, so
// a view with a label and a heading mark has two nested nodes, and a reader has to put them
// together.
View View::accessibilityLabel(std::string label) const {
    return modify(*this, AccessibilityPayload{false, false, std::move(label)});
}

View View::accessibilityCombine() const { return modify(*this, AccessibilityPayload{true, false}); }

View View::accessibilityHidden(bool hidden) const { return modify(*this, AccessibilityPayload{false, hidden}); }

View View::accessibilityGroup(std::string name) const {
    AccessibilityPayload payload{false, false};
    payload.group = std::move(name);
    return modify(*this, std::move(payload));
}

View View::accessibilityHeading() const {
    AccessibilityPayload payload{false, false};
    payload.heading = true;
    return modify(*this, std::move(payload));
}

View View::accessibilityAlert() const {
    AccessibilityPayload payload{false, false};
    payload.alert = true;
    return modify(*this, std::move(payload));
}

View View::accessibilityDescription(std::string description) const {
    AccessibilityPayload payload{false, false};
    payload.description = std::move(description);
    return modify(*this, std::move(payload));
}

View View::id(std::string identity) const { return modify(*this, IdPayload{std::move(identity)}); }

// The action sits behind a shared pointer to const, so copies of the payload share one MoveAction.
View View::onMove(MoveAction action) const {
    return modify(*this, OnMovePayload{std::make_shared<const MoveAction>(std::move(action))});
}

// Uses the same payload as Menu(), told apart by the flag: with true the child is the view that
// owns the menu, with false it is the menu's label.
View View::contextMenu(std::vector<MenuItem> items) const { return modify(*this, MenuPayload{std::move(items), true}); }

View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    return modify(*this, KeyboardShortcutPayload{std::move(shortcut)});
}

View View::onAppear(std::function<void()> action) const { return modify(*this, OnAppearPayload{std::move(action)}); }

// --- Text -------------------------------------------------------------------

Text::Text(std::string verbatim) : Text(std::vector<TextRun>{TextRun{std::move(verbatim), {}, {}, {}}}) {}

// The base is initialised before the member, so the payload must copy `runs` and only runs_ may
// move from it. Moving in the base as well would leave runs_ empty, and string() and the run
// modifiers would then see no text.
Text::Text(std::vector<TextRun> runs)
    : View(std::make_shared<const ViewNode>(ViewNode{TextPayload{runs}, {}})), runs_(std::move(runs)) {}

// The lookup happens when the Text is built, so a later change of language needs the view to be
// built again.
Text Text::localized(std::string_view key, std::string_view comment) { return Text(L10n::text(key, comment)); }

std::string Text::string() const {
    std::string s;
    for (const TextRun& run : runs_) s += run.string;
    return s;
}

// Fills in only the runs that have no weight yet, so the first weight set on a run stays:
// (Text("a").fontWeight(bold) + Text("b")).fontWeight(light) leaves "a" bold and makes "b" light.
// The result is a Text, not a wrapped View, so it can still be joined with +. foregroundColor and
// font below work alike.
Text Text::fontWeight(FontWeight weight) const {
    auto runs = runs_;
    for (TextRun& run : runs)
        if (!run.weight) run.weight = weight;
    return Text(std::move(runs));
}

Text Text::foregroundColor(Color color) const {
    auto runs = runs_;
    for (TextRun& run : runs)
        if (!run.color) run.color = color;
    return Text(std::move(runs));
}

Text Text::font(Font f) const {
    auto runs = runs_;
    for (TextRun& run : runs)
        if (!run.font) run.font = f;
    return Text(std::move(runs));
}

// Each run keeps its own styling, and no space is put between the two texts. Join before using
// modifiers such as padding, which return a plain View without runs.
Text operator+(const Text& a, const Text& b) {
    auto runs = a.runs_;
    runs.insert(runs.end(), b.runs_.begin(), b.runs_.end());
    return Text(std::move(runs));
}

// --- Builders -----------------------------------------------------------------

View Image(std::string systemName) { return make(ImagePayload{std::move(systemName)}); }

View Spacer(std::optional<double> minLength) { return make(SpacerPayload{minLength}); }

// Spacing is left unset, which is not the same as 0: the payload records that no choice was made.
View HStack(std::vector<View> children) {
    return HStack(VerticalAlignment::center, std::nullopt, std::move(children));
}

View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    // The payload's alignment covers both axes, but the caller chooses only the vertical one here;
    // the horizontal centre just fills the other half. VStack mirrors this.
    return make(StackPayload{StackKind::horizontal, Alignment{HorizontalAlignment::center, alignment}, spacing},
                std::move(children));
}

View VStack(std::vector<View> children) {
    return VStack(HorizontalAlignment::center, std::nullopt, std::move(children));
}

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    return make(StackPayload{StackKind::vertical, Alignment{alignment, VerticalAlignment::center}, spacing},
                std::move(children));
}

View ZStack(std::vector<View> children) { return ZStack(Alignment::center(), std::move(children)); }

View ZStack(Alignment alignment, std::vector<View> children) {
    return make(StackPayload{StackKind::depth, alignment, std::nullopt}, std::move(children));
}

View Group(std::vector<View> children) { return make(GroupPayload{}, std::move(children)); }

// The content function is stored, not called, since it needs a GeometryProxy that does not exist
// while the tree is being built.
View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return make(GeometryReaderPayload{std::move(content)});
}

// As in Text, the payload copies name and path before the members move from the parameters. The
// members are kept so that fill and stroke can build a fresh node.
Shape::Shape(std::string name, ShapePath path)
    : View(std::make_shared<const ViewNode>(ViewNode{ShapePayload{name, path, std::nullopt, {}, {}}, {}})),
      name_(std::move(name)),
      path_(std::move(path)) {}

// Makes a new shape node instead of wrapping this one, and returns a View, so stroke cannot
// follow. To have both, layer two shapes, as listPanel does with a background and an overlay.
View Shape::fill(ShapeStyle style) const { return make(ShapePayload{name_, path_, std::move(style), {}, {}}); }

View Shape::fill() const { return make(ShapePayload{name_, path_, std::nullopt, {}, {}}); }

View Shape::stroke(ShapeStyle style, StrokeStyle strokeStyle) const {
    return make(ShapePayload{name_, path_, std::nullopt, std::move(style), std::move(strokeStyle)});
}

View Shape::stroke(ShapeStyle style, double lineWidth) const {
    StrokeStyle s;
    s.lineWidth = lineWidth;
    return stroke(std::move(style), s);
}

Shape Rectangle() { return Shape("Rectangle", Shapes::rectangle()); }
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style) {
    return Shape("RoundedRectangle", Shapes::roundedRectangle(cornerRadius, style));
}
Shape Capsule(RoundedCornerStyle style) { return Shape("Capsule", Shapes::capsule(style)); }
Shape Circle() { return Shape("Circle", Shapes::circle()); }
Shape Path(ShapePath path) { return Shape("Path", std::move(path)); }

View Button(std::function<void()> action, View label) { return make(ButtonPayload{std::move(action)}, {label}); }

View Button(std::string verbatimTitle, std::function<void()> action) {
    return Button(std::move(action), Text(std::move(verbatimTitle)));
}

View Button(ButtonRole role, std::function<void()> action, View label) {
    return make(ButtonPayload{std::move(action), role}, {std::move(label)});
}

View Button(std::string verbatimTitle, ButtonRole role, std::function<void()> action) {
    return Button(role, std::move(action), Text(std::move(verbatimTitle)));
}

View Link(URL url, View label) { return make(LinkPayload{std::move(url)}, {label}); }

View Label(View title, View icon) { return make(LabelPayload{}, {std::move(title), std::move(icon)}); }

View Label(std::string verbatimTitle, std::string systemImage) {
    return Label(Text(std::move(verbatimTitle)), Image(std::move(systemImage)));
}

View Toggle(std::string label, Binding<bool> isOn) { return make(TogglePayload{std::move(label), std::move(isOn)}); }

View ProgressView() { return make(ProgressPayload{}); }

View TextField(std::string label, Binding<std::string> text, std::string prompt) {
    return make(TextFieldPayload{std::move(label), std::move(text), std::move(prompt), false});
}

// Differs from TextField only in the last flag; the binding still carries the text as an ordinary
// string.
View SecureField(std::string label, Binding<std::string> text, std::string prompt) {
    return make(TextFieldPayload{std::move(label), std::move(text), std::move(prompt), true});
}

// The range and step go into the payload as given, and the bound value is neither read nor clamped
// here.
View Stepper(std::string label, Binding<std::int64_t> value, std::int64_t minimum, std::int64_t maximum,
             std::int64_t step) {
    return make(StepperPayload{std::move(label), std::move(value), minimum, maximum, step});
}

View Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step,
            std::function<void(bool)> onEditingChanged) {
    return make(SliderPayload{std::move(value), minimum, maximum, step, std::move(onEditingChanged)});
}

View ScrollView(View content) { return make(ScrollViewPayload{}, {std::move(content)}); }

// The order matters: the padding comes before the frame, so the margin of 20 lies inside the
// stretched area. The infinite maximum width lets the column grow, and topLeading keeps narrow
// content in the corner instead of centred. The environment change is outermost, so it covers the
// scroll view and everything in it.
View Form(std::vector<View> content) {
    return ScrollView(VStack(HorizontalAlignment::leading, 20, std::move(content))
                          .padding(20)
                          .frame(FrameLimits{.maxWidth = std::numeric_limits<double>::infinity(),
                                             .alignment = Alignment::topLeading()}))
        .transformEnvironment([](EnvironmentValues& env) { env.inForm = true; });
}

View LabeledContent(std::string label, View content) {
    return make(LabeledContentPayload{std::move(label)}, {std::move(content)});
}

namespace {

// A view described by a body that is computed from a context instead of by a fixed node. Its open
// state is the caller's binding if there is one, otherwise state kept by the context under
// "expanded", closed at first.
struct DisclosureGroupView {
    View label;
    std::optional<Binding<bool>> isExpanded;
    View content;

    View body(ViewContext& ctx) const {
        const Binding<bool> open = isExpanded ? *isExpanded : ctx.state<bool>("expanded", false);
        // Read once, so that the chevron, the accessibility state and the content agree within one
        // pass. The button's action reads the binding again when pressed; using this value there
        // would toggle from an outdated state.
        const bool shown = open.get();
        View title = Button([open] { open.set(!open.get()); },
                            HStack(VerticalAlignment::center, 6,
                                   {Image(shown ? "chevron.down" : "chevron.right")
                                        .imageScale(ImageScale::small)
                                        .foregroundStyle(Color::secondary())
                                        .frame(FrameSize{10, std::nullopt}),
                                    label})
                                .contentShape())
                         .buttonStyle(ButtonStyle::plain);
        // The fourth accessibility field carries the open state. Closed content is replaced by an
        // empty view, so the stack has two entries either way. The indent of 16 is the chevron's
        // width of 10 plus the spacing of 6, which puts the content in line with the label; change
        // the three together.
        return VStack(HorizontalAlignment::leading, 6,
                      {modify(title, AccessibilityPayload{false, false, std::nullopt, shown}),
                       shown ? content.padding(Edges::leading, 16) : View()});
    }
};

}  // namespace

View DisclosureGroup(View label, View content) {
    return View(DisclosureGroupView{std::move(label), std::nullopt, std::move(content)});
}

View DisclosureGroup(View label, Binding<bool> isExpanded, View content) {
    return View(DisclosureGroupView{std::move(label), std::move(isExpanded), std::move(content)});
}

namespace {

// Background and border are attached to the scroll view, not to the rows, so they stay in place
// while the rows scroll. The border is an overlay so that rows cannot paint over it, and both
// shapes need the same radius of 6 to meet at the corners.
View listPanel(ListPayload payload, View rows) {
    return ScrollView(make(std::move(payload), {std::move(rows)}))
        .background(RoundedRectangle(6).fill(Color(SemanticColor::controlBackground)))
        .overlay(RoundedRectangle(6).stroke(Color(SemanticColor::separator), 1));
}

}  // namespace

View List(View rows) { return listPanel(ListPayload{std::nullopt}, std::move(rows)); }

// A binding that holds nothing means no row is selected at present, whereas the overload above
// passes no binding, so there is no selection to track.
View List(Binding<std::optional<std::string>> selection, View rows) {
    return listPanel(ListPayload{std::move(selection)}, std::move(rows));
}

View Menu(View label, std::vector<MenuItem> items) { return make(MenuPayload{std::move(items), false}, {std::move(label)}); }

// The box is built from the inside out: padding, stretched frame, then background and border, so
// the fill covers the padding and the full width. Headline font and heading mark wrap the header
// alone and do not reach the content.
View Section(View header, View content) {
    return VStack(
        HorizontalAlignment::leading, 6,
        {View(header).font(TextStyle::headline).accessibilityHeading(),
         VStack(HorizontalAlignment::leading, 8, {std::move(content)})
             .padding(EdgeInsets{10, 12, 10, 12})
             .frame(FrameLimits{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()})
             .background(RoundedRectangle(6).fill(Color(SemanticColor::controlBackground)))
             .overlay(RoundedRectangle(6).stroke(Color(SemanticColor::separator), 1))});
}

// Only the height is fixed, so this is a horizontal line in whichever container it is placed; it
// does not turn upright inside an HStack. It is hidden from accessibility because it carries no
// information.
View Divider() {
    return Rectangle().fill(Color(SemanticColor::separator)).frame(FrameSize{.height = 1.0}).accessibilityHidden();
}

}  // namespace ovellin::view
