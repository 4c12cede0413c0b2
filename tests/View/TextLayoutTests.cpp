// Text: wrapping, line limits, tail truncation, shrinking, runs.
#include <gtest/gtest.h>

#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Node/Node.h"
#include "ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::laidOut;
using testing::text10;

// Joins the pieces of each laid-out line and converts them from UTF-16 for comparison. The node
// must hold TextData, since the pointer is not checked.
std::vector<std::string> lineTexts(const Node& n) {
    std::vector<std::string> lines;
    for (const TextLine& line : n.as<TextData>()->lines) {
        std::u16string s;
        for (const TextPiece& p : line.pieces) s += p.text;
        lines.push_back(Unicode::fromUTF16(s));
    }
    return lines;
}

// The lines are what is shown, ellipsis included, and the size is that of the laid-out text, which
// may be narrower than the proposal.
struct TextCase {
    const char* name;
    std::function<View()> view;
    ProposedSize proposal;
    std::vector<std::string> lines;
    Size size;
    bool truncated;
};

class TextLayoutCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLayoutCases, BreaksAndTruncates) {
    const TextCase& c = GetParam();
    auto tree = laidOut(c.view(), c.proposal);
    const Node& n = *tree->root();
    // lineTexts() dereferences this pointer, so the test stops here if the root is not a text.
    ASSERT_TRUE(n.as<TextData>());
    EXPECT_EQ(lineTexts(n), c.lines);
    EXPECT_EQ(n.frame.size(), c.size);
    EXPECT_EQ(n.as<TextData>()->truncated, c.truncated);
}

