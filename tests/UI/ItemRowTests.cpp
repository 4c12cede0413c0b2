// Item rows in the four styles.
#include <gtest/gtest.h>

#include "OvellinUI/Components.h"
#include "OvellinUI/ItemRow.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Accessibility.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace item_row_tests {

using namespace view;
using testing::kNow;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;

// The pointers lead into the tree's own views, so the tree has to outlive the returned vector.
std::vector<const ChipView*> chipViews(const Node& root) {
    std::vector<const ChipView*> chips;
    for (const Node* n : root.findComponents<ChipView>()) chips.push_back(n->component<ChipView>());
    return chips;
}

// Copies the texts out, which lets callers pass the root of a temporary tree, as several tests
// below do.
std::vector<std::string> chipTexts(const Node& root) {
    std::vector<std::string> texts;
    for (const ChipView* c : chipViews(root)) texts.push_back(c->chip.text);
    return texts;
}

// The base item for most tests: a warning with a subtitle and an age. Its since lies 3 * 86400 =
// 259200 seconds before kNow, which the rows show as "3d".
WatchItem pullRequest() {
    WatchItem i = testing::item("pr:1", Severity::warning, "Fix login");
    i.subtitle = "api#12 · member-1";
    i.since = addingSeconds(kNow, -3 * 86400);
    return i;
}

// The height is left open, so the row takes the height its content needs and tests can measure it.
std::unique_ptr<ViewTree> row(const WatchItem& item, RowStyle style, double width = 320) {
    return laidOut(ItemRow(item, style, kNow), {width, std::nullopt});
}

TEST(ItemRow, SeveritySymbolSizeAndSpaceByStyle) {
    for (RowStyle style : {RowStyle::compact, RowStyle::regular, RowStyle::rich, RowStyle::expanded}) {
        auto tree = row(pullRequest(), style);
        const Node& symbol = requireImage(*tree->root(), "exclamationmark.triangle.fill");
        // Compact draws a 7-point symbol 4 points down; the other three styles share an 8-point
        // symbol 5 points down. The symbol starts at the left edge in all four.
        const double size = style == RowStyle::compact ? 7 : 8;
        EXPECT_EQ(symbol.frame, (Rect{0, style == RowStyle::compact ? 4.0 : 5.0, size, size}));
        EXPECT_EQ(testing::imageColor(symbol), Color::orange());
    }
}

TEST(ItemRow, CompactShowsOnlyTheFirstWarningOrCriticalChip) {
    // Info, good and notice all stay below the threshold, so a compact row with just these has no
    // chip.
    WatchItem quiet = pullRequest();
    quiet.chips = {{"Draft", Severity::info, std::nullopt}, {"Ready", Severity::good, std::nullopt},
                   {"Update branch", Severity::notice, std::nullopt}};
    EXPECT_TRUE(chipTexts(*row(quiet, RowStyle::compact)->root()).empty());

    WatchItem alert = pullRequest();
    // The notice chip leads the list but does not qualify. "CI failed" is the first that does, and
    // "Merge conflict" is dropped although it qualifies too, as a compact row has room for one.
    alert.chips = {{"Update branch", Severity::notice, std::nullopt}, {"CI failed", Severity::critical, std::nullopt},
                   {"Merge conflict", Severity::warning, std::nullopt}};
    auto tree = row(alert, RowStyle::compact);
    ASSERT_EQ(chipTexts(*tree->root()), std::vector<std::string>{"CI failed"});
    EXPECT_TRUE(chipViews(*tree->root())[0]->compact);
}

TEST(ItemRow, TrailingFigureIsTheMetricElseTheAge) {
    WatchItem withMetric = pullRequest();
    // Being set is what counts, not having text: an empty metric still takes the trailing place
    // and keeps the age out.
    withMetric.metric = "";
    auto emptyMetric = row(withMetric, RowStyle::regular);
    EXPECT_TRUE(emptyMetric->root()->findText(""));
    EXPECT_FALSE(emptyMetric->root()->findText("3d"));

    withMetric.metric = "+412 −120";
    auto metric = row(withMetric, RowStyle::regular);
    const Node& m = requireText(*metric->root(), "+412 −120");
    EXPECT_EQ(textColor(m), Color::secondary());
    EXPECT_EQ(testing::pointSize(m), 10);
    // Digits of equal width keep the figures of neighbouring rows lined up.
    EXPECT_TRUE(m.as<TextData>()->runs[0].font.monospacedDigits);

    auto age = row(pullRequest(), RowStyle::regular);
    // The age is set apart from a metric by a paler colour and a slightly smaller size, 9.5 points
    // against 10.
    const Node& a = requireText(*age->root(), "3d");
    EXPECT_EQ(textColor(a), Color::tertiary());
    EXPECT_EQ(testing::pointSize(a), 9.5);

    // Measured against the row's now, not the clock; a future since is 0s.
    WatchItem future = pullRequest();
    future.since = addingSeconds(kNow, 120);
    EXPECT_TRUE(row(future, RowStyle::regular)->root()->findText("0s"));
}

