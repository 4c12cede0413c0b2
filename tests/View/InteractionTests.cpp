// Hit-testing, clicks on buttons and links, tooltips, popovers bound to
// view state, environment values and accessibility elements.
#include <gtest/gtest.h>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

URL url(const char* s) { return *URL::parse(s); }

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

TEST(HitTest, ContentShapeMakesTheWholeFrameReact) {
    int clicks = 0;
    auto tree = laidOut(
        Button([&] { ++clicks; }, HStack(VerticalAlignment::top, 0, {text10("go"), Spacer(30), text10("x")}).contentShape()),
        {});
    EXPECT_TRUE(tree->click({20, 5}));
    EXPECT_EQ(clicks, 1);
}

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

TEST(HitTest, OverlayIsAboveItsContentAndInnermostTooltipWins) {
    int content = 0, overlay = 0;
    auto tree = laidOut(Button([&] { ++content; }, Rectangle().frame(FrameSize{40, 40}))
                            .overlay(Button([&] { ++overlay; }, Rectangle().frame(FrameSize{10, 10}).help("inner")),
                                     Alignment::topLeading())
                            .help("outer"),
                        {});
    tree->click({5, 5});
    tree->click({30, 30});
    EXPECT_EQ(overlay, 1);
    EXPECT_EQ(content, 1);
    EXPECT_EQ(tree->tooltipAt({5, 5}), "inner");
    EXPECT_EQ(tree->tooltipAt({30, 30}), "outer");
    EXPECT_EQ(tree->tooltipAt({50, 50}), std::nullopt);
}

// A button that toggles a popover kept in its own view state.
struct PopoverButton {
    std::string title;
    View body(ViewContext& ctx) const {
        Binding<bool> shown = ctx.state<bool>("shown", false);
        return Button([shown] { shown.set(!shown.get()); }, text10(title))
            .popover(shown, ArrowEdge::bottom, text10("details of " + title));
    }
};

TEST(Popover, OpensAndClosesThroughViewState) {
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0, {PopoverButton{"a"}, PopoverButton{"b"}}), {});
    EXPECT_TRUE(tree->presentedPopovers().empty());
    int invalidations = 0;
    tree->setOnInvalidate([&] { ++invalidations; });

    tree->click({2, 15});  // "b"
    EXPECT_EQ(invalidations, 1);
    EXPECT_TRUE(tree->needsRebuild());
    tree->layout({});
    auto presented = tree->presentedPopovers();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0]->text(), "b");
    EXPECT_EQ(presented[0]->frame, (Rect{0, 10, 5, 10}));

    // Dismissing (as the popup window does) clears the state.
    presented[0]->popover->isPresented.set(false);
    tree->layout({});
    EXPECT_TRUE(tree->presentedPopovers().empty());
}

TEST(State, FollowsExplicitIdentityAcrossReordering) {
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
    tree->layout({});
    tree->setRoot(list({"b", "a"}));
    tree->layout({});
    EXPECT_TRUE(tree->presentedPopovers().empty());
}

struct GreetingKey {
    using Value = std::string;
    static Value defaultValue() { return "hello"; }
};

struct Greeting {
    View body(ViewContext& ctx) const { return text10(ctx.environment<GreetingKey>()); }
};

TEST(Environment, ValuesTravelDownAndTheInnermostWins) {
    auto tree = laidOut(VStack({Greeting{}, VStack({Greeting{}, View(Greeting{}).environment<GreetingKey>("inner")})
                                                .environment<GreetingKey>("outer")}),
                        {});
    EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{"hello", "outer", "inner"}));
}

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

TEST(Accessibility, CombinedViewsAreOneElementHiddenOnesAreLeftOut) {
    auto tree = laidOut(VStack({HStack({text10("title"), text10("3d")}).accessibilityCombine(),
                                text10("secret").accessibilityHidden(), text10("alone")}),
                        {});
    const auto elements = accessibilityElements(*tree->root());
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].label, "title, 3d");
    EXPECT_EQ(elements[1].label, "alone");
}

}  // namespace
}  // namespace ovellin::view
