// The dashboard's layout as pure functions: the window's geometry, the
// estimates, placement in both modes, the fill pass, the trims and their
// signature, and the measure-and-trim cycle settling against a renderer
// whose cards are taller than estimated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ovellin/Dashboard/DashboardLayout.h"
#include "tests/App/Dashboard/DashboardTestSupport.h"

namespace ovellin {
namespace {

using Layout = DashboardLayout;
using Mode = DesktopOptions::Layout;
using testing::rowsSnapshot;

// Tests the dashboard's layout arithmetic without a window, comparing placements as short texts
// and heights as numbers. layoutInput builds an input from watchers and snapshots, layoutColumns
// places the cards and hands out rows, and describeColumns prints what came out. The trim tests
// add the second half of the path: measured heights are recorded as trims per column, and
// applyTrims takes those rows from the untrimmed layout. DashboardTrimCycle holds the trims
// between measurements and is told the layout's signature before it is given heights. The shared
// date is fixed because the signature test expects its seconds in the text.
const Date kLayoutAt = dateFromSeconds(1740821400);
constexpr WatcherKind kMine = WatcherKind::myActions;
constexpr WatcherKind kWaiting = WatcherKind::myWaiting;
constexpr WatcherKind kAttention = WatcherKind::globalAttention;
constexpr WatcherKind kSecurity = WatcherKind::security;

// Takes the snapshots by value so they can be moved into the input, each under its own kind. A
// kind listed without a snapshot simply has no entry, which is how the cases express a watcher
// with nothing to show yet.
Layout::Input layoutInput(std::vector<WatcherKind> kinds, Mode mode, std::vector<WatcherSnapshot> snapshots = {}) {
    Layout::Input input;
    input.kinds = std::move(kinds);
    input.mode = mode;
    for (auto& s : snapshots) input.visible.emplace(s.kind, std::move(s));
    return input;
}

// "myActions:3 myWaiting:1 | globalAttention:2"
std::string describeColumns(const Layout::Columns& columns) {
    // An empty column adds no text but keeps its separator, so three empty columns print as " |  |
    // " and the expected texts also show how many columns there are.
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) text += " | ";
        for (std::size_t i = 0; i < columns[c].size(); ++i) {
            if (i) text += " ";
            text += std::string(WatcherKinds::rawValue(columns[c][i].kind)) + ":" +
                    std::to_string(columns[c][i].maxItems);
        }
    }
    return text;
}

// The expected counts fit columns of the least width with 16 points between them and at both
// sides. Two columns need 2 × 380 + 3 × 16 = 808 points, so 807 leaves one; at 1512, three need
// 1204 and four would need 1600. Side insets come off the width first.
TEST(DashboardGeometry, ColumnsAndAvailableHeightFollowTheWindowAndInsets) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double width, height;
        view::EdgeInsets insets;
        double minColumnWidth;
        int columns;
        // The height less the top and bottom insets and a further 92 points: 982 - 33 - 92 = 857,
        // and 900 - 25 - 70 - 92 = 713. The width plays no part, so the cases with a NaN or
        // infinite width still expect 808.
        double available;
    };
    // The last four rows guard the step from a double to an int, which C++ leaves undefined for
    // NaN, infinity and values out of range. A least width of -16 plus the gap of 16 would make
    // the divisor zero.
    const Case cases[] = {
        {"a 1512 x 982 screen under a 33-point top bar", 1512, 982, {33, 0, 0, 0}, 380, 3, 857},
        {"exactly two columns of room", 808, 900, {}, 380, 2, 808},
        {"one point less", 807, 900, {}, 380, 1, 808},
        {"side insets take width", 808, 900, {0, 10, 0, 0}, 380, 1, 808},
        {"a dock at the bottom", 1440, 900, {25, 0, 70, 0}, 380, 3, 713},
        {"narrower than one column", 200, 300, {}, 380, 1, 208},
        {"a width that is not a number", nan, 900, {}, 380, 1, 808},
        {"an infinite width", inf, 900, {}, 380, 1, 808},
        {"a column width that cancels the gap", 1440, 900, {}, -16, 1, 808},
        {"a huge width is capped", 1e300, 900, {}, 380, 4096, 808},
    };
    for (const Case& c : cases) {
        // All cases share the same expectations, so the trace is what tells which one failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::columnCount(c.width, c.insets, c.minColumnWidth, 16), c.columns);
        EXPECT_DOUBLE_EQ(Layout::availableHeight(c.height, c.insets, 16), c.available);
    }
}