TEST(ItemRow, WithoutMetricAndAgeTheTitleLineEndsWithTheSpace) {
    WatchItem item = testing::item("x", Severity::info, "Quiet");
    auto tree = row(item, RowStyle::regular, 200);
    EXPECT_EQ(tree->root()->texts(), std::vector<std::string>{"Quiet"});
    // The spacer has to reach the full 200 points; ending earlier would mean that a gap is still
    // kept for a figure that is not there.
    const Node* spacer = tree->root()->find([](const Node& n) { return n.as<SpacerData>() != nullptr; });
    ASSERT_TRUE(spacer);
    EXPECT_EQ(spacer->frame.maxX(), 200);
}

TEST(ItemRow, SecondLineOnlyWithSubtitleOrChips) {
    WatchItem bare = testing::item("x", Severity::info, "Quiet");
    auto one = row(bare, RowStyle::regular);
    EXPECT_EQ(one->root()->texts(), std::vector<std::string>{"Quiet"});
    EXPECT_EQ(one->root()->frame.height, 8 + 5);  // the padded symbol is taller than one callout line

    // In the regular style an empty subtitle that is set opens the second line, unlike one that is
    // not set. The compact style treats the two alike, as the next test shows.
    bare.subtitle = "";
    auto two = row(bare, RowStyle::regular);
    EXPECT_EQ(two->root()->texts(), (std::vector<std::string>{"Quiet", ""}));
}

TEST(ItemRow, CompactLeavesOutAnEmptySubtitle) {
    WatchItem item = pullRequest();
    item.subtitle = "";
    auto tree = row(item, RowStyle::compact);
    // An empty subtitle that was laid out would show up as "" between the title and the age.
    EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{"Fix login", "3d"}));
}

