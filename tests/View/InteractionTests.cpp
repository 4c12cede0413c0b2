// Hit-testing, clicks on buttons and links, tooltips, popovers bound to
// view state, environment values and accessibility elements.
#include <gtest/gtest.h>

#include <functional>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

// For literals that are known to parse: the result is dereferenced without a check.
URL url(const char* s) { return *URL::parse(s); }

// A plain button without a content shape takes clicks where its label draws something. The gap
// made by the spacer, x 10 to 40, belongs to its frame but does not react, and click() reports
// that by returning false.
TEST(HitTest, ButtonsReactOnTheirContentNotOnEmptySpace) {
    int clicks = 0;
    // "go" at x 0-10, a 30-point spacer, then "x" at 40-45; all 10 high.
    auto tree = laidOut(Button([&] { ++clicks; },
                               HStack(VerticalAlignment::top, 0, {text10("go"), Spacer(30), text10("x")}))
                            .buttonStyle(ButtonStyle::plain),
                        {});
    EXPECT_TRUE(tree->click({5, 5}));
    EXPECT_TRUE(tree->click({42, 5}));
    EXPECT_FALSE(tree->click({20, 5}));  // empty space between
    EXPECT_EQ(clicks, 2);
}

// The same label as in the test above, clicked at the same point in the gap. The content shape
// alone turns the miss into a hit.
TEST(HitTest, ContentShapeMakesTheWholeFrameReact) {
    int clicks = 0;
    auto tree = laidOut(
        Button([&] { ++clicks; }, HStack(VerticalAlignment::top, 0, {text10("go"), Spacer(30), text10("x")}).contentShape()),
        {});
    EXPECT_TRUE(tree->click({20, 5}));
    EXPECT_EQ(clicks, 1);
}

// A link does not open anything itself but calls openURL from the environment, here a recorder.
// The three rows are 10 high each, so the clicks at y = 5, 15 and 25 fall on the first link, the
// plain text and the second link.
TEST(HitTest, LinksOpenThroughTheEnvironmentAction) {
    std::vector<std::string> opened;
    EnvironmentValues env;
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0,
                               {Link(url("https://example.com/a"), text10("first")), text10("inert"),
                                Link(url("https://example.com/b"), text10("second"))}),
                        {}, env);
    EXPECT_TRUE(tree->click({5, 5}));
    EXPECT_FALSE(tree->click({5, 15}));
    EXPECT_TRUE(tree->click({5, 25}));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "https://example.com/b"}));
}

TEST(HitTest, DefaultLinkStyleTintsThePlainStyleDoesNot) {
    auto tree = laidOut(VStack({Link(url("https://a.example"), text10("tinted")),
                                Link(url("https://b.example"), text10("plain")).buttonStyle(ButtonStyle::plain)}),
                        {});
    EXPECT_EQ(std::get<Color>(textNode(*tree, "tinted").as<TextData>()->runs[0].style), Color::tint());
    EXPECT_EQ(std::get<Color>(textNode(*tree, "plain").as<TextData>()->runs[0].style), Color::primary());
}

// The small button covers the top left corner, 10 × 10 of the 40 × 40 below it. At (5, 5) both are
// under the point, at (30, 30) just the large one.
TEST(HitTest, OverlayIsAboveItsContentAndInnermostTooltipWins) {
    int content = 0, overlay = 0;
    auto tree = laidOut(Button([&] { ++content; }, Rectangle().frame(FrameSize{40, 40}))
                            .overlay(Button([&] { ++overlay; }, Rectangle().frame(FrameSize{10, 10}).help("inner")),
                                     Alignment::topLeading())
                            .help("outer"),
                        {});
    tree->click({5, 5});
    tree->click({30, 30});
    // One click each: the overlay takes the click at (5, 5) and does not pass it on to the button
    // underneath.
    EXPECT_EQ(overlay, 1);
    EXPECT_EQ(content, 1);
    EXPECT_EQ(tree->tooltipAt({5, 5}), "inner");
    EXPECT_EQ(tree->tooltipAt({30, 30}), "outer");
    // Outside the 40 × 40 frame there is no view and so no tooltip, not even the outer one.
    EXPECT_EQ(tree->tooltipAt({50, 50}), std::nullopt);
}

TEST(HitTest, AnOutlineTakesClicksOnlyOnItsLine) {
    // A section's panel is outlined over its content: the content's buttons still act.
    int pressed = 0;
    // The button is found by its text and clicked at the text's origin, well inside the outline,
    // so the click must fall through to it.
    auto tree = laidOut(Section(text10("Updates"), Button([&] { ++pressed; }, text10("Check Now"))), {200.0, std::nullopt});
    EXPECT_TRUE(tree->click(textNode(*tree, "Check Now").frame.origin()));
    EXPECT_EQ(pressed, 1);

    // A stroke 2 wide with no fill. (1, 20) is on the left edge; (38, 39) is on the rounded
    // corner, about 3.6 from its centre at (36, 36) with a radius of 4; (20, 20) is in the empty
    // middle.
    auto outline = laidOut(RoundedRectangle(4).stroke(Color::red(), 2).frame(FrameSize{40, 40}), {});
    EXPECT_TRUE(outline->hitTest({1, 20}).hit());
    EXPECT_TRUE(outline->hitTest({38, 39}).hit());
    EXPECT_FALSE(outline->hitTest({20, 20}).hit());
}

