// Form controls without a toolkit: the sizes of toggles, text fields,
// progress indicators and bordered buttons, the disabled environment,
// bindings, submit actions and accessibility, appear actions and form
// sections.
#include <gtest/gtest.h>

#include <memory>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

// A Bool owned by the test.
struct Flag {
    // Held by shared pointer so that the binding's closures and the test look at one bool: a write
    // through the view shows in *value, and a write to *value shows in the view.
    std::shared_ptr<bool> value = std::make_shared<bool>(false);
    Binding<bool> binding() const {
        // The closures capture this copy of the pointer and not `this`, so a binding keeps its
        // storage alive and works even after the Flag it came from is gone.
        auto v = value;
        return Binding<bool>([v] { return *v; }, [v](bool on) { *v = on; });
    }
};

// A String owned by the test.
struct Words {
    // Starts as the empty string, so the fields in the size table are laid out without text of
    // their own; tests that need a value write it before the layout.
    std::shared_ptr<std::string> value = std::make_shared<std::string>();
    Binding<std::string> binding() const {
        auto v = value;
        return Binding<std::string>([v] { return *v; }, [v](std::string s) { *v = std::move(s); });
    }
};

// An Int owned by the test.
struct Choice {
    // Starts at 0, the tag of the first entry of twoOptions(), so a picker bound to a fresh Choice
    // has "ab" selected.
    std::shared_ptr<int> value = std::make_shared<int>(0);
    Binding<int> binding() const {
        auto v = value;
        return Binding<int>([v] { return *v; }, [v](int i) { *v = i; });
    }
};

// A number owned by the test, for steppers (std::int64_t) and sliders (double).
template <class T>
struct Number {
    // make_shared<T>() value-initialises, so the number starts at 0 and not at an indeterminate
    // value.
    std::shared_ptr<T> value = std::make_shared<T>();
    Binding<T> binding() const {
        auto v = value;
        return Binding<T>([v] { return *v; }, [v](T t) { *v = t; });
    }
};

// The two labels differ in length on purpose of the size table: at 6.5 a character they are 13 and
// 26 wide, so a size taken from the widest option differs from one taken from the first or from
// the sum.
std::vector<PickerOption<int>> twoOptions() { return {{"ab", 0}, {"abcd", 1}}; }

// Returns the first control that find() meets and does not check that it is the sole one, so use
// it on trees with a single control. The reference points into the tree: read it before the next
// rebuild. Without a control it throws with a dump of the tree, which fails the test with the
// reason shown.
const Node& onlyControl(const ViewTree& tree) {
    const Node* n = tree.root()->find([](const Node& m) { return m.as<ControlData>() != nullptr; });
    if (!n) throw std::runtime_error("no control in\n" + tree.root()->dump());
    return *n;
}

// The outermost node of the button whose label holds `text`.
const Node& buttonWith(const ViewTree& tree, std::string_view text) {
    // Both conditions are needed: a stack around the button holds the text too but has no action,
    // and the text node inside it is not the button. A disabled button is found as well, as long
    // as its node keeps its action.
    const Node* n = tree.root()->find([&](const Node& m) { return m.action && m.findText(text); });
    if (!n) throw std::runtime_error("no button \"" + std::string(text) + "\" in\n" + tree.root()->dump());
    return *n;
}