// At 5 points a character, a width of 40 holds eight: "aaa bbb" fits and "ccc" wraps, or with one
// line the ellipsis takes the eighth place. A width of 25 holds five, but the blank before the
// ellipsis is dropped, so the result is 20 wide. A height of 15 has room for one line of 10. In 30
// points, middle truncation keeps five letters around the ellipsis, two before it and three after.
const TextCase kTextCases[] = {
    {"IdealIsOneLine", [] { return text10("aaa bbb ccc"); }, {}, {"aaa bbb ccc"}, {55, 10}, false},
    {"WrapsAtSpaces", [] { return text10("aaa bbb ccc"); }, {40.0, {}}, {"aaa bbb", "ccc"}, {35, 20}, false},
    {"LineLimitTruncatesTheTail", [] { return text10("aaa bbb ccc").lineLimit(1); }, {40.0, {}}, {"aaa bbb\u2026"}, {40, 10}, true},
    {"TruncationDropsTrailingBlanks", [] { return text10("aaa bbb ccc").lineLimit(1); }, {25.0, {}}, {"aaa\u2026"}, {20, 10}, true},
    {"TwoLinesThenEllipsis", [] { return text10("aa bb cc dd ee").lineLimit(2); }, {25.0, {}}, {"aa bb", "cc d\u2026"}, {25, 20}, true},
    {"LongWordBreaksBetweenCharacters", [] { return text10("abcdefghij"); }, {20.0, {}}, {"abcd", "efgh", "ij"}, {20, 30}, false},
    {"LineFeedsBreak", [] { return text10("a\nbb"); }, {}, {"a", "bb"}, {10, 20}, false},
    {"HeightLimitsLines", [] { return text10("aaa bbb ccc"); }, {40.0, 15.0}, {"aaa bbb\u2026"}, {40, 10}, true},
    {"MiddleTruncation", [] { return text10("abcdefghij").lineLimit(1).truncationMode(TruncationMode::middle); },
     {30.0, {}}, {"ab\u2026hij"}, {30, 10}, true},
    {"HeadTruncation", [] { return text10("abcdefghij").lineLimit(1).truncationMode(TruncationMode::head); },
     {30.0, {}}, {"\u2026fghij"}, {30, 10}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextLayoutCases, ::testing::ValuesIn(kTextCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TextLayout, EmptyTextTakesNoSpace) {
    auto tree = laidOut(HStack(VerticalAlignment::top, 0, {text10(""), text10("a")}), {});
    // The row is exactly the size of "a": the empty text adds neither width nor a line height.
    EXPECT_EQ(tree->root()->frame.size(), (Size{5, 10}));
}

TEST(TextLayout, MinimumScaleFactorShrinksBeforeTruncating) {
    // Ten characters need 50 points and 40 are offered, so a scale of 0.8 fits, above the allowed
    // minimum of 0.5. The check on the scale has a tolerance, while the width must stay within 40.
    auto shrinks = laidOut(text10("abcdefghij").lineLimit(1).minimumScaleFactor(0.5), {40.0, {}});
    const TextData& t = *shrinks->root()->as<TextData>();
    EXPECT_FALSE(t.truncated);
    EXPECT_NEAR(t.scale, 0.8, 0.01);
    EXPECT_LE(shrinks->root()->frame.width, 40.0);
    EXPECT_EQ(lineTexts(*shrinks->root()), std::vector<std::string>{"abcdefghij"});

    // Not enough even at the smallest scale: truncated at that scale.
    auto truncates = laidOut(text10("abcdefghij").lineLimit(1).minimumScaleFactor(0.9), {40.0, {}});
    // At 0.9 the text still needs 45 of the 40 points, so the scale stops at the minimum and the
    // tail is cut.
    EXPECT_TRUE(truncates->root()->as<TextData>()->truncated);
    EXPECT_DOUBLE_EQ(truncates->root()->as<TextData>()->scale, 0.9);
}

TEST(TextLayout, ConcatenatedRunsKeepTheirWeightAndColour) {
    // Bold and red are set on the first part before joining, so they belong to its run alone; the
    // font is set on the joined text and reaches both runs.
    const Text text = (Text("ab").bold().foregroundColor(Color::red()) + Text("cd")).font(Font::system(10));
    // The style set from outside fills in where a run has no colour of its own: "cd" becomes
    // secondary and "ab" stays red.
    auto tree = laidOut(View(text).foregroundStyle(Color::secondary()), {});
    const TextData& t = *tree->root()->as<TextData>();
    ASSERT_EQ(t.runs.size(), 2u);
    EXPECT_EQ(t.runs[0].font.weight, FontWeight::bold);
    EXPECT_EQ(t.runs[1].font.weight, FontWeight::regular);
    EXPECT_EQ(std::get<Color>(t.runs[0].style), Color::red());
    EXPECT_EQ(std::get<Color>(t.runs[1].style), Color::secondary());
    ASSERT_EQ(t.lines.size(), 1u);
    ASSERT_EQ(t.lines[0].pieces.size(), 2u);
    // The second piece starts where "ab" ends, at 2 * 5 = 10; the fixed measurer gives bold
    // characters the same width.
    EXPECT_EQ(t.lines[0].pieces[1].x, 10);
}

TEST(TextLayout, EnvironmentFontWeightAndDigits) {
    // The weight and the digit setting adjust the caption font and do not replace it, so its size
    // of 10 remains.
    auto tree = laidOut(Text("12").font(TextStyle::caption).fontWeight(FontWeight::semibold).monospacedDigit(), {});
    const ResolvedFont& f = tree->root()->as<TextData>()->runs[0].font;
    EXPECT_EQ(f.pointSize, 10);
    EXPECT_EQ(f.weight, FontWeight::semibold);
    EXPECT_TRUE(f.monospacedDigits);
}

TEST(TextLayout, MarkupIsKeptAsCharacters) {
    const std::string title = "<img src=x onerror=alert(1)> & <b>bold</b>";
    auto tree = laidOut(text10(title), {});
    EXPECT_EQ(lineTexts(*tree->root()), std::vector<std::string>{title});
    // size() counts bytes, which equals the number of characters because the title is plain ASCII.
    // A tag taken as markup would make the text narrower.
    EXPECT_EQ(tree->root()->frame.width, 5.0 * static_cast<double>(title.size()));
}

}  // namespace
}  // namespace ovellin::view
