// Scrolling areas without a toolkit: the space they take, where their
// content goes for a scroll position, what a click beside them reaches,
// positions kept within the content and across re-renders, and scrolling a
// view into sight.
#include <gtest/gtest.h>

#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

// `count` rows of 20 points, "row 0" to "row n-1", with no space between.
View rows(int count) {
    std::vector<View> list;
    for (int i = 0; i < count; ++i)
        list.push_back(text10("row " + std::to_string(i)).frame(FrameSize{100, 20, Alignment::topLeading()}));
    return VStack(HorizontalAlignment::leading, 0, std::move(list));
}

const Node& area(const ViewTree& tree) {
    const Node* n = tree.root()->find([](const Node& m) { return m.as<ScrollData>() != nullptr; });
    if (!n) throw std::runtime_error("no scroll view in\n" + tree.root()->dump());
    return *n;
}

TEST(ScrollView, TakesWhatItIsOfferedAndItsContentWhereNothingIs) {
    const struct {
        const char* name;
        ProposedSize proposal;
        Size size;
    } cases[] = {
        {"offered a size", {150.0, 50.0}, {150, 50}},
        {"offered nothing: the content's size", {}, {100, 100}},
        {"offered a width only", {150.0, std::nullopt}, {150, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = laidOut(ScrollView(rows(5)), c.proposal);
        EXPECT_EQ(area(*tree).frame.size(), c.size);
        EXPECT_EQ(area(*tree).as<ScrollData>()->contentHeight, 100);
    }
}

TEST(ScrollView, InAColumnItTakesTheHeightTheOthersLeave) {
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 10, {text10("Header"), ScrollView(rows(20))}), {200.0, 150.0});
    EXPECT_EQ(area(*tree).frame, (Rect{0, 20, 200, 130}));
    // Its narrower content stands in the middle, from the top.
    EXPECT_EQ(textNode(*tree, "row 0").frame.origin(), (Point{50, 20}));
}

TEST(ScrollView, ScrollingMovesTheContentUpWithinItsLength) {
    auto tree = laidOut(ScrollView(rows(5)), {100.0, 50.0});
    const std::string id = area(*tree).identity;
    EXPECT_EQ(tree->scrollOffset(id), 0);
    EXPECT_TRUE(tree->scrollTo(id, 30));
    EXPECT_EQ(textNode(*tree, "row 2").frame.y, 10);
    // Never past the end of the content, nor before its start.
    EXPECT_TRUE(tree->scrollTo(id, 500));
    EXPECT_EQ(tree->scrollOffset(id), 50);
    EXPECT_EQ(textNode(*tree, "row 4").frame.y, 30);  // the last row at the bottom
    EXPECT_FALSE(tree->scrollTo(id, 60));  // already at the end
    EXPECT_TRUE(tree->scrollTo(id, -10));
    EXPECT_EQ(tree->scrollOffset(id), 0);
    EXPECT_FALSE(tree->scrollTo("r/none", 10));
}

TEST(ScrollView, ContentOutsideTheAreaCannotBeClicked) {
    int clicked = 0;
    std::vector<View> list;
    for (int i = 0; i < 5; ++i)
        list.push_back(Button([&clicked, i] { clicked = 100 + i; }, text10("row " + std::to_string(i)))
                           .frame(FrameSize{100, 20}));
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 0,
                               {ScrollView(VStack(HorizontalAlignment::leading, 0, std::move(list))).frame(FrameSize{100, 40}),
                                Button([&] { clicked = 1; }, text10("below")).frame(FrameSize{100, 20})}),
                        {});
    // Row 2 lies where "below" is drawn, but outside the area: "below" gets the click.
    EXPECT_TRUE(tree->click({50, 45}));
    EXPECT_EQ(clicked, 1);
    tree->scrollTo(area(*tree).identity, 40);
    EXPECT_TRUE(tree->click({50, 5}));
    EXPECT_EQ(clicked, 102);
    EXPECT_EQ(tree->scrollViewAt({50, 5}), &area(*tree));
    EXPECT_EQ(tree->scrollViewAt({50, 45}), nullptr);
}

// A list whose title comes from outside, so a render can change it.
struct Titled {
    std::shared_ptr<std::string> title;
    int count;
    View body() const { return VStack(HorizontalAlignment::leading, 0, {text10(*title), ScrollView(rows(count))}); }
};

TEST(ScrollView, APositionOutlivesRendersAndShrinksWithTheContent) {
    auto title = std::make_shared<std::string>("first");
    auto tree = laidOut(Titled{title, 10}, {100.0, 60.0});
    tree->scrollTo(area(*tree).identity, 120);
    *title = "second";
    tree->setRoot(Titled{title, 10});
    tree->layout({100.0, 60.0});
    EXPECT_EQ(tree->scrollOffset(area(*tree).identity), 120);
    EXPECT_EQ(textNode(*tree, "row 6").frame.y, 10);
    // Fewer rows: the position keeps within what is left.
    tree->setRoot(Titled{title, 4});
    tree->layout({100.0, 60.0});
    EXPECT_EQ(tree->scrollOffset(area(*tree).identity), 30);
}

TEST(ScrollView, RevealingAViewScrollsJustEnough) {
    auto tree = laidOut(ScrollView(rows(10)), {100.0, 50.0});
    const std::string id = area(*tree).identity;
    const std::string row6 = textNode(*tree, "row 6").identity;
    EXPECT_TRUE(tree->scrollToReveal(row6));
    EXPECT_EQ(tree->scrollOffset(id), 90);  // its bottom (140) at the area's bottom (50)
    EXPECT_FALSE(tree->scrollToReveal(row6));  // in sight already
    EXPECT_TRUE(tree->scrollToReveal(textNode(*tree, "row 1").identity));
    EXPECT_EQ(tree->scrollOffset(id), 20);  // its top at the area's top
}

}  // namespace
}  // namespace ovellin::view
