// The resolved view tree: what a declarative View becomes once its
// components are expanded and its environment applied. Layout writes each
// node's frame (in points, relative to the root) and, for text, its lines;
// painting, hit-testing and tests read them.
#pragma once
#include <algorithm>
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
#include "Platform/View/View.h"

namespace ovellin::view {

class Node;
struct PreparedText;
using NodeList = std::vector<std::unique_ptr<Node>>;

// A run of text with everything resolved but the colour's RGBA.
struct ResolvedRun {
    std::u16string text;
    ResolvedFont font;
    ShapeStyle style;
};

// A laid-out piece of one line: part of one run.
struct TextPiece {
    std::size_t run = 0;
    std::u16string text;
    ResolvedFont font;  // scaled by the text's scale factor
    double x = 0;       // from the text's left edge
    double width = 0;
};

struct TextLine {
    std::vector<TextPiece> pieces;
    double y = 0;  // top of the line, from the text's top edge
    double ascent = 0;
    double descent = 0;
    double height = 0;
    double width = 0;
    double baseline() const { return y + ascent; }
};

struct TextData {
    std::vector<ResolvedRun> runs;
    std::optional<int> lineLimit;
    TruncationMode truncationMode = TruncationMode::tail;
    double minimumScaleFactor = 1.0;
    bool selectable = false;  // a host shows it as a widget whose text can be selected and copied
    std::shared_ptr<PreparedText> prepared;  // line-breaking data, built by layout on first use
    // Set by layout.
    std::vector<TextLine> lines;
    double scale = 1.0;
    bool truncated = false;

    std::string string() const;  // all runs, UTF-8
};

struct ImageData {
    std::string systemName;
    double pointSize = 13;
    double scaleFactor = 1.0;
    ShapeStyle style;
};

struct SpacerData {
    double minLength = 8;
    std::optional<Axis> axis;  // the axis of the stack it is in
};

struct ShapeData {
    std::string name;
    ShapePath path;
    std::optional<ShapeStyle> fill;
    std::optional<ShapeStyle> strokeColor;
    std::optional<StrokeStyle> stroke;
    PathData resolvedPath;  // set by layout, relative to the root
};

struct StackData {
    StackKind kind = StackKind::vertical;
    Alignment alignment;
    double spacing = 8;
};

struct GeometryReaderData {
    // Builds the reader's content for its size (called by layout).
    std::function<NodeList(Size)> build;
};

struct PaddingData {
    EdgeInsets insets;
};
struct FrameData {
    FrameSize frame;
};
struct FlexFrameData {
    FrameLimits frame;
};
struct FixedSizeData {
    bool horizontal = true;
    bool vertical = true;
};
// children[0] is the content, children[1] the background or overlay.
struct DecorationData {
    Alignment alignment;
    bool overlay = false;
};
// A vertically scrolling area; children[0] is its content. The offset is
// shared with the view's state, so it outlives re-renders.
struct ScrollData {
    std::shared_ptr<double> offset = std::make_shared<double>(0);
    double contentHeight = 0;  // set by layout

    // How far the content can move up in a frame of `height`.
    double maximumOffset(double height) const { return std::max(0.0, contentHeight - height); }
};
// Rows that can be dragged to a new place: the move action of the views
// they came from and their offset among those views.
struct RowMove {
    std::shared_ptr<const MoveAction> action;
    std::size_t index = 0;
};

// One row of a list; children[0] is the row's view, inset by 8 and 4.
struct ListRowData {
    std::string list;    // the identity of the list
    std::size_t index = 0;
    std::string rowId;   // the id its view was given, for the selection
    bool last = false;
    std::optional<Binding<std::optional<std::string>>> selection;
    bool selected = false;
    std::optional<RowMove> move;
};

// A program's own view: one child, its body.
struct ComponentData {
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> value;
};

// What a text field shows and does.
struct TextFieldControl {
    Binding<std::string> text;
    std::string prompt;
    std::function<void()> onSubmit;  // nothing: Return does nothing of the field's own
    bool plain = false;              // no border and no background
    ResolvedFont font;
};

// What a picker offers and which of its options is chosen.
struct PickerControl {
    std::vector<std::string> titles;
    Binding<int> selection;  // -1: none of them
};

// A stepper's value and its range.
struct StepperControl {
    Binding<std::int64_t> value;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t step = 1;
};

// A slider's value, range and steps.
struct SliderControl {
    Binding<double> value;
    double minimum = 0;
    double maximum = 1;
    std::optional<double> step;  // nothing: continuous
    std::function<void(bool)> onEditingChanged;
};

// A native control: the host shows a toolkit widget at the node's frame,
// the same widget for as long as the node keeps its identity.
struct ControlData {
    ControlKind kind = ControlKind::toggle;
    // The control's name for screen readers, and its visible title where
    // the control shows one (a toggle's) unless `labelHidden`.
    std::string label;
    bool labelHidden = false;
    Binding<bool> isOn;  // a toggle's value
    ControlSize size = ControlSize::regular;
    std::variant<std::monostate, TextFieldControl, PickerControl, StepperControl, SliderControl> detail;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&detail);
    }
    // The label a toggle shows beside its box.
    std::string shownLabel() const { return labelHidden ? std::string() : label; }
};

