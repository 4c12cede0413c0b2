// Declarative views: plain values that describe a tree. A program's own
// view is a struct with a `body()` (or `body(ViewContext&)` when it reads
// the environment or keeps state) and converts to `View` implicitly:
//
//   struct Badge {
//       std::string text;
//       View body() const { return Text(text).font(TextStyle::caption2).padding(4); }
//   };
//   View v = HStack(VerticalAlignment::center, 6, {Badge{"new"}, Spacer()});
//
// A `View` is resolved (components expanded, environment applied) into a
// Node tree, laid out and drawn by a host (see ViewTree.h).
#pragma once
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/View/Environment.h"
#include "Platform/View/Geometry.h"
#include "Platform/View/Shape.h"
#include "Platform/View/State.h"
#include "Platform/View/Style/Color.h"
#include "Platform/View/Style/Font.h"

namespace ovellin::view {

class View;
struct ViewNode;

// Modifier keys of a keyboard shortcut. `command` is the platform's command
// key: Ctrl on Linux.
enum class EventModifiers : unsigned { none = 0, command = 1, shift = 2, option = 4 };
constexpr EventModifiers operator|(EventModifiers a, EventModifiers b) {
    return static_cast<EventModifiers>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(EventModifiers set, EventModifiers m) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(m)) == static_cast<unsigned>(m);
}

// A key with its modifiers. `key` is one character, or "\r" for Return
// (Enter too) and "\x1b" for Escape.
struct KeyboardShortcut {
    std::string key;
    EventModifiers modifiers = EventModifiers::command;

    // Return: the window's default button.
    static KeyboardShortcut defaultAction() { return {"\r", EventModifiers::none}; }
    // Escape.
    static KeyboardShortcut cancelAction() { return {"\x1b", EventModifiers::none}; }
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// One entry of a menu: a button with a title (shown verbatim) and an
// action, with a symbol before its title if given, or a divider line.
struct MenuItem {
    std::string title;
    std::function<void()> action;
    std::optional<std::string> systemImage;
    bool disabled = false;
    bool divider = false;

    static MenuItem button(std::string title, std::function<void()> action) {
        return MenuItem{std::move(title), std::move(action), std::nullopt, false, false};
    }
    static MenuItem button(std::string title, std::string systemImage, std::function<void()> action) {
        return MenuItem{std::move(title), std::move(action), std::move(systemImage), false, false};
    }
    static MenuItem separator() { return MenuItem{{}, nullptr, std::nullopt, false, true}; }
};

// What a list does when rows move: the offsets of the moved rows and the
// offset they go before.
using MoveAction = std::function<void(const std::vector<std::size_t>& source, std::size_t destination)>;

// What a component's body may read while it is built: the environment it
// is drawn in and its own state.
class ViewContext {
public:
    ViewContext(const EnvironmentValues& environment, std::string identity, StateStore* store)
        : environment_(environment), identity_(std::move(identity)), store_(store) {}

    const EnvironmentValues& environment() const { return environment_; }
    template <EnvironmentKey K>
    typename K::Value environment() const {
        return environment_.get<K>();
    }
    // View state named `name`, kept while this view keeps its identity.
    template <class T>
    Binding<T> state(const std::string& name, T initial) {
        if (!store_) {
            auto value = std::make_shared<T>(initial);
            return Binding<T>([value] { return *value; }, [value](T v) { *value = std::move(v); });
        }
        return store_->binding<T>(identity_ + "#" + name, std::move(initial));
    }
    const std::string& identity() const { return identity_; }

private:
    const EnvironmentValues& environment_;
    std::string identity_;
    StateStore* store_;
};

template <class C>
concept ContextComponent = requires(const C& c, ViewContext& ctx) {
    { c.body(ctx) } -> std::convertible_to<View>;
};
template <class C>
concept PlainComponent = requires(const C& c) {
    { c.body() } -> std::convertible_to<View>;
};
template <class C>
concept Component = (ContextComponent<C> || PlainComponent<C>) && std::copy_constructible<C>;

// Fixed frame: each given length replaces the proposal on its axis.
struct FrameSize {
    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;
    Alignment alignment = Alignment::center();
};

// Flexible frame: the proposal clamped per axis, infinity allowed for the maxima.
struct FrameLimits {
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> idealWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> idealHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

enum class ArrowEdge { top, leading, bottom, trailing };

class View {
public:
    View();  // the empty view: takes no space, draws nothing
    explicit View(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}
    template <Component C>
    View(C component);