// Lays out each view of the table as the root of its own tree and compares the root's frame size.
// The numbers follow from the fixed test metrics: a character is half the font size wide and a
// line is as high as the font size, so "ab" at 13 points is 13 × 13.
TEST(Controls, SizesComeFromTheMeasurer) {
    // These values are captured by reference in the table's lambdas, so they have to be declared
    // before it. No row changes them: each view is sized with the toggle off, the text empty and
    // the numbers at 0.
    Flag flag;
    Words text;
    Choice choice;
    Number<std::int64_t> days;
    Number<double> level;
    const struct {
        const char* name;
        // A factory and not a finished view, so that each view is built inside the loop, under the
        // trace that names its row.
        std::function<View()> view;
        Size size;
        // Rows that leave this out propose neither width nor height and get the ideal size. A row
        // that gives one shows whether the view follows it: a text field offered 240 × 50 takes
        // the width and keeps its height of 21.
        ProposedSize proposal = {};
    } cases[] = {
        // Box 14, gap 6, five 13-point characters of 6.5; a line of 13 is
        // lower than the 16-point minimum.
        {"toggle", [&] { return Toggle("Share", flag.binding()); }, {52.5, 16}},
        {"small toggle: an 11-point label", [&] { return Toggle("ab", flag.binding()).controlSize(ControlSize::small); },
         {31, 16}},
        {"toggle without a label is its box", [&] { return Toggle("", flag.binding()); }, {14, 16}},
        {"progress indicator", [] { return ProgressView(); }, {32, 32}},
        {"small progress indicator", [] { return ProgressView().controlSize(ControlSize::small); }, {16, 16}},
        // A bordered button's label takes the control's font and padding:
        // 13 points, 10 × 3 regular; 11 points, 8 × 2 small.
        {"bordered button", [] { return Button("ab", [] {}).buttonStyle(ButtonStyle::bordered); }, {33, 19}},
        {"small bordered button",
         [] { return Button("ab", [] {}).buttonStyle(ButtonStyle::bordered).controlSize(ControlSize::small); },
         {27, 15}},
        {"prominent button: the same bezel",
         [] { return Button("ab", [] {}).buttonStyle(ButtonStyle::borderedProminent); }, {33, 19}},
        {"plain button: just its label", [] { return Button("ab", [] {}); }, {13, 13}},
        {"a control ignores what it is offered", [&] { return Toggle("Share", flag.binding()); }, {52.5, 16},
         {10.0, 10.0}},
        {"hidden label: the box alone", [&] { return Toggle("Share", flag.binding()).labelsHidden(); }, {14, 16}},
        // A field: 100 wide unless offered a width; a 13-point line and 4 above and below.
        {"text field at its ideal width", [&] { return TextField("Branches", text.binding()); }, {100, 21}},
        {"text field takes the width offered", [&] { return TextField("Branches", text.binding()); }, {240, 21},
         {240.0, 50.0}},
        {"secure field", [&] { return SecureField("Token", text.binding(), "ghp_…"); }, {100, 21}},
        {"plain field: no border", [&] { return TextField("Search", text.binding()).textFieldStyle(TextFieldStyle::plain); },
         {100, 13}},
        {"small field: the small control font",
         [&] { return TextField("Search", text.binding()).controlSize(ControlSize::small); }, {100, 19}},
        {"the field's own font", [&] { return TextField("Pattern", text.binding()).font(Font::system(10)); }, {100, 18}},
        // Pickers: the widest option (13-point, 6.5 a character) plus 32 for
        // a pop-up; every option plus 20 for segments; for radio buttons a
        // 14-point button, a gap of 6 and the widest option, rows of 16, 6 apart.
        {"pop-up picker", [&] { return Picker<int>("", choice.binding(), twoOptions()); }, {58, 21}},
        {"its label before it, 8 apart", [&] { return Picker<int>("L", choice.binding(), twoOptions()); }, {72.5, 21}},
        {"hidden label", [&] { return Picker<int>("L", choice.binding(), twoOptions()).labelsHidden(); }, {58, 21}},
        {"segmented picker",
         [&] { return Picker<int>("", choice.binding(), twoOptions()).pickerStyle(PickerStyle::segmented); }, {79, 21}},
        {"radio group",
         [&] {
             // Three options make the row gaps visible in the height: 3 × 16 + 2 × 6 = 60. The
             // width is 14 + 6 + 26 = 46, with 26 for "abcd", the widest label.
             return Picker<int>("", choice.binding(), {{"ab", 0}, {"abcd", 1}, {"x", 2}})
                 .pickerStyle(PickerStyle::radioGroup);
         },
         {46, 60}},
        // A stepper: room for "30" and the arrows; its label before it.
        {"stepper", [&] { return Stepper("", days.binding(), 1, 30); }, {41, 21}},
        {"stepper with its label", [&] { return Stepper("x 3", days.binding(), 1, 30); }, {68.5, 21}},
        {"slider", [&] { return Slider(level.binding(), 0, 1); }, {100, 20}},
        {"a slider takes the width offered", [&] { return Slider(level.binding(), 0, 1); }, {250, 20}, {250.0, 60.0}},
        {"small pop-up: 11-point options", [&] {
             // The smaller font changes the text but not the 32 added for the pop-up: 4 × 5.5 + 32
             // = 54 wide. The height is 11 + 4 + 4 = 19.
             return Picker<int>("", choice.binding(), twoOptions()).controlSize(ControlSize::small);
         }, {54, 19}},
    };
    // The rows share one test body, so the trace is what tells in a failure message which of them
    // went wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = laidOut(c.view(), c.proposal);
        // An ASSERT because the next line dereferences the root. It leaves the whole test, so the
        // remaining rows do not run, while a wrong size below is reported and the loop goes on.
        ASSERT_TRUE(tree->root());
        EXPECT_EQ(tree->root()->frame.size(), c.size) << tree->root()->dump();
    }
}

