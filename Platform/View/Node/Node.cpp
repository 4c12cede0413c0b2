/*
 * Prints and searches a resolved view tree without changing it. The queries walk parent before
 * children: visit reaches the whole tree and carries the collecting queries, while find stops at
 * the first match and serves findText and findImage. What a node is comes from the variant it
 * holds, so the queries test the variant before trusting a value read from it. Node pointers
 * handed back belong to the tree and last no longer than its nodes.
 */
#include "Platform/View/Node/Node.h"

#include <sstream>

#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::view {
namespace {

// Depends on the template parameter, so the static_assert below fires when its branch is
// instantiated and not when the template is merely parsed.
template <class>
constexpr bool alwaysFalse = false;

const char* controlName(ControlKind kind) {
    switch (kind) {
    case ControlKind::toggle: return "Toggle";
    case ControlKind::progress: return "ProgressView";
    case ControlKind::textField: return "TextField";
    case ControlKind::secureField: return "SecureField";
    case ControlKind::menuPicker: return "Picker(menu)";
    case ControlKind::segmentedPicker: return "Picker(segmented)";
    case ControlKind::radioGroup: return "Picker(radioGroup)";
    case ControlKind::stepper: return "Stepper";
    case ControlKind::slider: return "Slider";
    }
    return "Control";
}

// The branch is picked at compile time for each alternative of NodeData; stacks and controls then
// look at their kind at run time. A new alternative without a branch here stops the build.
const char* kindName(const Node& n) {
    return std::visit(
        [](const auto& data) -> const char* {
            using D = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<D, TextData>) return "Text";
            else if constexpr (std::is_same_v<D, ImageData>) return "Image";
            else if constexpr (std::is_same_v<D, SpacerData>) return "Spacer";
            else if constexpr (std::is_same_v<D, ShapeData>) return "Shape";
            else if constexpr (std::is_same_v<D, StackData>)
                return data.kind == StackKind::horizontal ? "HStack"
                       : data.kind == StackKind::vertical ? "VStack"
                                                          : "ZStack";
            else if constexpr (std::is_same_v<D, GeometryReaderData>) return "GeometryReader";
            else if constexpr (std::is_same_v<D, PaddingData>) return "Padding";
            else if constexpr (std::is_same_v<D, FrameData>) return "Frame";
            else if constexpr (std::is_same_v<D, FlexFrameData>) return "FlexFrame";
            else if constexpr (std::is_same_v<D, FixedSizeData>) return "FixedSize";
            else if constexpr (std::is_same_v<D, DecorationData>) return "Decoration";
            else if constexpr (std::is_same_v<D, ComponentData>) return "Component";
            else if constexpr (std::is_same_v<D, ScrollData>) return "ScrollView";
            else if constexpr (std::is_same_v<D, ListRowData>) return "ListRow";
            else if constexpr (std::is_same_v<D, ControlData>)
                return controlName(data.kind);
            else static_assert(alwaysFalse<D>, "every kind of node has a name");
        },
        n.data);
}

// Writes one line per node, indented two spaces a level, so depth 2 starts after four spaces.
// Frames are relative to the root, not to the parent printed above.
void dumpNode(const Node& n, int depth, std::ostringstream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << kindName(n);
    if (const auto* c = n.as<ComponentData>()) out << " " << (c->type ? c->type->name() : "");
    if (n.as<TextData>()) out << " \"" << n.text() << "\"";
    if (const auto* i = n.as<ImageData>()) out << " " << i->systemName;
    if (const auto* s = n.as<ShapeData>()) out << " " << s->name;
    // Printed even when labelHidden is set, since the label still names the control.
    if (const auto* c = n.as<ControlData>(); c && !c->label.empty()) out << " \"" << c->label << "\"";
    if (n.disabled) out << " disabled";
    out << " (" << Number::shortest(n.frame.x) << ", " << Number::shortest(n.frame.y) << ", "
        << Number::shortest(n.frame.width) << " x " << Number::shortest(n.frame.height) << ")";
    if (n.link) out << " link=" << n.link->string();
    if (n.action) out << " button";
    if (n.menu) out << " menu";
    if (n.tooltip) out << " tooltip";
    out << "\n";
    for (const auto& child : n.children) dumpNode(*child, depth + 1, out);
}

}  // namespace

// Joins the runs as UTF-16 and converts once. It reads the runs, not the laid-out lines, so
// truncation does not shorten the result.
std::string TextData::string() const {
    std::u16string all;
    for (const ResolvedRun& run : runs) all += run.text;
    return Unicode::fromUTF16(all);
}

// A list row counts only when its list has a selection. Controls other than toggles do not count
// by themselves. Resolving relies on this to keep an outer button or link from taking over a node
// that already acts.
bool Node::isInteractive() const {
    if (const auto* row = as<ListRowData>(); row && row->selection) return true;
    return static_cast<bool>(action) || link.has_value() || menu.has_value() || toggle() != nullptr;
}

const ControlData* Node::toggle() const {
    const auto* c = as<ControlData>();
    return c && c->kind == ControlKind::toggle ? c : nullptr;
}

// Follows `children` only, so a popover's content, kept as an attachment, is not reached.
void Node::visit(const std::function<void(const Node&)>& fn) const {
    fn(*this);
    for (const auto& child : children) child->visit(fn);
}

std::vector<const Node*> Node::findAll(const std::function<bool(const Node&)>& predicate) const {
    std::vector<const Node*> found;
    visit([&](const Node& n) {
        if (predicate(n)) found.push_back(&n);
    });
    return found;
}

// Returns as soon as a node matches, and null when none does.
const Node* Node::find(const std::function<bool(const Node&)>& predicate) const {
    if (predicate(*this)) return this;
    for (const auto& child : children)
        if (const Node* n = child->find(predicate)) return n;
    return nullptr;
}

// The TextData test matters: text() is empty for other nodes too, so a search for an empty text
// would otherwise match a stack.
const Node* Node::findText(std::string_view text) const {
    return find([&](const Node& n) { return n.as<TextData>() && n.text() == text; });
}

std::vector<std::string> Node::texts() const {
    std::vector<std::string> result;
    visit([&](const Node& n) {
        if (n.as<TextData>()) result.push_back(n.text());
    });
    return result;
}

const Node* Node::findImage(std::string_view name) const {
    return find([&](const Node& n) {
        const auto* i = n.as<ImageData>();
        return i && i->systemName == name;
    });
}

std::vector<std::string> Node::imageNames() const {
    std::vector<std::string> result;
    visit([&](const Node& n) {
        if (const auto* i = n.as<ImageData>()) result.push_back(i->systemName);
    });
    return result;
}

std::string Node::text() const {
    const auto* t = as<TextData>();
    return t ? t->string() : std::string();
}

std::string Node::dump() const {
    std::ostringstream out;
    dumpNode(*this, 0, out);
    return out.str();
}

}  // namespace ovellin::view