    const std::shared_ptr<const ViewNode>& node() const { return node_; }

    // Text and symbol images (through the environment).
    View font(Font font) const;
    View font(TextStyle style) const { return font(Font::system(style)); }
    View fontWeight(FontWeight weight) const;
    View bold() const { return fontWeight(FontWeight::bold); }
    View monospacedDigit() const;
    View foregroundStyle(ShapeStyle style) const;
    View foregroundColor(Color color) const { return foregroundStyle(std::move(color)); }
    View lineLimit(std::optional<int> lines) const;
    View truncationMode(TruncationMode mode) const;
    View minimumScaleFactor(double factor) const;
    View imageScale(ImageScale scale) const;
    View buttonStyle(ButtonStyle style) const;
    View labelStyle(LabelStyle style) const;
    View controlSize(ControlSize size) const;
    View textFieldStyle(TextFieldStyle style) const;
    View pickerStyle(PickerStyle style) const;
    // Controls below keep their labels for screen readers but do not show them.
    View labelsHidden() const;
    // Texts in this view can be selected with the mouse or keyboard and copied.
    View textSelection(bool enabled) const;
    // Runs `action` when the user submits a text field in this view (Return).
    View onSubmit(std::function<void()> action) const;
    // Buttons, links and controls in this view do not act; `disabled(false)`
    // does not enable what a surrounding view disabled.
    View disabled(bool disabled) const;

    // Layout.
    View layoutPriority(double priority) const;
    View fixedSize() const { return fixedSize(true, true); }
    View fixedSize(bool horizontal, bool vertical) const;
    View frame(FrameSize frame) const;
    View frame(FrameLimits frame) const;
    View padding(double length) const { return padding(Edges::all, length); }
    View padding(Edges edges, double length) const;
    View padding(EdgeInsets insets) const;
    View background(View content, Alignment alignment = Alignment::center()) const;
    View overlay(View content, Alignment alignment = Alignment::center()) const;

    // Drawing and interaction.
    View opacity(double opacity) const;
    // Makes the whole rectangle of the view hit-testable, empty parts included.
    View contentShape() const;
    // Draws nothing of the view's content outside its frame.
    View clipped() const;
    View help(std::string tooltip) const;  // plain text, never markup
    // The name screen readers read for this view (a button, link, menu or
    // control), in place of its texts.
    View accessibilityLabel(std::string label) const;
    View popover(Binding<bool> isPresented, ArrowEdge arrowEdge, View content) const;
    View accessibilityCombine() const;
    View accessibilityHidden(bool hidden = true) const;
    // One grouping element named `name` around the elements of this view (a
    // card, named by its title), so a screen reader can move group by group.
    View accessibilityGroup(std::string name) const;
    // The texts of this view read as one heading.
    View accessibilityHeading() const;
    // The texts of this view read as one alert, which screen readers read
    // out as it appears or changes: an error that comes while the user
    // waits (a sign-in refused, a check that failed).
    View accessibilityAlert() const;
    // What a screen reader reads after the name of the element this view
    // makes or lies in (a row's severity, which only a symbol shows), or of
    // a control in it (a change is read out while the control has the focus).
    View accessibilityDescription(std::string description) const;
    // Explicit identity (for state and ForEach).
    View id(std::string identity) const;
    // On a ForEach (or any views) in a List: its rows can be dragged to a new
    // place among them. `action` gets the offsets of the moved rows among
    // these views and the offset, in their order before the move, that they
    // go before; it is not called for a drop that changes nothing.
    View onMove(MoveAction action) const;
    // Runs `action` when the view comes on screen: when its host shows it,
    // and again whenever it enters the tree afresh or the host is shown again.
    View onAppear(std::function<void()> action) const;
    // Runs this button (or link, or opens this menu) when `shortcut` is
    // pressed in its window, unless it is disabled. A focused text field
    // with a submit action keeps Return for itself.
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    // A menu of `items` that opens where the user right-clicks this view.
    View contextMenu(std::vector<MenuItem> items) const;