// The larger text fixes the row's baseline at 20.8, so the toggle has to be moved down until its
// own label baseline, 11.9 below its top, meets it: its frame starts at y = 8.9.
TEST(Controls, AToggleSitsOnTheBaselineOfItsRow) {
    Flag flag;
    auto tree = laidOut(HStack(VerticalAlignment::firstTextBaseline, 0,
                               {Text("Big").font(Font::system(26)), Toggle("x", flag.binding())}),
                        {});
    // The text's baseline is at 0.8 × 26; the toggle's label baseline lies
    // 1.5 + 10.4 below its top (a 13-point line centred in 16).
    EXPECT_DOUBLE_EQ(onlyControl(*tree).frame.y, 20.8 - 11.9) << tree->root()->dump();
}

// The same row as for the toggle, but the text field's baseline lies 14.4 below its top, so it
// starts higher, at y = 6.4.
TEST(Controls, AFieldsTextSitsOnTheBaselineOfItsRow) {
    Words text;
    auto tree = laidOut(HStack(VerticalAlignment::firstTextBaseline, 0,
                               {Text("Big").font(Font::system(26)), TextField("x", text.binding())}),
                        {});
    // 4 above a 13-point line: the baseline is 4 + 10.4 below the field's top.
    EXPECT_DOUBLE_EQ(onlyControl(*tree).frame.y, 20.8 - 14.4) << tree->root()->dump();
}

TEST(Controls, FieldsAreNamedByTheirLabelsAndShowTheirTextButNeverASecret) {
    // All three fields share this one value. The secure field therefore has text to give away, and
    // its missing accessibility value below cannot be explained by an empty binding.
    Words text;
    *text.value = "main, release";
    auto tree = laidOut(VStack({TextField("Production branches", text.binding(), "main"),
                                SecureField("Token", text.binding()),
                                TextField("", text.binding()).accessibilityLabel("Search")}),
                        {});
    // Elements come in the order of the views in the stack, which is what the indexes below rely
    // on.
    const auto elements = tree->accessibilityElements();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].label, "Production branches");
    EXPECT_EQ(elements[0].role, AccessibilityRole::textField);
    EXPECT_EQ(elements[0].value, "main, release");
    EXPECT_EQ(elements[1].role, AccessibilityRole::secureTextField);
    // The value is absent altogether and not an empty or masked string, so assistive technology
    // gets nothing from which to read the secret.
    EXPECT_EQ(elements[1].value, std::nullopt);
    // With an empty label the name comes from the accessibilityLabel modifier.
    EXPECT_EQ(elements[2].label, "Search");
    for (const auto& e : elements) EXPECT_TRUE(e.nativeControl());
}