// The sums follow one pattern: 58 for the card around its rows, 22 for a plain row, 39 for one
// with a subtitle or chips, at least 30 for the rows area, and 20 for the more line when items are
// left out. One of three plain rows gives 30 + 58 + 20 = 108, two give 122, all three 124.
TEST(DashboardEstimate, HeightsOfRowsHeaderAndMoreLine) {
    WatcherSnapshot plain = rowsSnapshot(kMine, 3, 0, kLayoutAt);
    WatcherSnapshot tall = rowsSnapshot(kMine, 0, 2, kLayoutAt);
    WatcherSnapshot chips = rowsSnapshot(kMine, 1, 0, kLayoutAt);
    // One chip without a subtitle is enough to raise the row from 22 to 39 points.
    chips.items[0].chips.push_back(Chip{"ci", Severity::warning, std::nullopt});
    WatcherSnapshot figures = rowsSnapshot(kMine, 1, 0, kLayoutAt);
    // A default key figure will do: its presence alone takes the part around the rows from 58 to
    // 104 points.
    figures.kpis.push_back(KPI{});
    const WatcherSnapshot empty = rowsSnapshot(kMine, 0, 0, kLayoutAt);
    struct Case {
        const char* name;
        // Null stands for a watcher without a snapshot. The other pointers refer to the locals
        // above, which must outlive the table.
        const WatcherSnapshot* snapshot;
        int rows;
        double height;
    };
    // Asking for nine rows of three items gives the same height as asking for three, so the
    // estimate is bounded by the items there are.
    const Case cases[] = {
        {"no snapshot", nullptr, 3, 98},
        {"no items: the least rows area", &empty, 1, 88},
        {"one short row is less than the least area", &plain, 1, 30 + 58 + 20},
        {"two of three short rows, with the more line", &plain, 2, 44 + 58 + 20},
        {"all three", &plain, 3, 66 + 58},
        {"more rows than items", &plain, 9, 66 + 58},
        {"rows with a subtitle", &tall, 2, 78 + 58},
        {"a row with chips", &chips, 1, 39 + 58},
        {"key figures make the header taller", &figures, 1, 30 + 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Layout::estimatedHeight(c.snapshot, c.rows), c.height);
    }
}

