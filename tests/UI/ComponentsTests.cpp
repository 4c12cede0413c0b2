// Severity styling, chips, sparklines and key-figure strips.
#include <gtest/gtest.h>

#include "OvellinUI/Components.h"
#include "Platform/View/Accessibility.h"
#include "Platform/View/Qt/Painter.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace components_tests {

using namespace view;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;

// Checks the small building blocks of the cards, from the severity colours up to the strips that
// use them. The tests lay a component out without a window, then search the node tree for texts,
// images and shapes and compare their data and frames with exact numbers. Sparkline geometry is
// also tested directly as a function from values to points, and the layout test then finds the
// same points moved by the view's position. The expected sizes rest on the text metrics the test
// layout uses.
TEST(SeverityStyle, ColourAndSymbolPerSeverity) {
    struct Row {
        Severity severity;
        Color color;
        const char* symbol;
        Color keyFigure;
    };
    // The key figure colour differs from the severity colour in one row only: info is secondary as
    // a severity but primary as a figure, so ordinary numbers are not dimmed.
    const Row rows[] = {
        {Severity::info, Color::secondary(), "circle", Color::primary()},
        {Severity::good, Color::green(), "checkmark.circle.fill", Color::green()},
        {Severity::notice, noticeColor(), "circle.fill", noticeColor()},
        {Severity::warning, Color::orange(), "exclamationmark.triangle.fill", Color::orange()},
        {Severity::critical, Color::red(), "exclamationmark.octagon.fill", Color::red()},
    };
    for (const Row& r : rows) {
        // The streamed number tells which row failed, as the loop runs them all in one test.
        EXPECT_EQ(color(r.severity), r.color) << static_cast<int>(r.severity);
        EXPECT_EQ(symbol(r.severity), r.symbol);
        EXPECT_EQ(keyFigureColor(r.severity), r.keyFigure);
    }
}

TEST(SeverityStyle, NoticeColourIsOneDynamicColourForBothAppearances) {
    EXPECT_EQ(noticeColor(), noticeColor());
    // A dynamic colour holds no fixed value; it is resolved for each appearance, which the next
    // two checks do.
    EXPECT_EQ(noticeColor().kind(), Color::Kind::dynamic);
    EXPECT_EQ(noticeColor().resolved(Appearance::light), (RGBA{0.478, 0.329, 0.0, 1.0}));
    EXPECT_EQ(noticeColor().resolved(Appearance::dark), Color::yellow().resolved(Appearance::dark));
}

// Collects the insets of every padding node in the order visit reaches them. Vertical and
// horizontal padding are separate nodes, so a chip yields two entries.
std::vector<EdgeInsets> paddings(const Node& root) {
    std::vector<EdgeInsets> result;
    root.visit([&](const Node& n) {
        if (const auto* p = n.as<PaddingData>()) result.push_back(p->insets);
    });
    return result;
}

// Returns the first shape found, which in a chip is its background. Throwing on a missing shape
// fails the test with a message instead of dereferencing null.
const Node& capsule(const Node& root) {
    const Node* n = root.find([](const Node& x) { return x.as<ShapeData>() != nullptr; });
    if (!n) throw std::runtime_error("no shape");
    return *n;
}

TEST(ChipView, CompactDiffersOnlyInTextStyleAndPadding) {
    const Chip chip{"Stale", Severity::warning, std::nullopt};
    auto regular = laidOut(ChipView(chip, false), {});
    auto compact = laidOut(ChipView(chip, true), {});
    const Node& regularText = requireText(*regular->root(), "Stale");
    const Node& compactText = requireText(*compact->root(), "Stale");

    EXPECT_EQ(testing::pointSize(regularText), 10);    // caption
    EXPECT_EQ(testing::pointSize(compactText), 9.5);   // caption2
    EXPECT_EQ(regularText.as<TextData>()->runs[0].font.weight, FontWeight::medium);
    EXPECT_EQ(compactText.as<TextData>()->runs[0].font.weight, FontWeight::medium);
    // The first entry adds 2 points above and below, the second 6 at each side; together they make
    // up the 4 and 12 added to the frame size further down.
    EXPECT_EQ(paddings(*regular->root()), (std::vector<EdgeInsets>{{2, 0, 2, 0}, {0, 6, 0, 6}}));
    EXPECT_EQ(paddings(*compact->root()), (std::vector<EdgeInsets>{{1, 0, 1, 0}, {0, 5, 0, 5}}));

    EXPECT_EQ(textColor(regularText), Color::orange());
    EXPECT_EQ(textColor(compactText), Color::orange());
    for (const auto* tree : {regular.get(), compact.get()}) {
        const ShapeData& shape = *capsule(*tree->root()).as<ShapeData>();
        EXPECT_EQ(shape.name, "Capsule");
        EXPECT_EQ(std::get<Color>(*shape.fill), Color::orange().opacity(0.14));
        // The capsule covers the padding too, not just the text.
        EXPECT_EQ(capsule(*tree->root()).frame, tree->root()->frame);
    }
    // The text is 25 wide at 10 points and 23.75 at 9.5, which is half the point size for each of
    // the five letters in "Stale". The second term in each sum is the padding.
    EXPECT_EQ(regular->root()->frame.size(), (Size{25 + 12, 10 + 4}));
    EXPECT_EQ(compact->root()->frame.size(), (Size{23.75 + 10, 9.5 + 2}));
}