// The three pickers differ in style, and so in role, and in what they select: the first two read
// the tag 1, the third a constant that matches no option.
TEST(Controls, APickerIsNamedByItsLabelAndReadsItsChoice) {
    Choice choice;
    *choice.value = 1;
    auto tree = laidOut(VStack({Picker<int>("Layer", choice.binding(), twoOptions()),
                                Picker<int>("Order", choice.binding(), twoOptions()).pickerStyle(PickerStyle::radioGroup),
                                Picker<int>("None", Binding<int>::constant(7), twoOptions())
                                    .pickerStyle(PickerStyle::segmented)}),
                        {});
    // The picker's label is a text node of its own beside the control, which is why the gap
    // between the two frames can be measured.
    const Node& label = textNode(*tree, "Layer");
    // There are three controls here; find() stops at the first, which is the pop-up of "Layer".
    const Node* control = tree->root()->find([](const Node& n) { return n.as<ControlData>() != nullptr; });
    ASSERT_TRUE(control);
    EXPECT_EQ(control->frame.x - label.frame.maxX(), 8);
    std::vector<AccessibilityElement> controls;
    // Keeps the native controls alone, so the indexes below count pickers whatever other elements
    // the labels may add.
    for (const auto& e : tree->accessibilityElements())
        if (e.nativeControl()) controls.push_back(e);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].label, "Layer");
    EXPECT_EQ(controls[0].role, AccessibilityRole::popUpButton);
    // The value read out is the label of the selected option, "abcd", and not its tag 1.
    EXPECT_EQ(controls[0].value, "abcd");
    EXPECT_EQ(controls[1].role, AccessibilityRole::radioGroup);
    EXPECT_EQ(controls[2].role, AccessibilityRole::segmentedControl);
    EXPECT_EQ(controls[2].value, std::nullopt);  // 7 is none of the options
}

// Numeric controls hand their value to accessibility as text, for a whole number and for a
// fraction. The stepper is named by its title; the slider is built without one and takes its name
// from the modifier.
TEST(Controls, StepperAndSliderReadTheirValues) {
    Number<std::int64_t> days;
    *days.value = 37;
    Number<double> level;
    *level.value = 0.82;
    auto tree = laidOut(HStack({Stepper("Abandoned branch after 37 days", days.binding(), 7, 180, 7),
                                Slider(level.binding(), 0, 1).accessibilityLabel("Card background")}),
                        {});
    std::vector<AccessibilityElement> controls;
    for (const auto& e : tree->accessibilityElements())
        if (e.nativeControl()) controls.push_back(e);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].role, AccessibilityRole::stepper);
    EXPECT_EQ(controls[0].label, "Abandoned branch after 37 days");
    EXPECT_EQ(controls[0].value, "37");
    EXPECT_EQ(controls[1].role, AccessibilityRole::slider);
    EXPECT_EQ(controls[1].label, "Card background");
    // 0.82 has no exact binary form, so this also fixes the formatting: the short decimal is
    // expected, without the digits of the stored double.
    EXPECT_EQ(controls[1].value, "0.82");
}

// Submit actions add up on the way out of the tree instead of replacing each other. The first
// field has an action of its own inside the stack's, the second has just the stack's.
TEST(Controls, AFieldSubmitsThroughEverySubmitActionAroundIt) {
    Words text;
    std::vector<std::string> ran;
    auto tree = laidOut(VStack({TextField("inner", text.binding()).onSubmit([&] { ran.push_back("field"); }),
                                TextField("plain", text.binding())})
                            .onSubmit([&] { ran.push_back("form"); }),
                        {});
    // These point into nodes of the tree, so they may be used only while the tree is alive and not
    // rebuilt. No layout follows the first one.
    std::vector<const TextFieldControl*> fields;
    tree->root()->visit([&](const Node& n) {
        if (const auto* c = n.as<ControlData>()) fields.push_back(c->as<TextFieldControl>());
    });
    ASSERT_EQ(fields.size(), 2u);
    // Calls the action stored in the control's data directly, as no toolkit is there to send a
    // Return key. The combined action runs from the inside out: "field" first, then "form".
    fields[0]->onSubmit();
    EXPECT_EQ(ran, (std::vector<std::string>{"field", "form"}));
    // Adds a single "form" to the two earlier entries, so the first field's action does not leak
    // into its sibling.
    fields[1]->onSubmit();
    EXPECT_EQ(ran, (std::vector<std::string>{"field", "form", "form"}));
}