// rowsSnapshot gives all items of a card one severity, so that is also the card's top severity.
// The sort has to be stable for ties to keep the user's order, and the third case shows that good
// ranks before info.
TEST(DashboardPlacement, AutoFlowOrdersByTopSeverityThenTheUsersOrder) {
    struct Case {
        const char* name;
        Layout::Input input;
        std::string columns;
    };
    const Case cases[] = {
        {"a critical watcher after a good one comes first",
         layoutInput({kMine, kWaiting}, Mode::autoFlow,
                     {rowsSnapshot(kMine, 1, 0, kLayoutAt, Severity::good),
                      rowsSnapshot(kWaiting, 1, 0, kLayoutAt, Severity::critical)}),
         "myWaiting:1 myActions:1"},
        {"equal severities keep the user's order",
         layoutInput({kWaiting, kMine}, Mode::autoFlow,
                     {rowsSnapshot(kMine, 1, 0, kLayoutAt, Severity::warning),
                      rowsSnapshot(kWaiting, 1, 0, kLayoutAt, Severity::warning)}),
         "myWaiting:1 myActions:1"},
        {"no snapshot counts as info",
         layoutInput({kMine, kWaiting}, Mode::autoFlow, {rowsSnapshot(kWaiting, 1, 0, kLayoutAt, Severity::good)}),
         "myWaiting:1 myActions:1"},
        {"custom mode keeps the user's order",
         layoutInput({kMine, kWaiting}, Mode::custom,
                     {rowsSnapshot(kMine, 1, 0, kLayoutAt, Severity::good),
                      rowsSnapshot(kWaiting, 1, 0, kLayoutAt, Severity::critical)}),
         "myActions:1 myWaiting:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single column with ample height leaves the order as the only thing that can differ
        // between the modes.
        EXPECT_EQ(describeColumns(Layout::layoutColumns(c.input, 1, 10000)), c.columns);
    }
}

// A card without a snapshot is estimated at 98 points, so two with their gap take 212. In custom
// mode they share a column of 250 but not one of 150, where the second moves on; a third would
// need 326.
TEST(DashboardPlacement, ColumnsInBothModes) {
    struct Case {
        const char* name;
        Layout::Input input;
        int columns;
        double height;
        std::string placed;
    };
    // No card is dropped for lack of room: one column of 100 points still takes all three cards in
    // either mode.
    const Case cases[] = {
        {"no enabled watcher: empty columns", layoutInput({}, Mode::autoFlow), 3, 800, " |  | "},
        {"auto flow: the first card goes to the left of two empty columns",
         layoutInput({kMine}, Mode::autoFlow, {rowsSnapshot(kMine, 2, 0, kLayoutAt)}), 2, 800, "myActions:2 | "},
        {"auto flow: each card to the shortest column, the leftmost among equals",
         // Estimates with min(n, 5) rows: myActions 168 + 16, the others 88 + 16 each;
         // security goes left once the right column holds two.
         layoutInput({kMine, kWaiting, kAttention, kSecurity}, Mode::autoFlow,
                     {rowsSnapshot(kMine, 5, 0, kLayoutAt), rowsSnapshot(kWaiting, 1, 0, kLayoutAt),
                      rowsSnapshot(kAttention, 1, 0, kLayoutAt), rowsSnapshot(kSecurity, 1, 0, kLayoutAt)}),
         2, 2000, "myActions:5 security:1 | myWaiting:1 globalAttention:1"},
        {"one column takes every card in auto flow", layoutInput({kMine, kWaiting, kAttention}, Mode::autoFlow), 1, 100,
         "myActions:1 myWaiting:1 globalAttention:1"},
        {"one column takes every card in custom mode", layoutInput({kMine, kWaiting, kAttention}, Mode::custom), 1, 100,
         "myActions:1 myWaiting:1 globalAttention:1"},
        {"custom: a first card taller than the column stays, the next moves on",
         layoutInput({kMine, kWaiting}, Mode::custom,
                     {rowsSnapshot(kMine, 3, 0, kLayoutAt), rowsSnapshot(kWaiting, 1, 0, kLayoutAt)}),
         2, 50, "myActions:1 | myWaiting:1"},
        {"custom: cards after the last column is reached all go to it",
         layoutInput({kMine, kWaiting, kAttention, kSecurity, WatcherKind::flowHealth}, Mode::custom), 3, 150,
         "myActions:1 | myWaiting:1 | globalAttention:1 security:1 flowHealth:1"},
        {"custom: cards fill a column before the next", layoutInput({kMine, kWaiting, kAttention}, Mode::custom), 2,
         250, "myActions:1 myWaiting:1 | globalAttention:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeColumns(Layout::layoutColumns(c.input, c.columns, c.height)), c.placed);
    }
}

// Every card starts with one row whatever the room. Then the cards get one more each in turn, from
// the top, while the column's estimate stays within the height. A card whose next row does not fit
// is passed over without ending the turns of the others.
TEST(DashboardFill, RowsAreSharedOneByOneWhileTheColumnFits) {
    struct Case {
        const char* name;
        Layout::Input input;
        // At 1e6 the height no longer limits anything, which leaves the number of items and the
        // cap of 30 rows.
        double height;
        std::string placed;
    };
    const Case cases[] = {
        {"45 items and room to spare: 30 rows",
         layoutInput({kMine}, Mode::custom, {rowsSnapshot(kMine, 45, 0, kLayoutAt)}), 1e6, "myActions:30"},
        {"no items and no snapshot both end with one row",
         layoutInput({kMine, kWaiting}, Mode::custom, {rowsSnapshot(kMine, 0, 0, kLayoutAt)}), 1e6,
         "myActions:1 myWaiting:1"},
        {"a single row that does not fit still shows",
         layoutInput({kMine}, Mode::custom, {rowsSnapshot(kMine, 4, 0, kLayoutAt)}), 10, "myActions:1"},
        // Both start at 1 row: 2 × (108 + 16) = 248. Second rows add 14
        // each (past the least rows area), third rows 22 each: 298 holds
        // the upper card's third row, not the lower one's.
        {"the upper card gets the odd row",
         layoutInput({kMine, kWaiting}, Mode::custom,
                     {rowsSnapshot(kMine, 6, 0, kLayoutAt), rowsSnapshot(kWaiting, 6, 0, kLayoutAt)}),
         300, "myActions:3 myWaiting:2"},
        {"a card with shorter rows grows after a taller one stopped",
         layoutInput({kMine, kWaiting}, Mode::custom,
                     {rowsSnapshot(kMine, 0, 6, kLayoutAt), rowsSnapshot(kWaiting, 6, 0, kLayoutAt)}),
         // 257 with one row each; a second subtitle row needs 39 more and
         // never fits, while the short rows add 14 and 22.
         294, "myActions:1 myWaiting:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeColumns(Layout::layoutColumns(c.input, 1, c.height)), c.placed);
    }
}

TEST(DashboardTrims, TakeRowsFromTheFullestCardOfTheirColumn) {
    // The first column can give four rows, two from each card with three; cards with a single row
    // give none.
    const Layout::Columns layout = {{{kMine, 3}, {kWaiting, 3}, {kAttention, 1}}, {{kSecurity, 1}}};
    struct Case {
        const char* name;
        // Maps a column's index to the number of rows to take from it. An index without a column,
        // negative ones included, has no effect.
        Layout::Trims trims;
        std::string result;
    };
    // The fullest card is chosen anew for each row taken: 3, 3 becomes 2, 3 and then 2, 2, so the
    // second trim falls on the lower card.
    const Case cases[] = {
        {"none", {}, "myActions:3 myWaiting:3 globalAttention:1 | security:1"},
        {"one: the uppermost of the fullest", {{0, 1}}, "myActions:2 myWaiting:3 globalAttention:1 | security:1"},
        {"two", {{0, 2}}, "myActions:2 myWaiting:2 globalAttention:1 | security:1"},
        {"more than there are rows: every card keeps one",
         {{0, 9}},
         "myActions:1 myWaiting:1 globalAttention:1 | security:1"},
        {"a column without rows to give", {{1, 3}}, "myActions:3 myWaiting:3 globalAttention:1 | security:1"},
        {"a column the layout does not have",
         {{3, 2}, {-1, 1}},
         "myActions:3 myWaiting:3 globalAttention:1 | security:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeColumns(Layout::applyTrims(layout, c.trims)), c.result);
    }
}

TEST(DashboardTrims, OnlyColumnsOverflowingByMoreThanHalfAPointGetOne) {
    Layout::Trims trims{{1, 2}};
    // Exactly half a point over still counts as fitting. Column 1 keeps its two trims although it
    // now has room: giving rows back could make it overflow again and swing between two layouts.
    EXPECT_FALSE(Layout::recordColumnHeights(trims, {{0, 800.5}, {1, 400}}, 800));
    EXPECT_EQ(trims, (Layout::Trims{{1, 2}}));
    // A column gains one trim a call however far it is over, so column 1 goes from 2 to 3 at 100
    // points too many. Column 2 fits and must get no entry, not even a zero, because the whole map
    // is compared.
    EXPECT_TRUE(Layout::recordColumnHeights(trims, {{0, 800.6}, {1, 900}, {2, 10}}, 800));
    EXPECT_EQ(trims, (Layout::Trims{{0, 1}, {1, 3}}));
}

TEST(DashboardSignature, ChangesWithWhatStartsTheTrimsAfresh) {
    const Layout::Input base = layoutInput({kMine, kWaiting}, Mode::autoFlow, {rowsSnapshot(kMine, 2, 0, kLayoutAt)});
    const std::string signature = Layout::layoutSignature(base, 3, 857.4);
    // Column count, height and mode come first, then for each watcher its raw value, item count
    // and date in seconds run together: myActions, 2, 1740821400.
    EXPECT_EQ(signature.substr(0, signature.find(',')), "3|857|autoFlow|myActions21740821400");
    // A missing snapshot is written as -1 items at second 0, so the arrival of a snapshot without
    // items still changes the text.
    EXPECT_NE(signature.find(",myWaiting-10"), std::string::npos) << signature;

    // Changes a copy, so each case differs from the base in one respect only.
    auto with = [&](auto change) {
        Layout::Input input = base;
        change(input);
        return input;
    };
    struct Case {
        const char* name;
        std::string other;
        bool differs;
    };
    // The height is cut, not rounded: 857.4 and 857.9 both give 857, while 856.9 gives 856.
    // Rounding would turn the first two cases around.
    const Case cases[] = {
        {"the same fraction of a point", Layout::layoutSignature(base, 3, 857.9), false},
        {"another whole point", Layout::layoutSignature(base, 3, 856.9), true},
        {"another column count", Layout::layoutSignature(base, 2, 857.4), true},
        {"another mode", Layout::layoutSignature(with([](auto& i) { i.mode = Mode::custom; }), 3, 857.4), true},
        {"another order",
         Layout::layoutSignature(with([](auto& i) {
                                     // The snapshots stay as they were; the order of the kinds
                                     // alone has to change the text.
                                     i.kinds = {kWaiting, kMine};
                                 }),
                                 3, 857.4),
         true},
        {"a new snapshot date",
         Layout::layoutSignature(
             with([](auto& i) { i.visible.at(kMine).generatedAt = kLayoutAt + std::chrono::seconds(60); }), 3, 857.4),
         true},
        {"an item fewer",
         Layout::layoutSignature(with([](auto& i) { i.visible.at(kMine).items.pop_back(); }), 3, 857.4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.other != signature, c.differs);
    }
    // A height without an integer part still makes a text.
    EXPECT_EQ(Layout::layoutSignature(base, 1, std::numeric_limits<double>::quiet_NaN()).substr(0, 6), "1|nan|");
    EXPECT_EQ(Layout::layoutSignature(base, 1, -std::numeric_limits<double>::infinity()).substr(0, 7), "1|-inf|");
}

TEST(DashboardTrimCycle, ReportsOnlyRealChangesAndResetsOnANewSignature) {
    DashboardTrimCycle cycle;
    int changes = 0;
    // Counts the notifications, which must come only when the trims really changed.
    cycle.changed = [&] { ++changes; };
    cycle.follow("first");
    cycle.record({{0, 100}}, 200);
    EXPECT_EQ(changes, 0);
    cycle.record({{0, 300}}, 200);
    EXPECT_EQ(changes, 1);
    // Following the same signature must keep the trims, or the next layout would bring back the
    // overflow just measured.
    cycle.follow("first");
    EXPECT_EQ(cycle.trims(), (DashboardLayout::Trims{{0, 1}}));
    // Dropping the trims gives rows back, so this counts as a change and is reported.
    cycle.follow("second");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(cycle.trims().empty());
    cycle.follow("third");  // nothing left to empty
    EXPECT_EQ(changes, 2);
}

// A renderer whose rows come out `extra` points taller than estimated: the
// cycle (measure, record, lay out again while the heights change) settles
// within the rows the first layout handed out, with every column fitting or
// down to one row a card.
TEST(DashboardTrimCycle, SettlesAgainstCardsTallerThanEstimated) {
    struct Case {
        const char* name;
        double extra;
        double height;
    };
    const Case cases[] = {
        {"a little taller", 4, 900},
        {"much taller", 30, 900},
        {"so tall nothing fits", 200, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short and tall rows are mixed, so a trim shortens the cards by different amounts.
        const Layout::Input input = layoutInput(
            {kMine, kWaiting, kAttention, kSecurity}, Mode::custom,
            {rowsSnapshot(kMine, 20, 0, kLayoutAt), rowsSnapshot(kWaiting, 3, 5, kLayoutAt),
             rowsSnapshot(kAttention, 12, 0, kLayoutAt), rowsSnapshot(kSecurity, 0, 9, kLayoutAt)});
        // Plays the renderer: each card's estimate plus the extra for every row shown, with 16
        // points between cards and none after the last. At 30 extra, five of twenty plain rows
        // measure 188 + 150 = 338.
        auto measure = [&](const Layout::Columns& columns) {
            Layout::ColumnHeights heights;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                double sum = 0;
                for (std::size_t k = 0; k < columns[i].size(); ++k) {
                    const Layout::Slot& slot = columns[i][k];
                    sum += Layout::estimatedHeight(input.snapshot(slot.kind), slot.maxItems) + c.extra * slot.maxItems;
                    if (k) sum += 16;
                }
                heights[static_cast<int>(i)] = sum;
            }
            return heights;
        };
        const Layout::Columns untrimmed = Layout::layoutColumns(input, 2, c.height);
        int rows = 0;
        for (const auto& column : untrimmed)
            for (const auto& slot : column) rows += slot.maxItems;
        DashboardTrimCycle cycle;
        cycle.follow(Layout::layoutSignature(input, 2, c.height));
        // Empty at first, so the first measurement equals nothing and is always recorded.
        std::optional<Layout::ColumnHeights> last;
        int passes = 0;
        Layout::Columns shown;
        while (true) {
            // A pass that shows something new has lost at least one row, and one more pass
            // confirms the end, so the number of rows bounds the loop. A cycle that does not
            // settle fails here instead of running forever.
            ASSERT_LE(++passes, rows + 1);
            // The trims are running totals, so they are applied to the untrimmed layout each time;
            // applied to the one last shown, they would take the same rows twice.
            shown = Layout::applyTrims(untrimmed, cycle.trims());
            const Layout::ColumnHeights heights = measure(shown);
            // This also ends the case where nothing fits: once each card is down to one row,
            // further trims take nothing and the heights repeat.
            if (last == heights) break;  // the change callback stays quiet: settled
            last = heights;
            cycle.record(heights, c.height);
        }
        const Layout::ColumnHeights final = measure(shown);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Allows the same half point that recording does; a stricter check would reject
            // columns the cycle rightly leaves alone.
            const bool fits = final.at(static_cast<int>(i)) <= c.height + 0.5;
            const bool bare = std::all_of(shown[i].begin(), shown[i].end(),
                                          [](const Layout::Slot& s) { return s.maxItems == 1; });
            EXPECT_TRUE(fits || bare) << describeColumns(shown);
        }
    }
}

}  // namespace
}  // namespace ovellin