TEST(HitTest, AClippedViewTakesNoClickWhereItsContentIsCutOff) {
    // The unclipped round is the control case: it shows that content reaching out of its frame
    // does take clicks, so the miss in the other round is due to the clipping.
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "not clipped");
        int pressed = 0;
        // A button 100 points wide in a frame of 50: half of it lies outside.
        const View narrow = Button([&] { ++pressed; }, text10("a wide button").frame(FrameSize{100, 20}))
                                .frame(FrameSize{50, 20, Alignment::topLeading()});
        // The trailing spacer fills the row up to 200, so x = 75 still lies inside the tree,
        // beside the narrow frame and over the part of the button that sticks out.
        auto tree = laidOut(HStack(VerticalAlignment::top, 0, {clipped ? narrow.clipped() : narrow, Spacer()}),
                            {200.0, 20.0});
        tree->click({25, 10});
        EXPECT_EQ(pressed, 1);
        tree->click({75, 10});
        // Without clipping the second click adds to the first, 1 + 1 = 2; with it the count stays
        // at 1.
        EXPECT_EQ(pressed, clipped ? 1 : 2);
    }
}

// A button that toggles a popover kept in its own view state.
struct PopoverButton {
    std::string title;
    View body(ViewContext& ctx) const {
        // One binding serves both the button and the popover, so closing the popover from outside
        // and pressing the button change the same state. Each PopoverButton in a tree has its own.
        Binding<bool> shown = ctx.state<bool>("shown", false);
        return Button([shown] { shown.set(!shown.get()); }, text10(title))
            .popover(shown, ArrowEdge::bottom, text10("details of " + title));
    }
};

// Follows a state change through the tree: the click sets the state and invalidates the tree, and
// the popover is presented after the next layout has rebuilt it.
TEST(Popover, OpensAndClosesThroughViewState) {
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0, {PopoverButton{"a"}, PopoverButton{"b"}}), {});
    EXPECT_TRUE(tree->presentedPopovers().empty());
    int invalidations = 0;
    // Set after the first layout, so the count covers just what the click causes.
    tree->setOnInvalidate([&] { ++invalidations; });

    tree->click({2, 15});  // "b"
    EXPECT_EQ(invalidations, 1);
    // The state has changed but the tree is still the old one; the rebuild waits for the layout
    // call.
    EXPECT_TRUE(tree->needsRebuild());
    tree->layout({});
    auto presented = tree->presentedPopovers();
    ASSERT_EQ(presented.size(), 1u);
    // What is presented is the node the popover is attached to, here the button "b", and not the
    // popover's content. Its frame, one 5-point character in the second 10-point row, is where the
    // popover is anchored.
    EXPECT_EQ(presented[0]->text(), "b");
    EXPECT_EQ(presented[0]->frame, (Rect{0, 10, 5, 10}));

    // Dismissing (as the popup window does) clears the state.
    presented[0]->popover->isPresented.set(false);
    // Clearing the state does not update the tree by itself, so a layout has to follow before the
    // list is read again.
    tree->layout({});
    EXPECT_TRUE(tree->presentedPopovers().empty());
}

// State belongs to the identity that ForEach gives a view and not to its position. The popover
// opened on "a" in the first row is still that of "a" when the row has moved to the second, at y =
// 10.
TEST(State, FollowsExplicitIdentityAcrossReordering) {
    // Each string is its own identity, so the ids in one list must differ from each other.
    auto list = [](std::vector<std::string> ids) {
        return VStack(HorizontalAlignment::leading, 0,
                      {ForEach(ids, [](const std::string& s) { return s; }, [](const std::string& s) { return PopoverButton{s}; })});
    };
    auto tree = laidOut(list({"a", "b"}), {});
    tree->click({2, 5});  // opens "a"
    tree->setRoot(list({"b", "a"}));
    tree->layout({});
    auto presented = tree->presentedPopovers();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0]->text(), "a");
    EXPECT_EQ(presented[0]->frame.y, 10);

    // A view that leaves the tree drops its state.
    tree->setRoot(list({"b"}));
    // This layout is needed: it builds a tree without "a", and that is when the state of "a" is
    // dropped. When "a" comes back below it starts from the default, closed.
    tree->layout({});
    tree->setRoot(list({"b", "a"}));
    tree->layout({});
    EXPECT_TRUE(tree->presentedPopovers().empty());
}

// An environment key is a type: Value is what it carries, and defaultValue() supplies it where no
// view above has set one.
struct GreetingKey {
    using Value = std::string;
    static Value defaultValue() { return "hello"; }
};