TEST(Controls, AProminentButtonHasTheLabelColourOfTheAccentOnIt) {
    auto tree = laidOut(Button("Go", [] {}).buttonStyle(ButtonStyle::borderedProminent), {});
    // A text's style is a variant; std::get throws if the run holds something other than a Color,
    // which also fails the test.
    const auto& run = textNode(*tree, "Go").as<TextData>()->runs.front();
    EXPECT_EQ(std::get<Color>(run.style), Color::onAccent());
    // The label is a text node and carries no shape, so the first shape found in this tree is the
    // button's bezel.
    const Node* bezel = tree->root()->find([](const Node& n) { return n.as<ShapeData>() != nullptr; });
    ASSERT_TRUE(bezel);
    EXPECT_EQ(std::get<Color>(*bezel->as<ShapeData>()->fill), Color::accentColor());
}

// A role and a style both have a say in the colours. The table pins the result where they meet:
// destructive turns the label red, except on a prominent bezel, where the bezel is red and the
// label takes the colour meant for an accent background.
TEST(Controls, RolesAndStylesColourTheLabel) {
    const struct {
        const char* name;
        std::function<View()> view;
        Color label;
        // Left empty where the button must have no bezel; the loop then checks that there is no
        // filled shape at all.
        std::optional<Color> bezel;
    } cases[] = {
        {"destructive: a red label",
         [] { return Button("Sign out", ButtonRole::destructive, [] {}); },
         Color::red(),
         {}},
        {"destructive and bordered: a red label on the bezel",
         [] { return Button("Sign out", ButtonRole::destructive, [] {}).buttonStyle(ButtonStyle::bordered); },
         Color::red(), Color(SemanticColor::controlBackground)},
        {"destructive and prominent: the accent's label colour on red",
         [] { return Button("Sign out", ButtonRole::destructive, [] {}).buttonStyle(ButtonStyle::borderedProminent); },
         Color::onAccent(), Color::red()},
        {"link style: the tint",
         [] { return Button("Sign out", [] {}).buttonStyle(ButtonStyle::link); },
         Color::tint(),
         {}},
        {"borderless: as it is",
         [] { return Button("Sign out", [] {}).buttonStyle(ButtonStyle::borderless); },
         Color::primary(),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = laidOut(c.view(), {});
        EXPECT_EQ(std::get<Color>(textNode(*tree, "Sign out").as<TextData>()->runs.front().style), c.label);
        // Looks for a shape with a fill, so a shape that is merely stroked does not count as a
        // bezel and the fill can be dereferenced below.
        const Node* bezel = tree->root()->find([](const Node& n) {
            const auto* s = n.as<ShapeData>();
            return s && s->fill;
        });
        if (c.bezel) {
            // Stops here if no bezel was found, since the next line dereferences the pointer.
            ASSERT_TRUE(bezel);
            EXPECT_EQ(std::get<Color>(*bezel->as<ShapeData>()->fill), *c.bezel);
        } else {
            EXPECT_FALSE(bezel);
        }
    }
}

// Four buttons cover the cases: "Cancel" gets Escape from its role, "Close" has the same role but
// a shortcut of its own, "Done" has the default action and "Later" has a shortcut but is disabled.
TEST(Controls, ShortcutsRunTheirButtonsAndACancelButtonAnswersEscape) {
    std::vector<std::string> ran;
    auto tree = laidOut(HStack({Button("Cancel", ButtonRole::cancel, [&] { ran.push_back("cancel"); }),
                                Button("Close", ButtonRole::cancel, [&] { ran.push_back("close"); })
                                    .keyboardShortcut(KeyboardShortcut{"w", EventModifiers::command}),
                                Button("Done", [&] { ran.push_back("done"); })
                                    .keyboardShortcut(KeyboardShortcut::defaultAction()),
                                Button("Later", [&] { ran.push_back("later"); })
                                    .keyboardShortcut(KeyboardShortcut{"l", EventModifiers::command})
                                    .disabled(true)}),
                        {});
    EXPECT_TRUE(tree->performShortcut(KeyboardShortcut::defaultAction()));
    // Two buttons have the cancel role, yet this adds one entry, "cancel", to the log.
    EXPECT_TRUE(tree->performShortcut(KeyboardShortcut::cancelAction()));
    EXPECT_TRUE(tree->performShortcut(KeyboardShortcut{"w", EventModifiers::command}));
    // A disabled button's shortcut is not performed, and the result says so: false means that no
    // button acted.
    EXPECT_FALSE(tree->performShortcut(KeyboardShortcut{"l", EventModifiers::command}));
    // Modifiers are part of the match: "w" without Command does not reach "Close".
    EXPECT_FALSE(tree->performShortcut(KeyboardShortcut{"w", EventModifiers::none}));
    // "Close" has a shortcut of its own instead of Escape.
    EXPECT_EQ(ran, (std::vector<std::string>{"done", "cancel", "close"}));
}

// The button is 33 × 19 with its label inset by 10 and 3, so the point (2, 2) lies in the padding
// and reacts only if the bezel itself takes the click.
TEST(Controls, ABezelIsClickableAllOver) {
    int pressed = 0;
    auto tree = laidOut(Button("ab", [&] { ++pressed; }).buttonStyle(ButtonStyle::bordered), {});
    EXPECT_TRUE(tree->click({2, 2}));  // on the bezel, outside the label
    EXPECT_EQ(pressed, 1);
}

// One of each kind sits below the disabled stack: a button, a link and a toggle. Each is tried by
// accessibility activation, and the button and the toggle also by a click, because the two ways in
// are separate calls on the tree.
TEST(Controls, DisablingReachesEveryButtonLinkAndControlBelow) {
    int pressed = 0;
    std::vector<std::string> opened;
    Flag flag;
    EnvironmentValues env;
    // Records the links opened instead of passing them to the system. It takes effect because env
    // is handed to laidOut as the environment of the root.
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0,
                               {Button("go", [&] { ++pressed; }).buttonStyle(ButtonStyle::bordered),
                                VStack({Link(*URL::parse("https://example.com"), text10("site")),
                                        Toggle("on", flag.binding())})
                                    .disabled(false)}) // does not undo the outer one
                            .disabled(true),
                        {}, env);
    for (const AccessibilityElement& e : tree->accessibilityElements()) {
        SCOPED_TRACE(e.label);
        EXPECT_FALSE(e.enabled);
        EXPECT_FALSE(tree->activate(e.identity));
    }
    // Finding the button here requires its node to have an action still: disabling stops the
    // action from running, it does not remove it from the tree.
    EXPECT_FALSE(tree->click(buttonWith(*tree, "go").frame.origin()));
    EXPECT_FALSE(tree->click(onlyControl(*tree).frame.origin()));
    // Each kind of view has its own trace of having acted: the counter for the button, the list
    // for the link, the flag for the toggle. All three must be untouched.
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(*flag.value);
}

