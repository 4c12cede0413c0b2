// Frames, padding, fixed size, backgrounds and overlays.
#include <gtest/gtest.h>

#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;
using testing::textNode;

// Checks how modifiers change the size of a view and the place of what it wraps. Each table row
// holds a function that builds a view around the text "ab", a proposal, the size the whole tree
// must take and the frame the text must get within it. One parameterised test builds and lays out
// the view of a row and compares both results. The separate tests after it look at what a size
// alone cannot show: the path of a background shape, truncation and the number of lines.
struct ModifierCase {
    const char* name;
    std::function<View()> view;
    ProposedSize proposal;
    Size expectedSize;
    Rect expectedText;  // the frame of the text "ab"
};

class ModifierLayout : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierLayout, SizesAndPlaces) {
    const ModifierCase& c = GetParam();
    auto tree = laidOut(c.view(), c.proposal);
    // Stops the case here when the tree is empty, since the next checks dereference the root.
    ASSERT_TRUE(tree->root());
    EXPECT_EQ(tree->root()->frame.size(), c.expectedSize) << tree->root()->dump();
    EXPECT_EQ(textNode(*tree, "ab").frame, c.expectedText) << tree->root()->dump();
}

// The text measures 10 by 10, so expected values follow by hand. Padding of 1, 2, 3, 4 (top,
// leading, bottom, trailing) gives 10+2+4 = 16 by 10+1+3 = 14, with the text at x 2, y 1. A
// centred 40 by 30 frame leaves (40-10)/2 = 15 and (30-10)/2 = 10.
const ModifierCase kModifierCases[] = {
    {"PaddingPerEdge", [] { return text10("ab").padding(EdgeInsets{1, 2, 3, 4}); }, {100.0, 100.0}, {16, 14}, {2, 1, 10, 10}},
    {"PaddingOnSomeEdges", [] { return text10("ab").padding(Edges::horizontal, 6); }, {100.0, 100.0}, {22, 10}, {6, 0, 10, 10}},
    {"FixedFrameCentres", [] { return text10("ab").frame(FrameSize{40, 30}); }, {100.0, 100.0}, {40, 30}, {15, 10, 10, 10}},
    {"FixedFrameTopLeading", [] { return text10("ab").frame(FrameSize{40, 30, Alignment::topLeading()}); },
     {100.0, 100.0}, {40, 30}, {0, 0, 10, 10}},
    {"FixedWidthOnly", [] { return text10("ab").frame(FrameSize{40, {}, Alignment::trailing()}); },
     {100.0, 100.0}, {40, 10}, {30, 0, 10, 10}},
    {"MaxWidthInfinityTakesTheProposal",
     [] { return text10("ab").frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()}); },
     {120.0, 50.0}, {120, 10}, {0, 0, 10, 10}},
    {"MaxWidthInfinityIdealIsTheContent", [] { return text10("ab").frame(FrameLimits{.maxWidth = infinity}); },
     {}, {10, 10}, {0, 0, 10, 10}},
    {"MaxBothTopLeading",
     [] {
         // Both limits are infinite, so the frame fills the 80 by 60 proposal; centred, the text
         // would sit at 35, 25.
         return text10("ab").frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
     },
     {80.0, 60.0}, {80, 60}, {0, 0, 10, 10}},
    {"MaxWidthSmallerThanProposal",
     [] { return text10("ab").frame(FrameLimits{.maxWidth = 30, .alignment = Alignment::trailing()}); },
     {100.0, 20.0}, {30, 10}, {20, 0, 10, 10}},
    {"MinWidthWins", [] { return text10("ab").frame(FrameLimits{.minWidth = 40}); }, {20.0, 10.0}, {40, 10}, {15, 0, 10, 10}},
    {"BackgroundTakesTheContentSize", [] { return text10("ab").padding(2).background(Capsule()); },
     {100.0, 100.0}, {14, 14}, {2, 2, 10, 10}},
    {"OverlayAlignsInTheContent",
     [] { return Rectangle().frame(FrameSize{40, 20}).overlay(text10("ab"), Alignment::trailing()); },
     {100.0, 100.0}, {40, 20}, {30, 5, 10, 10}},
};

// The prefix names this suite "Cases/ModifierLayout", which keeps it apart from the plain tests
// below: GoogleTest rejects one suite with two fixture classes. Case names become test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ModifierLayout, ::testing::ValuesIn(kModifierCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ModifierLayout, BackgroundShapeGetsTheContentFrame) {
    auto tree = laidOut(text10("ab").padding(EdgeInsets{1, 6, 1, 6}).background(Capsule().fill(Color::red())), {});
    const Node* shape = tree->root()->find([](const Node& n) { return n.as<ShapeData>() != nullptr; });
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->frame, (Rect{0, 0, 22, 12}));
    // Capsule: corner radius half the height.
    const auto points = shape->as<ShapeData>()->resolvedPath.points();
    // The shape is 12 high, so the radius is 6 and the path starts on the top edge where the left
    // arc ends.
    EXPECT_EQ(points.front(), (Point{6, 0}));
}

TEST(ModifierLayout, FixedSizeIgnoresTheProposal) {
    const std::string s = "abcdefghij";
    // Without fixed size a narrow, short proposal leaves one truncated line.
    auto squeezed = laidOut(text10(s), {20.0, 10.0});
    EXPECT_EQ(squeezed->root()->frame.size(), (Size{20, 10}));
    EXPECT_TRUE(squeezed->root()->as<TextData>()->truncated);

    auto both = laidOut(text10(s).fixedSize(), {20.0, 10.0});
    EXPECT_EQ(textNode(*both, s).frame.size(), (Size{50, 10}));
    // The outer node reports the full 50 as well, so it overflows the proposed 20 instead of
    // clipping its size to it.
    EXPECT_EQ(both->root()->frame.size(), (Size{50, 10}));

    // Vertical only: wraps at the proposed width and keeps every line.
    auto vertical = laidOut(text10(s).fixedSize(false, true), {20.0, 10.0});
    // Ten characters at 5 each wrap four to a line: 4, 4 and 2, three lines of 10.
    EXPECT_EQ(textNode(*vertical, s).frame.size(), (Size{20, 30}));
    EXPECT_FALSE(textNode(*vertical, s).as<TextData>()->truncated);
}

TEST(ModifierLayout, PaddingShrinksTheProposal) {
    // The text is offered 30-5-5 = 20. Given the whole 30 it would fit six characters a line and
    // need two lines, not three.
    auto tree = laidOut(text10("abcdefghij").padding(5), {30.0, 100.0});
    const Node& text = textNode(*tree, "abcdefghij");
    EXPECT_EQ(text.frame.width, 20);  // four characters a line
    EXPECT_EQ(text.as<TextData>()->lines.size(), 3u);
}

}  // namespace
}  // namespace ovellin::view