TEST(ItemRow, ChipsAndDetailsPerStyle) {
    WatchItem item = pullRequest();
    // Five chips and four details are each one more than the expanded style shows, so its limits
    // of four and three are really reached. Regular and rich stop at two chips.
    for (int i = 1; i <= 5; ++i) item.chips.push_back({"c" + std::to_string(i), Severity::info, std::nullopt});
    item.details = {"d1", "d2", "d3", "d4"};
    EXPECT_EQ(chipTexts(*row(item, RowStyle::regular)->root()), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(chipTexts(*row(item, RowStyle::rich)->root()), (std::vector<std::string>{"c1", "c2"}));
    auto expanded = row(item, RowStyle::expanded);
    EXPECT_EQ(chipTexts(*expanded->root()), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    EXPECT_TRUE(expanded->root()->findText("d3"));
    EXPECT_FALSE(expanded->root()->findText("d4"));
    EXPECT_FALSE(row(item, RowStyle::rich)->root()->findText("d1"));
    // Detail lines: caption2, secondary, below the second line.
    const Node& d1 = requireText(*expanded->root(), "d1");
    EXPECT_EQ(textColor(d1), Color::secondary());
    // The subtitle stands on the second line, so its lower edge marks where the details may begin.
    EXPECT_GT(d1.frame.y, requireText(*expanded->root(), "api#12 · member-1").frame.maxY());
}

TEST(ItemRow, SparklineOnlyInRichStylesWithAPositiveValue) {
    auto hasSparkline = [](const WatchItem& item, RowStyle style) {
        return !row(item, style)->root()->findComponents<Sparkline>().empty();
    };
    WatchItem item = pullRequest();
    // Zeros are allowed beside a positive value; the list below, with nothing above zero, draws no
    // line even in a rich style.
    item.sparkline = std::vector<double>{0, 3, 1};
    EXPECT_FALSE(hasSparkline(item, RowStyle::regular));
    EXPECT_FALSE(hasSparkline(item, RowStyle::compact));
    EXPECT_TRUE(hasSparkline(item, RowStyle::rich));
    EXPECT_TRUE(hasSparkline(item, RowStyle::expanded));
    item.sparkline = std::vector<double>{0, -2, 0};
    EXPECT_FALSE(hasSparkline(item, RowStyle::rich));

    item.sparkline = std::vector<double>{1, 2, 4};
    auto tree = row(item, RowStyle::rich, 300);
    const Node& spark = *tree->root()->findComponents<Sparkline>().front();
    // The sparkline is 56 by 20 points and sits flush with the right edge: in a 300-point row it
    // starts at 244.
    EXPECT_EQ(spark.frame, (Rect{300 - 56, 3, 56, 20}));
    // The tint stays the accent colour although the item is a warning.
    EXPECT_EQ(spark.component<Sparkline>()->tint, Color::accentColor());
}

TEST(ItemRow, CompactRowSqueezesSubtitleFirstAndNeverTheTrailingFigure) {
    // The expected strings are what is drawn after truncation, ellipsis included. Taking off 14
    // points for symbol and spacing, the widths 320, 114 and 74 leave columns of 306, 100 and 60
    // points.
    struct Width {
        double width;
        const char* title;
        const char* subtitle;
    };
    // The column is the row minus the 7-point symbol and 7 points of spacing.
    const Width widths[] = {
        {320, "Fix login", "api#12 · member-1"},
        {114, "Fix login", "api#1\u2026"},
        // The title gets its share before the subtitle; what its truncation
        // leaves over goes to the subtitle.
        {74, "Fix\u2026", "a\u2026"},
    };
    for (const Width& w : widths) {
        auto tree = row(pullRequest(), RowStyle::compact, w.width);
        const auto texts = tree->root()->findAll([](const Node& n) { return n.as<TextData>() != nullptr; });
        ASSERT_EQ(texts.size(), 3u) << w.width;
        // Joins the pieces of the laid-out lines, because the text node can still be found by its
        // full string after it was cut. The pieces are UTF-16 and are converted to compare with
        // the UTF-8 literals.
        auto shown = [](const Node* n) {
            std::string s;
            for (const TextLine& line : n->as<TextData>()->lines)
                for (const TextPiece& p : line.pieces) s += Unicode::fromUTF16(p.text);
            return s;
        };
        EXPECT_EQ(shown(texts[0]), w.title) << w.width;
        EXPECT_EQ(shown(texts[1]), w.subtitle) << w.width;
        EXPECT_EQ(shown(texts[2]), "3d") << w.width;
        // The small tolerance absorbs rounding in the sums of widths and spacing.
        EXPECT_LE(texts[2]->frame.maxX(), w.width + 1e-9) << w.width;
    }
}

TEST(ItemRow, SubtitleGivesWayBeforeTheChipsAndTheChipsBeforeTheRowsEdge) {
    WatchItem item = pullRequest();
    item.subtitle = "api#12 · member-1 · opened from a fork of the repository";
    item.chips = {{"CI failed", Severity::critical, std::nullopt}, {"Review", Severity::notice, std::nullopt}};
    // Each width takes one more step: at 600 everything fits, at 320 only the subtitle is cut, at
    // 120 the chips are cut as well.
    struct Case {
        double width;
        bool subtitleCut;
        bool chipsCut;
    };
    for (const Case& c : {Case{600, false, false}, Case{320, true, false}, Case{120, true, true}}) {
        for (RowStyle style : {RowStyle::regular, RowStyle::expanded}) {
            auto tree = row(item, style, c.width);
            const Node& root = *tree->root();
            // The full subtitle still finds its node when it is cut; the truncated flag tells
            // whether all of it is drawn.
            EXPECT_EQ(requireText(root, *item.subtitle).as<TextData>()->truncated, c.subtitleCut) << c.width;
            bool anyChipCut = false;
            for (const Chip& chip : item.chips) {
                const Node& text = requireText(root, chip.text);
                // One cut chip is enough for the case to count as cut, so at 120 points the test
                // does not settle which of the two gives way.
                anyChipCut = anyChipCut || text.as<TextData>()->truncated;
                EXPECT_LE(text.frame.maxX(), c.width + 1e-9) << c.width << " " << chip.text;
            }
            EXPECT_EQ(anyChipCut, c.chipsCut) << c.width;
            EXPECT_LE(root.frame.maxX(), c.width + 1e-9) << c.width;
        }
    }
}

TEST(ItemRow, CompactAlertChipIsCappedAndTrailingAligned) {
    WatchItem item = pullRequest();
    item.chips = {{"A very long failure reason that goes on", Severity::critical, std::nullopt}};
    auto tree = row(item, RowStyle::compact, 600);
    const Node& chip = *tree->root()->findComponents<ChipView>().front();
    const Node& age = requireText(*tree->root(), "3d");
    // The row is 600 points wide, so it is the cap of 130 and not a lack of space that limits the
    // chip.
    EXPECT_LE(chip.frame.width, 130);
    // The chip ends 5 points before the age, so the free space lies to its left.
    EXPECT_DOUBLE_EQ(chip.frame.maxX() + 5, age.frame.x);
}

TEST(ItemRow, IsOneAccessibilityElementHitAnywhere) {
    auto tree = row(pullRequest(), RowStyle::regular);
    const auto elements = accessibilityElements(*tree->root());
    ASSERT_EQ(elements.size(), 1u);
    // The label follows the layout, first line and then second, which puts the age before the
    // subtitle. The severity symbol adds nothing to it.
    EXPECT_EQ(elements[0].label, "Fix login, 3d, api#12 · member-1");
    // Empty space between the title and the age still belongs to the row.
    EXPECT_TRUE(tree->hitTest({200, 6}).hit());
    // Makes sure that the point tested above really is empty; if a text covered it, the hit would
    // prove nothing about the row's free space.
    EXPECT_FALSE(tree->root()->find([](const Node& n) { return n.as<TextData>() && n.frame.contains({200, 6}); }));
}

}  // namespace item_row_tests
}  // namespace ovellin::ui