// The counterpart of the test above: the modifier's argument counts, and not its mere presence.
// The click at (1, 1) falls on the label, as a plain button is no larger than that.
TEST(Controls, DisabledFalseLeavesButtonsActing) {
    int pressed = 0;
    auto tree = laidOut(Button("go", [&] { ++pressed; }).disabled(false), {});
    EXPECT_TRUE(tree->click({1, 1}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(tree->accessibilityElements().front().enabled);
}

TEST(Controls, AToggleIsACheckBoxThatFlipsItsBinding) {
    Flag flag;
    auto tree = laidOut(VStack({Toggle("Share", flag.binding()), ProgressView()}), {});
    // A snapshot of the elements. After a change they have to be fetched again, as done below; the
    // identity taken from here stays usable for activate().
    auto elements = tree->accessibilityElements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].label, "Share");
    EXPECT_EQ(elements[0].role, AccessibilityRole::checkBox);
    EXPECT_EQ(elements[0].checked, false);
    EXPECT_EQ(elements[1].role, AccessibilityRole::progressIndicator);
    // The progress indicator is listed, so it can be read out, but it offers nothing to activate.
    EXPECT_FALSE(elements[1].interactive());

    EXPECT_TRUE(tree->activate(elements[0].identity));
    EXPECT_TRUE(*flag.value);
    // The new state shows without a layout in between: fetching the elements again is enough.
    EXPECT_EQ(tree->accessibilityElements()[0].checked, true);
    // The second flip goes through hit-testing and not through the element's identity, and brings
    // the flag back to false.
    EXPECT_TRUE(tree->click(onlyControl(*tree).frame.origin()));
    EXPECT_FALSE(*flag.value);
}