    // Environment.
    template <EnvironmentKey K>
    View environment(typename K::Value value) const {
        return transformEnvironment([value](EnvironmentValues& env) { env.set<K>(value); });
    }
    View transformEnvironment(std::function<void(EnvironmentValues&)> transform) const;

private:
    std::shared_ptr<const ViewNode> node_;
};

// One run of a text: its characters and, when set, its own weight and colour.
struct TextRun {
    std::string string;
    std::optional<FontWeight> weight;
    std::optional<Color> color;
    std::optional<Font> font;
};

// Text, shown as plain text (never interpreted as markup). Concatenating
// texts keeps each part's own weight and colour.
class Text : public View {
public:
    // The characters verbatim.
    explicit Text(std::string verbatim);
    Text(const char* verbatim) : Text(std::string(verbatim)) {}
    // The localized text of `key` (L10n::text).
    static Text localized(std::string_view key, std::string_view comment = {});

    const std::vector<TextRun>& runs() const { return runs_; }
    std::string string() const;

    // Run-level attributes, applied to the runs that do not set their own.
    Text fontWeight(FontWeight weight) const;
    Text bold() const { return fontWeight(FontWeight::bold); }
    Text foregroundColor(Color color) const;
    Text foregroundStyle(Color color) const { return foregroundColor(std::move(color)); }
    Text font(Font font) const;
    Text font(TextStyle style) const { return font(Font::system(style)); }
    using View::foregroundStyle;