struct Greeting {
    // Reads the value in force at its own place in the tree, so equal Greetings can show different
    // texts.
    View body(ViewContext& ctx) const { return text10(ctx.environment<GreetingKey>()); }
};

TEST(Environment, ValuesTravelDownAndTheInnermostWins) {
    // Three equal views at three depths. The first has no setting above it and shows the default
    // "hello", the second takes "outer" from the stack around it, and the third has "inner" set
    // closer to it than "outer".
    auto tree = laidOut(VStack({Greeting{}, VStack({Greeting{}, View(Greeting{}).environment<GreetingKey>("inner")})
                                                .environment<GreetingKey>("outer")}),
                        {});
    EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{"hello", "outer", "inner"}));
}

// The font and colour set on the stack reach texts that set none. "b" keeps its own red, as the
// setting nearest to the text wins, while "a" takes the secondary colour and the 9.5 points of
// caption2.
TEST(Environment, FontAndForegroundApplyToDescendants) {
    auto tree = laidOut(VStack({Text("a"), Text("b").foregroundStyle(Color::red())})
                            .font(TextStyle::caption2)
                            .foregroundStyle(Color::secondary()),
                        {});
    const TextData& a = *textNode(*tree, "a").as<TextData>();
    const TextData& b = *textNode(*tree, "b").as<TextData>();
    EXPECT_EQ(a.runs[0].font.pointSize, 9.5);
    EXPECT_EQ(std::get<Color>(a.runs[0].style), Color::secondary());
    EXPECT_EQ(std::get<Color>(b.runs[0].style), Color::red());
}

// Each row lists all the elements expected from a view, in tree order. Texts inside a link or a
// combined view are joined with ", " into one name and not listed again, and hidden texts are left
// out of both the list and the names.
TEST(Accessibility, EveryButtonLinkAndCombinedViewIsOneElement) {
    using Role = AccessibilityRole;
    const struct {
        const char* name;
        std::function<View()> view;
        std::vector<std::pair<std::string, Role>> elements;
    } cases[] = {
        {"texts stand alone, hidden ones are left out",
         [] { return VStack({text10("title"), text10("secret").accessibilityHidden(), text10("alone")}); },
         {{"title", Role::staticText}, {"alone", Role::staticText}}},
        {"a combined view joins its texts",
         [] { return HStack({text10("title"), text10("3d")}).accessibilityCombine(); },
         {{"title, 3d", Role::staticText}}},
        {"a combined view inside a link is the link, read once",
         [] {
             return Link(url("https://example.com/1"), HStack({text10("title"), text10("3d")}).accessibilityCombine());
         },
         {{"title, 3d", Role::link}}},
        {"a link joins the texts inside it",
         [] { return Link(url("https://example.com/1"), VStack({text10("a"), text10("b")})); },
         {{"a, b", Role::link}}},
        {"a button is a button, even inside a link",
         [] { return Link(url("https://example.com/1"), Button([] {}, text10("go"))); },
         {{"go", Role::button}}},
        {"a button without text is named by its tooltip",
         [] { return Button([] {}, Image("info.circle")).help("Notes about this card"); },
         {{"Notes about this card", Role::button}}},
        {"hidden texts stay out of a link's name",
         [] { return Link(url("https://example.com/1"), HStack({text10("a"), text10("b").accessibilityHidden()})); },
         {{"a", Role::link}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = laidOut(c.view(), {});
        std::vector<std::pair<std::string, Role>> elements;
        for (const AccessibilityElement& e : tree->accessibilityElements()) elements.emplace_back(e.label, e.role);
        // Compares whole lists, so a text read twice fails just as a missing element does.
        EXPECT_EQ(elements, c.elements);
    }
}

// Activation goes by an element's identity, with no point involved, and must have the same effect
// as a click. The width of 200 lets the spacer stretch the first row, so its element is far wider
// than its two texts.
TEST(Accessibility, ActivatingAnElementActsLikeAClickOnIt) {
    int pressed = 0;
    std::vector<std::string> opened;
    EnvironmentValues env;
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    auto tree = laidOut(VStack({Link(url("https://example.com/row"),
                                     HStack({text10("row"), Spacer(), text10("3d")}).accessibilityCombine()),
                                Button([&] { ++pressed; }, text10("snooze")), text10("plain")}),
                        {200, std::nullopt}, env);
    const auto elements = tree->accessibilityElements();
    ASSERT_EQ(elements.size(), 3u);
    // The link's element covers the whole row, where a click opens it.
    EXPECT_EQ(elements[0].frame, (Rect{0, 0, 200, 10}));
    EXPECT_TRUE(tree->activate(elements[0].identity));
    EXPECT_TRUE(tree->activate(elements[1].identity));
    EXPECT_FALSE(tree->activate(elements[2].identity));  // static text does nothing
    // An identity that is not in the tree is refused with false, so a caller holding an outdated
    // element gets an answer and not an error.
    EXPECT_FALSE(tree->activate("no/such/view"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/row"});
    EXPECT_EQ(pressed, 1);
}

}  // namespace
}  // namespace ovellin::view