// Shows its detail, which counts its appearances, while its state says so.
struct Expander {
    // Shared with the test, which reads the count after the view has been copied into the tree.
    std::shared_ptr<int> appearances;
    View body(ViewContext& ctx) const {
        // Kept by the tree under the name "open" and not in the struct, so it survives a
        // re-render; false is its value when the view is first built.
        const Binding<bool> open = ctx.state<bool>("open", false);
        auto counter = appearances;
        // The closure copies the binding, since it runs after body() has returned. When closed,
        // the second child is an empty view, so the detail and its appear action leave the tree.
        return VStack({Button([open] { open.set(!open.get()); }, text10("more")),
                       open.get() ? View(text10("detail").onAppear([counter] { ++*counter; })) : View()});
    }
};

// appear() has to be called after a layout, and runs the actions of views that were not yet on
// screen. The test follows the root, which stays, and the detail, which comes and goes, through
// re-renders and through hiding the whole tree.
TEST(Controls, AppearActionsRunWhenAViewComesOnScreen) {
    auto rootAppearances = std::make_shared<int>(0);
    auto detailAppearances = std::make_shared<int>(0);
    View root = View(Expander{detailAppearances}).onAppear([rootAppearances] { ++*rootAppearances; });
    auto tree = laidOut(root, {});
    EXPECT_EQ(*rootAppearances, 0);  // laying out is not showing

    tree->appear();
    EXPECT_EQ(*rootAppearances, 1);
    tree->setRoot(root);  // a re-render keeps the view on screen
    tree->layout({});
    tree->appear();
    EXPECT_EQ(*rootAppearances, 1);

    // A view that enters the tree appears; leaving and entering again appears again.
    for (int expected : {1, 1, 2}) {
        // The order matters: the click changes the state, layout() rebuilds the tree from it and
        // appear() then runs the actions of what is new. The three rounds open the detail (1),
        // close it (still 1) and open it again (2).
        tree->click(textNode(*tree, "more").frame.origin());
        tree->layout({});
        tree->appear();
        EXPECT_EQ(*detailAppearances, expected);
    }

    // Hidden and shown again: everything on screen appears once more.
    tree->disappear();
    tree->appear();
    // The third round left the detail open, so it is on screen with the root and both counts rise
    // by one: 1 to 2 here and 2 to 3 for the detail.
    EXPECT_EQ(*rootAppearances, 2);
    EXPECT_EQ(*detailAppearances, 3);
}

// A row's label becomes the accessible name of a control that has none. "Own name" shows that a
// control's own label wins over the row's, and the "Version" row, which holds plain text, adds no
// control to the list.
TEST(Controls, ALabelledRowNamesTheControlInIt) {
    Words text;
    Number<double> level;
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0,
                               {LabeledContent("Production branches", TextField("", text.binding())),
                                LabeledContent("Card background", Slider(level.binding(), 0, 1)),
                                LabeledContent("Named", TextField("Own name", text.binding())),
                                LabeledContent("Version", text10("1.2 (34)"))}),
                        {300.0, std::nullopt});
    std::vector<std::string> names;
    for (const auto& e : tree->accessibilityElements())
        if (e.nativeControl()) names.push_back(e.label);
    EXPECT_EQ(names, (std::vector<std::string>{"Production branches", "Card background", "Own name"}));
    // The label at the leading end, the content at the trailing end.
    EXPECT_EQ(textNode(*tree, "Version").frame.x, 0);
    // The rows fill the 300 offered, so the text ends exactly at the right edge of the stack.
    EXPECT_EQ(textNode(*tree, "1.2 (34)").frame.maxX(), 300);
}

// The form lays the picker out as a row: label at the leading edge, control at the trailing one.
// In 400 points, with 32 of padding on each side, that puts them at x = 32 and at an end of 368.
TEST(Controls, InAFormALabelledControlStandsAtTheEndOfItsRow) {
    Choice choice;
    auto tree = laidOut(Form({Section(Text("Dashboard"), Picker<int>("Layer", choice.binding(), twoOptions()))}),
                        {400.0, 300.0});
    const Node* control = tree->root()->find([](const Node& n) { return n.as<ControlData>() != nullptr; });
    ASSERT_TRUE(control);
    // 20 of form padding and 12 of section padding from the trailing edge.
    EXPECT_EQ(control->frame.maxX(), 400 - 20 - 12);
    EXPECT_EQ(textNode(*tree, "Layer").frame.x, 20 + 12);
    // The form's root node is a scroll view, so content taller than the 300 offered can be
    // scrolled.
    EXPECT_TRUE(tree->root()->as<ScrollData>());
}