    friend Text operator+(const Text& a, const Text& b);

private:
    explicit Text(std::vector<TextRun> runs);
    std::vector<TextRun> runs_;
};

// A symbol image by name (see Symbols.h), sized by the font and image scale
// of its environment and coloured with its foreground style.
View Image(std::string systemName);

// A flexible space along its stack's axis, at least `minLength` long
// (default 8 points).
View Spacer(std::optional<double> minLength = std::nullopt);

View HStack(std::vector<View> children);
View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
// Several views that a stack treats as its own children.
View Group(std::vector<View> children);

// The size the reader is laid out at, handed to its content.
struct GeometryProxy {
    Size size;
};
// Takes all the space offered and builds its content for that size
// (placed at its top-leading corner).
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// One view per element, each with the identity `id(element)`.
template <class Range, class IdFn, class ContentFn>
View ForEach(const Range& items, IdFn id, ContentFn content) {
    std::vector<View> children;
    for (const auto& item : items) children.push_back(View(content(item)).id(std::string(id(item))));
    return Group(std::move(children));
}

// A shape filled with a style, or stroked; a bare shape fills with the
// foreground style.
class Shape : public View {
public:
    Shape(std::string name, ShapePath path);
    View fill(ShapeStyle style) const;
    View fill() const;  // the foreground style
    View stroke(ShapeStyle style, StrokeStyle strokeStyle) const;
    View stroke(ShapeStyle style, double lineWidth = 1) const;
    const ShapePath& path() const { return path_; }

private:
    std::string name_;
    ShapePath path_;
};

Shape Rectangle();
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape Circle();
// A shape drawn by `path` in the rectangle it is laid out in.
Shape Path(ShapePath path);

// What a button does, for its look and its keys: a cancel button answers
// Escape (unless it has a shortcut of its own); a destructive one is drawn
// in red.
enum class ButtonRole { none, cancel, destructive };

// A button: `label`, acting on click, drawn in the environment's button
// style and control size.
View Button(std::function<void()> action, View label);
View Button(std::string verbatimTitle, std::function<void()> action);
View Button(ButtonRole role, std::function<void()> action, View label);
View Button(std::string verbatimTitle, ButtonRole role, std::function<void()> action);


// A link that opens `url` through the environment's open-URL action; its
// label is tinted unless the plain button style is set.
View Link(URL url, View label);
// A text and an icon side by side.
View Label(View title, View icon);
View Label(std::string verbatimTitle, std::string systemImage);

// A switch titled `label` that shows and sets `isOn` (a native check box).
View Toggle(std::string label, Binding<bool> isOn);
// An indeterminate progress indicator, sized by the environment's control size.
View ProgressView();
// A one-line field that shows and edits `text`. `label` is its name for
// screen readers (a labelled row shows its own label instead), `prompt`
// shows while it is empty. Every edit writes the binding; while the user
// edits the field it keeps what they typed, whatever the binding answers,
// and it shows the binding's value again when editing ends (Return or the
// focus leaving). Return runs the environment's submit action.
View TextField(std::string label, Binding<std::string> text, std::string prompt = {});
// A text field that hides its characters.
View SecureField(std::string label, Binding<std::string> text, std::string prompt = {});

// One choice of a picker: the text it shows (verbatim) and its value.
template <class T>
struct PickerOption {
    std::string title;
    T value;
};

// Chooses one of `options` for `selection`, drawn in the environment's
// picker style (a pop-up menu unless told otherwise). Its label stands
// before it (in a form, at the leading end of the row) and names it for
// screen readers. A selection equal to no option shows no choice; choosing
// an option writes its value. `T` is compared with ==.
template <class T>
View Picker(std::string label, Binding<T> selection, std::vector<PickerOption<T>> options);

// Raises or lowers `value` by `step` within `minimum`...`maximum` (both
// included), never beyond them; the user can also type a number. Its label
// stands before it (a label that shows the value is built with it).
View Stepper(std::string label, Binding<std::int64_t> value, std::int64_t minimum, std::int64_t maximum,
             std::int64_t step = 1);

// Sets `value` within `minimum`...`maximum` by dragging, continuously or,
// with `step`, in steps from the minimum; every movement writes the
// binding. `onEditingChanged` hears true when a drag begins and false when
// it ends. It takes the width it is offered; a labelled row names it.
View Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step = std::nullopt,
            std::function<void(bool)> onEditingChanged = nullptr);
// A vertically scrolling area: it takes the space it is offered and shows
// `content` (proposed its width, as high as it likes) from the top, moved up
// by its scroll position, which it keeps across re-renders while it keeps
// its identity. The host shows a scroll bar whenever the content is taller.
View ScrollView(View content);
// A settings form: its views one below the other, 20 points apart and
// padded by 20, in a scrolling area that takes the space offered. In a form
// a labelled control (a picker, a stepper) stands at the trailing end of
// its row.
View Form(std::vector<View> content);
// A labelled row: `label` at the leading end, `content` at the trailing
// end. A control in `content` without a label of its own takes `label` as
// its name for screen readers.
View LabeledContent(std::string label, View content);
// A title that shows `content` below it, indented, while it is expanded:
// collapsed until the user opens it with a click on the title (or its press
// action, for a screen reader, which also hears whether it is expanded).
// With `isExpanded` the caller keeps the state; without, the view does.
View DisclosureGroup(View label, View content);
View DisclosureGroup(View label, Binding<bool> isExpanded, View content);
// Rows one below the other, one row per view of `rows` (a ForEach gives one
// per element), separated by hairlines, on a panel in a scrolling area that
// takes the space offered. With `selection`, a click on a row (away from
// its buttons and controls) selects it: the selection is the id the row's
// view was given (by ForEach or `.id()`), and the row shows it.
View List(View rows);
View List(Binding<std::optional<std::string>> selection, View rows);
// A menu: `label` drawn as it is (no bezel, no indicator), which opens a
// native menu of `items` below it when clicked or pressed by a screen
// reader. A label without text is named by its tooltip or accessibility
// label.
View Menu(View label, std::vector<MenuItem> items);
// A titled group of a form: the header above, the content on a rounded
// panel. Screen readers read the header as a heading.
View Section(View header, View content);
// A horizontal hairline in the separator colour, as wide as it is offered
// (the width of the vertical stack it stands in). Screen readers skip it.
View Divider();

// --- implementation details -------------------------------------------------

struct TextPayload {
    std::vector<TextRun> runs;
};
struct ImagePayload {
    std::string systemName;
};
struct SpacerPayload {
    std::optional<double> minLength;
};
struct ShapePayload {
    std::string name;
    ShapePath path;
    std::optional<ShapeStyle> fill;  // nothing with no stroke: the foreground style
    std::optional<ShapeStyle> strokeColor;
    std::optional<StrokeStyle> stroke;
};
enum class StackKind { horizontal, vertical, depth };
struct StackPayload {
    StackKind kind;
    Alignment alignment;
    std::optional<double> spacing;
};
struct GroupPayload {};
struct GeometryReaderPayload {
    std::function<View(const GeometryProxy&)> content;
};
struct ButtonPayload {
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
};
struct KeyboardShortcutPayload {
    KeyboardShortcut shortcut;
};
struct LinkPayload {
    URL url;
};
struct LabelPayload {};  // children: title, icon
struct TogglePayload {
    std::string label;
    Binding<bool> isOn;
};
struct ProgressPayload {};
struct PickerPayload {
    std::string label;
    Binding<int> selection;  // the index of the chosen option; -1 for none
    std::vector<std::string> titles;
};
struct StepperPayload {
    std::string label;
    Binding<std::int64_t> value;
    std::int64_t minimum;
    std::int64_t maximum;
    std::int64_t step;
};
struct SliderPayload {
    Binding<double> value;
    double minimum;
    double maximum;
    std::optional<double> step;
    std::function<void(bool)> onEditingChanged;
};
struct ScrollViewPayload {};
struct MenuPayload {
    std::vector<MenuItem> items;
    bool context;  // opened by a right-click on the view, not by a click
};
struct ListPayload {
    std::optional<Binding<std::optional<std::string>>> selection;
};
struct OnMovePayload {
    std::shared_ptr<const MoveAction> action;
};
struct LabeledContentPayload {
    std::string label;
};
struct TextFieldPayload {
    std::string label;
    Binding<std::string> text;
    std::string prompt;
    bool secure;
};
struct OnAppearPayload {
    std::function<void()> action;
};
struct ComponentPayload {
    const std::type_info* type;
    std::shared_ptr<const void> value;
    std::function<View(ViewContext&)> body;
};
struct EnvironmentPayload {
    std::function<void(EnvironmentValues&)> transform;
};
struct PaddingPayload {
    EdgeInsets insets;
};
struct FramePayload {
    FrameSize frame;
};
struct FlexFramePayload {
    FrameLimits frame;
};
struct FixedSizePayload {
    bool horizontal;
    bool vertical;
};
struct LayoutPriorityPayload {
    double priority;
};
struct DecorationPayload {
    View content;
    Alignment alignment;
    bool overlay;
};
struct OpacityPayload {
    double opacity;
};
struct ContentShapePayload {};
struct ClipPayload {};
struct HelpPayload {
    std::string text;
};
struct PopoverPayload {
    Binding<bool> isPresented;
    ArrowEdge arrowEdge;
    View content;
};
struct AccessibilityPayload {
    bool combine;
    bool hidden;
    std::optional<std::string> label = std::nullopt;
    std::optional<bool> expanded = std::nullopt;  // a disclosure's state
    std::optional<std::string> group = std::nullopt;
    bool heading = false;
    std::optional<std::string> description = std::nullopt;
    bool alert = false;
};
struct IdPayload {
    std::string identity;
};

using ViewPayload = std::variant<
    TextPayload, ImagePayload, SpacerPayload, ShapePayload, StackPayload, GroupPayload, GeometryReaderPayload,
    ButtonPayload, LinkPayload, LabelPayload, ComponentPayload, EnvironmentPayload, PaddingPayload, FramePayload,
    FlexFramePayload, FixedSizePayload, LayoutPriorityPayload, DecorationPayload, OpacityPayload, ContentShapePayload,
    ClipPayload, HelpPayload, PopoverPayload, AccessibilityPayload, IdPayload, TogglePayload, ProgressPayload,
    OnAppearPayload, TextFieldPayload, PickerPayload, StepperPayload, SliderPayload, ScrollViewPayload,
    LabeledContentPayload, ListPayload, OnMovePayload, MenuPayload, KeyboardShortcutPayload>;

// One node of a declarative tree. Modifiers have their one child in `children`.
struct ViewNode {
    ViewPayload payload;
    std::vector<View> children;
};

template <class T>
View Picker(std::string label, Binding<T> selection, std::vector<PickerOption<T>> options) {
    auto values = std::make_shared<std::vector<T>>();
    std::vector<std::string> titles;
    for (auto& option : options) {
        titles.push_back(std::move(option.title));
        values->push_back(std::move(option.value));
    }
    Binding<int> index(
        [selection, values]() -> int {
            const T current = selection.get();
            for (std::size_t i = 0; i < values->size(); ++i)
                if ((*values)[i] == current) return static_cast<int>(i);
            return -1;
        },
        [selection, values](int i) {
            if (i >= 0 && static_cast<std::size_t>(i) < values->size()) selection.set((*values)[static_cast<std::size_t>(i)]);
        });
    return View(std::make_shared<const ViewNode>(
        ViewNode{PickerPayload{std::move(label), std::move(index), std::move(titles)}, {}}));
}

template <Component C>
View::View(C component) {
    auto value = std::make_shared<const C>(std::move(component));
    ComponentPayload payload{&typeid(C), value, nullptr};
    payload.body = [value](ViewContext& ctx) -> View {
        if constexpr (ContextComponent<C>) return View(value->body(ctx));
        else return View(value->body());
    };
    node_ = std::make_shared<const ViewNode>(ViewNode{std::move(payload), {}});
}

}  // namespace ovellin::view