using NodeData = std::variant<TextData, ImageData, SpacerData, ShapeData, StackData, GeometryReaderData, PaddingData,
                              FrameData, FlexFrameData, FixedSizeData, DecorationData, ComponentData, ControlData,
                              ScrollData, ListRowData>;

struct PopoverAttachment {
    Binding<bool> isPresented;
    ArrowEdge arrowEdge = ArrowEdge::bottom;
    View content;
    EnvironmentValues environment;
    std::string identity;
};

// What layout measured for a proposal.
struct Measured {
    Size size;
    std::optional<double> firstBaseline;  // from the top edge
    std::optional<double> lastBaseline;
};

class Node {
public:
    explicit Node(NodeData dataValue) : data(std::move(dataValue)) {}

    NodeData data;
    NodeList children;

    // Attributes set by modifiers.
    double layoutPriority = 0;
    double opacity = 1;
    std::optional<std::string> tooltip;
    bool contentShape = false;
    bool clipped = false;          // its content is drawn inside its frame only
    std::function<void()> action;  // a button
    std::optional<URL> link;       // a link
    std::optional<std::vector<MenuItem>> menu;         // a menu's label: opened by a click
    std::optional<std::vector<MenuItem>> contextMenu;  // opened by a right-click
    std::optional<KeyboardShortcut> shortcut;          // acts as a click when pressed
    OpenURLAction openURL;         // how a link opens
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    std::optional<PopoverAttachment> popover;
    bool disabled = false;              // a button, link or control that does not act
    std::function<void()> onAppear;     // run by the tree when the node comes on screen
    bool accessibilityHidden = false;
    bool accessibilityCombine = false;
    std::optional<std::string> accessibilityLabel;
    std::optional<bool> accessibilityExpanded;  // a disclosure's title
    std::optional<std::string> accessibilityGroup;        // a grouping element around this node's elements
    bool accessibilityHeading = false;                    // its texts read as one heading
    bool accessibilityAlert = false;                      // its texts read as one alert
    std::optional<std::string> accessibilityDescription;  // read after the name of its element
    std::string identity;
    std::string viewId;              // the id given with `.id()`, if any
    std::optional<RowMove> rowMove;  // set by onMove

    // Set by layout: the frame relative to the root.
    Rect frame;

    template <class T>
    T* as() {
        return std::get_if<T>(&data);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&data);
    }
    // A button, a link, a menu, a toggle or a selectable list row (whether or not it is disabled).
    bool isInteractive() const;
    const ControlData* toggle() const;

    // The component value this node stands for, when it is a `C`.
    template <class C>
    const C* component() const {
        const auto* c = as<ComponentData>();
        if (!c || !c->type || *c->type != typeid(C)) return nullptr;
        return static_cast<const C*>(c->value.get());
    }

    // Queries for hosts and tests (depth-first, this node first).
    void visit(const std::function<void(const Node&)>& fn) const;
    std::vector<const Node*> findAll(const std::function<bool(const Node&)>& predicate) const;
    const Node* find(const std::function<bool(const Node&)>& predicate) const;
    // The first text node whose whole text is `text`.
    const Node* findText(std::string_view text) const;
    // Every text node's text in tree order.
    std::vector<std::string> texts() const;
    // The first image of the symbol `name`.
    const Node* findImage(std::string_view name) const;
    std::vector<std::string> imageNames() const;
    template <class C>
    std::vector<const Node*> findComponents() const {
        return findAll([](const Node& n) { return n.component<C>() != nullptr; });
    }
    // The text of a text node (empty for other nodes).
    std::string text() const;
    // A readable outline of the tree with frames, for test failures.
    std::string dump() const;

    // Layout cache (valid for one layout pass).
    std::vector<std::pair<ProposedSize, Measured>> cache;
    unsigned cachePass = 0;
};

}  // namespace ovellin::view