// Archived repositories under a disclosure, with a count that changes.
struct Archive {
    // Shared so that the test can change the title's text between renders while the view stays the
    // same type in the same place.
    std::shared_ptr<int> count;
    View body() const {
        // No binding is passed, so whether the group is open is kept as view state in the tree.
        return DisclosureGroup(text10(std::to_string(*count) + " archived repositories, never watched"), text10("old-site"));
    }
};

// Opens the group by accessibility, re-renders it under another title and closes it with a click.
// The state has to outlive the change of title, so it cannot hang on the title's text.
TEST(Controls, ADisclosureOpensOnAClickAndStaysOpenAcrossRenders) {
    auto count = std::make_shared<int>(3);
    auto tree = laidOut(Archive{count}, {});
    const std::string title = "3 archived repositories, never watched";
    EXPECT_FALSE(tree->root()->findText("old-site"));
    // Looks the element up anew on each call, because its expanded state changes as the test goes
    // on, and returns a copy. A missing label throws, which fails the test by name.
    auto titleElement = [&](const std::string& label) {
        for (const auto& e : tree->accessibilityElements())
            if (e.label == label) return e;
        throw std::runtime_error("no element " + label);
    };
    EXPECT_EQ(titleElement(title).role, AccessibilityRole::button);
    EXPECT_EQ(titleElement(title).expanded, false);

    EXPECT_TRUE(tree->activate(titleElement(title).identity));
    // Activation changes the state alone; the content enters the tree when this layout rebuilds
    // it.
    tree->layout({});
    // A reference into the current tree, used up before setRoot() below replaces the content.
    const Node& content = textNode(*tree, "old-site");
    // Below the title (as high as its small 13-point chevron, 10.4), 6 apart, indented by 16.
    EXPECT_EQ(content.frame.origin(), (Point{16, 16.4}));
    EXPECT_EQ(titleElement(title).expanded, true);

    *count = 4;
    // A new Archive value with the title "4 archived repositories, never watched". The content
    // found after the layout shows that the group is still open.
    tree->setRoot(Archive{count});
    tree->layout({});
    EXPECT_TRUE(tree->root()->findText("old-site"));
    // The chevron is part of the title: a click on it closes the group.
    EXPECT_TRUE(tree->click(tree->root()->findImage("chevron.down")->frame.origin()));
    tree->layout({});
    EXPECT_FALSE(tree->root()->findText("old-site"));
}

// Here the caller owns the state: the group is open from the first layout because the flag is
// true, and a click on the title writes false back to the flag.
TEST(Controls, ADisclosureWithABindingFollowsIt) {
    Flag open;
    *open.value = true;
    auto tree = laidOut(DisclosureGroup(text10("More"), open.binding(), text10("detail")), {});
    EXPECT_TRUE(tree->root()->findText("detail"));
    tree->click(textNode(*tree, "More").frame.origin());
    EXPECT_FALSE(*open.value);
}

// The width of 200 is offered and the height left open. The panel takes the full width although
// its text is much narrower, and the content's position adds up from the top: 13 + 6 + 10 = 29,
// with 12 from the left.
TEST(Controls, ASectionPutsItsHeaderAboveAFullWidthPanel) {
    auto tree = laidOut(Section(Text("Privacy"), text10("content")), {200.0, std::nullopt});
    const Node& header = textNode(*tree, "Privacy");
    const Node& content = textNode(*tree, "content");
    // The header is given as a plain Text, so the weight comes from the section.
    EXPECT_EQ(header.as<TextData>()->runs.front().font.weight, FontWeight::semibold);
    EXPECT_EQ(header.frame.origin(), (Point{0, 0}));
    // Below the 13-point header and the 6-point gap, inside 10 × 12 of padding.
    EXPECT_EQ(content.frame.origin(), (Point{12, 29}));
    EXPECT_EQ(tree->root()->frame.width, 200);
}

}  // namespace
}  // namespace ovellin::view