TEST(ChipView, SymbolComesFirstAtTheSmallScale) {
    auto without = laidOut(ChipView(Chip{"Draft", Severity::info, std::nullopt}, false), {});
    EXPECT_TRUE(without->root()->imageNames().empty());

    auto with = laidOut(ChipView(Chip{"Draft", Severity::info, "pencil.and.outline"}, false), {});
    const Node& image = requireImage(*with->root(), "pencil.and.outline");
    const Node& text = requireText(*with->root(), "Draft");
    EXPECT_EQ(image.as<ImageData>()->scaleFactor, 0.8);
    EXPECT_LT(image.frame.x, text.frame.x);
    // Measured from the image's right edge, so the gap of 3 does not depend on the symbol's width.
    EXPECT_EQ(text.frame.x - image.frame.maxX(), 3);
}

// The name becomes the suffix of the generated test, so it must be unique and made of letters and
// digits.
struct SparkCase {
    const char* name;
    std::vector<double> values;
    std::vector<Point> points;
};

class SparklinePoints : public ::testing::TestWithParam<SparkCase> {};

TEST_P(SparklinePoints, On56By20) {
    testing::expectPointsNear(Sparkline::points(GetParam().values, Size{56, 20}), GetParam().points);
}

// The points follow y = 19 - 18 * value / top, where top is the largest value but at least 1.0,
// which leaves a margin of 1 above and below. For Rising, top is 4, so 1 gives 19 - 4.5 = 14.5, 2
// gives 10 and 4 gives 1. The x values divide the width evenly, with a single value at 0. Negative
// values are not clamped: -1 with top 1 gives 37, below the 20 point frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparklinePoints,
    ::testing::Values(SparkCase{"Empty", {}, {}}, SparkCase{"Single", {3}, {{0, 1}}},
                      SparkCase{"Rising", {1, 2, 4}, {{0, 14.5}, {28, 10}, {56, 1}}},
                      SparkCase{"Zeros", {0, 0, 0}, {{0, 19}, {28, 19}, {56, 19}}},
                      // The largest value is below 1.0, so 1.0 is the top.
                      SparkCase{"Small", {0.5, 0}, {{0, 10}, {56, 19}}},
                      SparkCase{"Negative", {-1, 1}, {{0, 37}, {56, 1}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Sparkline, DrawsAreaThenLineInItsFrame) {
    // The top padding of 3 moves the sparkline off the origin, so points that ignored the frame's
    // position would fail.
    auto tree = laidOut(View(Sparkline({1, 2, 4}, Color::accentColor())).frame(FrameSize{56, 20}).padding(Edges::top, 3), {});
    const auto shapes = tree->root()->findAll([](const Node& n) { return n.as<ShapeData>() != nullptr; });
    // Shapes found first are painted first, so the area has to be at index 0 for the line to lie
    // on top of it.
    ASSERT_EQ(shapes.size(), 2u);
    const ShapeData& area = *shapes[0]->as<ShapeData>();
    const ShapeData& line = *shapes[1]->as<ShapeData>();
    // The rising points 14.5, 10 and 1 become 17.5, 13 and 4 with the padding. The area adds the
    // two bottom corners at 20 + 3 = 23 to close the shape under the line.
    testing::expectPointsNear(area.resolvedPath.points(), {{0, 23}, {0, 17.5}, {28, 13}, {56, 4}, {56, 23}});
    testing::expectPointsNear(line.resolvedPath.points(), {{0, 17.5}, {28, 13}, {56, 4}});
    ASSERT_TRUE(line.stroke);
    EXPECT_EQ(line.stroke->lineWidth, 1.4);
    EXPECT_EQ(line.stroke->lineCap, LineCap::round);
    EXPECT_EQ(line.stroke->lineJoin, LineJoin::round);
    const auto& gradient = std::get<LinearGradient>(*area.fill);
    // The fill fades from 0.28 opacity at the top to 0.02.
    EXPECT_EQ(gradient.stops.front().color, Color::accentColor().opacity(0.28));
    EXPECT_EQ(gradient.stops.back().color, Color::accentColor().opacity(0.02));
    EXPECT_EQ(gradient.startPoint, UnitPoint::top());
    EXPECT_TRUE(tree->root()->find([](const Node& n) { return n.accessibilityHidden; }));
}

TEST(Sparkline, EmptySeriesDrawsNothing) {
    auto tree = laidOut(View(Sparkline({}, Color::accentColor())).frame(FrameSize{56, 20}), {});
    // Passes both when there are no shapes and when the shapes have empty paths; either way
    // nothing is painted.
    for (const Node* n : tree->root()->findAll([](const Node& x) { return x.as<ShapeData>() != nullptr; }))
        EXPECT_TRUE(n->as<ShapeData>()->resolvedPath.isEmpty());
}

// Only the first figure has a delta, and the three severities lead to three different value
// colours.
std::vector<KPI> kpis() {
    return {{"Open PRs", "12", std::string("+3"), Severity::info},
            {"Stale", "4", std::nullopt, Severity::warning},
            {"Blocked", "1", std::nullopt, Severity::notice}};
}

TEST(KPIStrip, ValuesColouredByKeyFigureColourDeltasOnlyWhenNotCompact) {
    auto regular = laidOut(KPIStrip(kpis(), false), {300.0, std::nullopt});
    const Node& root = *regular->root();
    EXPECT_EQ(textColor(requireText(root, "12")), Color::primary());
    EXPECT_EQ(textColor(requireText(root, "4")), Color::orange());
    EXPECT_EQ(textColor(requireText(root, "1")), noticeColor());
    EXPECT_EQ(textColor(requireText(root, "+3")), Color::secondary());
    EXPECT_EQ(testing::pointSize(requireText(root, "12")), 15);  // title3
    // Digits of equal width keep a figure from shifting as its number changes.
    EXPECT_TRUE(requireText(root, "12").as<TextData>()->runs[0].font.monospacedDigits);

    auto compact = laidOut(KPIStrip(kpis(), true), {300.0, std::nullopt});
    // The delta is left out of the tree altogether, not merely hidden.
    EXPECT_EQ(compact->root()->findText("+3"), nullptr);
    EXPECT_EQ(testing::pointSize(requireText(*compact->root(), "12")), 12);  // callout
}

TEST(KPIStrip, ColumnsSpreadOverTheWidth) {
    auto tree = laidOut(KPIStrip(kpis(), false), {300.0, std::nullopt});
    // Three equal columns with two gaps of 10: (300 - 20) / 3 is about 93.33, so the second column
    // starts near 103.33 and the third near 206.67.
    const double column = (300.0 - 2 * 10) / 3;
    EXPECT_EQ(requireText(*tree->root(), "Open PRs").frame.x, 0);
    EXPECT_NEAR(requireText(*tree->root(), "Stale").frame.x, column + 10, 1e-9);
    EXPECT_NEAR(requireText(*tree->root(), "Blocked").frame.x, 2 * (column + 10), 1e-9);
    // Value and delta share the first baseline.
    const Node& value = requireText(*tree->root(), "12");
    const Node& delta = requireText(*tree->root(), "+3");
    // Baselines are relative to their own text, so each frame's y is added before comparing. Equal
    // y values would not do, since value and delta may differ in size.
    EXPECT_DOUBLE_EQ(value.frame.y + value.as<TextData>()->lines[0].baseline(),
                     delta.frame.y + delta.as<TextData>()->lines[0].baseline());
    EXPECT_EQ(delta.frame.x - value.frame.maxX(), 3);
}

// The figures are one text for a screen reader, each figure in it one
// phrase that ends where the figure ends, so its pauses fall between
// figures, never between a label and its value; a figure's change only
// where the strip shows it. One text of the figures is long enough that a
// reader reads it as the focus comes into a card, where it leaves out texts
// of a word or two as the labels of controls ("Stale: 4.").
TEST(KPIStrip, TheFiguresReadAsOneTextOfAPhraseEach) {
    const struct {
        bool compact;
        std::vector<std::string> read;
    } cases[] = {
        {false, {"Open PRs: 12, +3. Stale: 4. Blocked: 1."}},
        {true, {"Open PRs: 12. Stale: 4. Blocked: 1."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compact ? "compact" : "regular");
        auto tree = laidOut(KPIStrip(kpis(), c.compact), {300.0, std::nullopt});
        std::vector<std::string> read;
        // Gathers the label of every element, so the comparison also fails if the strip exposes a
        // second one.
        for (const AccessibilityElement& e : accessibilityElements(*tree->root())) read.push_back(e.label);
        EXPECT_EQ(read, c.read);
    }
}

TEST(KPIStrip, EmptyListIsAnEmptyStrip) {
    auto tree = laidOut(KPIStrip({}, false), {300.0, std::nullopt});
    // An empty list still gives a root node, one of height 0, so a layout around it need not treat
    // it specially.
    ASSERT_TRUE(tree->root());
    EXPECT_EQ(tree->root()->frame.height, 0);
}

}  // namespace components_tests
}  // namespace ovellin::ui
