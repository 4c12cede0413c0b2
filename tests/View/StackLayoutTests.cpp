// Stacks: how they share space among children (flexibility, layout
// priority, spacers), alignment across the axis, and first-baseline alignment.
#include <gtest/gtest.h>

#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;

// Frames in child order. The stack's children are the flattened list: the case with an empty view
// and an empty group passes four views and expects two frames.
std::vector<Rect> childFrames(const Node& stack) {
    std::vector<Rect> frames;
    for (const auto& child : stack.children) frames.push_back(child->frame);
    return frames;
}

// A rectangle fills whatever it is offered; the frame pins it to a fixed size.
View box(double w, double h) { return Rectangle().frame(FrameSize{w, h}); }

// The view is kept as a function, so it is built while the test runs and not during static
// initialisation. The name becomes part of the test's name, so it must be unique and hold just
// letters, digits and underscores. An empty proposal asks for the ideal size.
struct StackCase {
    const char* name;
    std::function<View()> view;
    ProposedSize proposal;
    Size expectedSize;
    std::vector<Rect> expectedChildren;
};

class StackLayout : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackLayout, ArrangesChildren) {
    const StackCase& c = GetParam();
    auto tree = laidOut(c.view(), c.proposal);
    // Stops here on a missing root, which the lines below dereference.
    ASSERT_TRUE(tree->root());
    EXPECT_EQ(tree->root()->frame.size(), c.expectedSize) << tree->root()->dump();
    EXPECT_EQ(childFrames(*tree->root()), c.expectedChildren) << tree->root()->dump();
}

// Sizes follow from characters 5 wide and 10 high. Fixed children: 30 + 10 + 50 = 90 wide, and the
// 20-high box is centred in 40 at y 10. A spacer between "ab" and "abc" in 200 gets 200 - 10 - 15
// = 175. In the column sharing 100 points, the fixed child takes 20 and the two rectangles get 40
// each.
const StackCase kStackCases[] = {
    {"FixedChildrenWithSpacing", [] { return HStack(VerticalAlignment::center, 10, {box(30, 20), box(50, 40)}); },
     {200.0, 100.0}, {90, 40}, {{0, 10, 30, 20}, {40, 0, 50, 40}}},
    {"SpacerTakesTheRest",
     [] { return HStack(VerticalAlignment::top, 0, {text10("ab"), Spacer(), text10("abc")}); },
     {200.0, 50.0}, {200, 10}, {{0, 0, 10, 10}, {10, 0, 175, 0}, {185, 0, 15, 10}}},
    {"SpacerKeepsItsMinimumAndTextTruncates",
     [] {
         // Of the 60 points the spacer keeps 20 and "abc" needs 15, which leaves 25, or five
         // characters, for the long text.
         return HStack(VerticalAlignment::top, 0,
                       {text10("abcdefghij").lineLimit(1), Spacer(20), text10("abc").lineLimit(1)});
     },
     {60.0, 50.0}, {60, 10}, {{0, 0, 25, 10}, {25, 0, 20, 0}, {45, 0, 15, 10}}},
    {"TextTakesWhatItNeedsBeforeTheSpacer",
     [] { return HStack(VerticalAlignment::top, 0, {text10("abcdefghij").lineLimit(1), Spacer(4), text10("ab")}); },
     {80.0, 50.0}, {80, 10}, {{0, 0, 50, 10}, {50, 0, 20, 0}, {70, 0, 10, 10}}},
    {"FlexibleChildrenShareEqually", [] { return HStack(VerticalAlignment::center, 0, {Rectangle(), Rectangle()}); },
     {100.0, 20.0}, {100, 20}, {{0, 0, 50, 20}, {50, 0, 50, 20}}},
    {"MaxWidthCapsOneChild",
     [] {
         // An equal share would be 50 each; the first stops at its maximum of 30 and the other
         // takes the remaining 70.
         return HStack(VerticalAlignment::center, 0, {Rectangle().frame(FrameLimits{.maxWidth = 30}), Rectangle()});
     },
     {100.0, 20.0}, {100, 20}, {{0, 0, 30, 20}, {30, 0, 70, 20}}},
    {"HigherPriorityIsSizedFirst",
     [] {
         // The second text has the higher priority and gets its full 50 of the 70 points; the
         // first is cut to the 20 left.
         return HStack(VerticalAlignment::top, 0,
                       {text10("aaaaaaaaaa").lineLimit(1), text10("bbbbbbbbbb").lineLimit(1).layoutPriority(1)});
     },
     {70.0, 20.0}, {70, 10}, {{0, 0, 20, 10}, {20, 0, 50, 10}}},
    {"EmptyViewsTakeNoSpaceOrSpacing",
     [] { return HStack(VerticalAlignment::top, 10, {text10("a"), View(), Group({}), text10("b")}); },
     {100.0, 20.0}, {20, 10}, {{0, 0, 5, 10}, {15, 0, 5, 10}}},
    {"ForEachChildrenJoinTheStack",
     [] {
         // The items count as direct children, with spacing around each: "x" ends at 5, "a" starts
         // at 7 and ends at 12, "bb" starts at 14 and ends at 24.
         std::vector<std::string> items{"a", "bb"};
         return HStack(VerticalAlignment::top, 2,
                       {text10("x"), ForEach(items, [](const std::string& s) { return s; },
                                             [](const std::string& s) { return text10(s); })});
     },
     {100.0, 20.0}, {24, 10}, {{0, 0, 5, 10}, {7, 0, 5, 10}, {14, 0, 10, 10}}},
    {"VStackLeading", [] { return VStack(HorizontalAlignment::leading, 5, {text10("a"), text10("abc")}); },
     {}, {15, 25}, {{0, 0, 5, 10}, {0, 15, 15, 10}}},
    {"VStackCenter", [] { return VStack(HorizontalAlignment::center, 5, {text10("a"), text10("abc")}); },
     {}, {15, 25}, {{5, 0, 5, 10}, {0, 15, 15, 10}}},
    {"VStackTrailing", [] { return VStack(HorizontalAlignment::trailing, 5, {text10("a"), text10("abc")}); },
     {}, {15, 25}, {{10, 0, 5, 10}, {0, 15, 15, 10}}},
    {"VStackSharesHeight",
     [] { return VStack(HorizontalAlignment::center, 0, {Rectangle(), Rectangle().frame(FrameSize{{}, 20}), Rectangle()}); },
     {50.0, 100.0}, {50, 100}, {{0, 0, 50, 40}, {0, 40, 50, 20}, {0, 60, 50, 40}}},
    {"FirstTextBaseline",
     [] {
         // The 20-point letter has its baseline at 16 and the 10-point one at 8, so the smaller
         // moves down by 8. It ends at 18, within the row's 20.
         return HStack(VerticalAlignment::firstTextBaseline, 0, {Text("A").font(Font::system(20)), text10("b")});
     },
     {}, {15, 20}, {{0, 0, 10, 20}, {10, 8, 5, 10}}},
    {"FirstTextBaselineOfWrappedText",
     [] {
         // A column offers the baseline of its first text, here 16, so "b" again starts at y 8;
         // the column's second line just makes the row 30 high.
         return HStack(VerticalAlignment::firstTextBaseline, 0,
                       {text10("b"), VStack(HorizontalAlignment::leading, 0, {Text("A").font(Font::system(20)), text10("c")})});
     },
     {}, {15, 30}, {{0, 8, 5, 10}, {5, 0, 10, 30}}},
    {"BottomAlignment", [] { return HStack(VerticalAlignment::bottom, 0, {box(10, 30), box(10, 10)}); },
     {}, {20, 30}, {{0, 0, 10, 30}, {10, 20, 10, 10}}},
    {"ZStackBottomTrailing", [] { return ZStack(Alignment::bottomTrailing(), {box(40, 40), box(10, 10)}); },
     {}, {40, 40}, {{0, 0, 40, 40}, {30, 30, 10, 10}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StackLayout, ::testing::ValuesIn(kStackCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(StackLayout, SymbolSitsOnTheTextBaseline) {
    // A 10-point symbol: 10 x 10, its middle 3.6 points above the baseline.
    auto tree = laidOut(HStack(VerticalAlignment::firstTextBaseline, 0, {Image("circle"), text10("a")}).font(Font::system(10)),
                        {});
    const Node& image = *tree->root()->children[0];
    const Node& text = *tree->root()->children[1];
    EXPECT_EQ(image.frame.size(), (Size{10, 10}));
    // The 8 is the text's ascent, so text.frame.y + 8 is the baseline. The symbol's top then lies
    // 0.6 above the text's (8 - 3.6 - 5), which is why the two are compared with each other and
    // not with fixed positions.
    EXPECT_DOUBLE_EQ(image.frame.y + image.frame.height / 2, text.frame.y + 8 - 3.6);
}

TEST(StackLayout, OverflowingChildrenKeepTheirMinimum) {
    // The fixed boxes and the spacing need 30 + 10 + 30 = 70, so the stack reports more than the
    // 40 it was offered and does not squeeze them.
    auto tree = laidOut(HStack(VerticalAlignment::center, 10, {box(30, 10), box(30, 10)}), {40.0, 10.0});
    EXPECT_EQ(tree->root()->frame.width, 70);
}

TEST(StackLayout, ADividerSpansTheStackAndScreenReadersSkipIt) {
    auto tree = laidOut(VStack(HorizontalAlignment::leading, 4, {text10("ab"), Divider(), text10("abcd")}),
                        {80.0, 100.0});
    // The divider is 1 high and stretches to the offered 80, which widens the stack beyond its
    // texts. The height is 10 + 4 + 1 + 4 + 10 = 29.
    EXPECT_EQ(tree->root()->frame.size(), (Size{80, 29})) << tree->root()->dump();
    EXPECT_EQ(childFrames(*tree->root()), (std::vector<Rect>{{0, 0, 10, 10}, {0, 14, 80, 1}, {0, 19, 20, 10}}))
        << tree->root()->dump();
    std::vector<std::string> read;
    // The divider has a frame in the tree but must give no element here, so just the two texts are
    // read.
    for (const AccessibilityElement& e : tree->accessibilityElements()) read.push_back(e.label);
    EXPECT_EQ(read, (std::vector<std::string>{"ab", "abcd"}));
}

}  // namespace
}  // namespace ovellin::view
