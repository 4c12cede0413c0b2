// The widget's views laid out with the fixed text measurer, as the host
// lays them out for a family and size: the family table, rows fitted to the
// height, placeholders and their messages, the blocked card, where taps go
// and which intents the buttons hand to the host.
#include <gtest/gtest.h>

#include <variant>

#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/Components.h"
#include "OvellinUI/ItemRow.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinWidgets/WatcherWidget.h"
#include "OvellinWidgets/WatcherWidgetView.h"
#include "Platform/View/ViewTree.h"
#include "tests/Widgets/WidgetTestSupport.h"

namespace ovellin::widgets {
namespace {

using K = WatcherKind;
using F = WidgetFamily;
using testing::kWidgetNow;
using testing::widgetItem;
using testing::widgetSnapshot;
using view::Node;

// Items are numbered from 0 and each address ends in its own index, so itemLink can rebuild the
// link a test expects. With prefix "p" and count 2 the addresses end in p/pull/0 and p/pull/1. A
// count of 0 gives an empty list.
std::vector<WatchItem> linkedItems(const std::string& prefix, int count, Severity severity) {
    std::vector<WatchItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(widgetItem(prefix + std::to_string(i), severity,
                                   "https://github.com/acme/" + prefix + "/pull/" + std::to_string(i)));
    return items;
}

// The expected link is computed by running ui::deepLink over a throwaway item with the same
// address, so the tests do not spell out the link's form. The id "x" and the severity are fillers,
// which means the comparisons hold only while the link depends on the address alone. The index
// must match the one linkedItems used.
std::string itemLink(const std::string& prefix, int index) {
    return ui::deepLink(widgetItem("x", Severity::info,
                                   "https://github.com/acme/" + prefix + "/pull/" + std::to_string(index)))
        ->string();
}

// Builds an entry for a signed-in user from up to two snapshots. A missing snapshot still leaves
// its slot with a kind, myActions for the first and globalAttention for the second, and the tests
// for placeholders and fallback links rely on those defaults.
WatcherEntry signedInEntry(std::optional<WatcherSnapshot> primary, std::optional<WatcherSnapshot> secondary) {
    WatcherEntry entry;
    entry.date = kWidgetNow;
    // Both kinds are read before the snapshots are moved into the entry below; the other way round
    // they would be read from moved-from objects.
    entry.primaryKind = primary ? primary->kind : K::myActions;
    entry.secondaryKind = secondary ? secondary->kind : K::globalAttention;
    entry.primary = std::move(primary);
    entry.secondary = std::move(secondary);
    entry.signedIn = true;
    // The slot keys are fixed, whatever kinds the snapshots have. A security snapshot in the
    // second slot still sits under "k|1|globalAttention", so a test can tell a slot's key from the
    // kind it currently shows.
    entry.primaryKey = "k|0|auto";
    entry.secondaryKey = "k|1|globalAttention";
    return entry;
}

// Draws a widget entry into a laid-out tree and records what taps on it cause: addresses in one
// list, intents in the other. Both lists grow across all draws of one test, so a test that draws
// in a loop clears the list it compares. GoogleTest builds a new fixture for each test, so nothing
// carries over between tests.
class WidgetViewTest : public ::testing::Test {
protected:
    // One measurer serves the view, the tree and the fitting calls. Heights that cardHeight
    // computes can therefore be compared exactly with what a drawn widget gets.
    std::shared_ptr<view::FixedTextMeasurer> measurer = std::make_shared<view::FixedTextMeasurer>();
    std::vector<std::string> opened;
    std::vector<WidgetIntent> intents;

    // The entry of the latest draw, which tapAt needs for its fallback address. With two trees
    // alive, a tap on the older one would still use the newer entry.
    WatcherEntry drawn;

    // Lays the widget out before returning, so node frames are ready for taps and comparisons. The
    // handlers capture the fixture, so the tree must not be used after the fixture is gone; the
    // tests keep it in a local variable.
    std::unique_ptr<view::ViewTree> draw(const WatcherEntry& entry, F family, view::Size size) {
        drawn = entry;
        view::EnvironmentValues environment;
        environment.set<WidgetFamilyKey>(family);
        environment.set<WidgetIntentHandlerKey>([this](const WidgetIntent& intent) { intents.push_back(intent); });
        environment.openURL = [this](const URL& url) { opened.push_back(url.string()); };
        auto tree = std::make_unique<view::ViewTree>(WatcherWidgetView{entry, measurer}, measurer, environment);
        tree->layout({size.width, size.height});
        return tree;
    }
    // Throws when the text is missing instead of returning null, so callers can use the result
    // directly, and GoogleTest reports the exception, with the dumped tree, as a failure. The
    // reference points into the tree and is valid only as long as the tree is.
    static const Node& text(const view::ViewTree& tree, std::string_view shown) {
        const Node* n = tree.root()->findText(shown);
        if (!n) throw std::runtime_error("no text \"" + std::string(shown) + "\" in\n" + tree.root()->dump());
        return *n;
    }
    // A tap as the host handles it: the link or button under the point, else
    // the address the widget gives for that point. False when nothing opens.
    bool tapAt(view::ViewTree& tree, view::Point point) {
        // The click has to come first and end the tap when something handled it. Otherwise a press
        // on a snooze button would send its intent and then also open the address behind it.
        if (tree.click(point)) return true;
        const auto address = tapURL(drawn, *tree.root(), point);
        if (address) opened.push_back(address->string());
        return address.has_value();
    }
    // Aims at the centre of the node's frame, which is used unchanged as a point in the whole
    // tree. What reacts is whatever lies at that point, so tapping a text inside a row exercises
    // the row's link.
    bool tap(view::ViewTree& tree, const Node& node) { return tapAt(tree, {node.frame.midX(), node.frame.midY()}); }
    // Counts exact matches, repeats included. The cast to int lets the result be compared with
    // plain literals without mixing signed and unsigned.
    static int count(const std::vector<std::string>& names, std::string_view name) {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    // Lays out the card with a fixed width and no height limit, which yields the height it needs
    // for that many rows. Tests derive their thresholds from this instead of from pixel constants.
    // The result holds only for the width passed in.
    double cardHeight(const WatcherSnapshot& snapshot, const SlotLayout& layout, int rows, double width) {
        view::ViewTree tree(fittingCandidate(snapshot, layout, rows, kWidgetNow), measurer);
        return tree.layout({width, std::nullopt})->frame.height;
    }
};

// Checks the family names in both directions, so a name written by one function can be read back
// by the other. The small family has no slot layout; it draws the glance instead of cards.
TEST(WidgetFamilies, LayoutTableAndDescriptions) {
    const struct {
        F family;
        const char* description;
        // The first number is the most rows a card may show. The fitting test runs into it at 4
        // for the medium family and at 6 for the large one.
        std::optional<SlotLayout> layout;
    } cases[] = {
        {F::systemSmall, "systemSmall", std::nullopt},
        {F::systemMedium, "systemMedium", SlotLayout{4, ui::RowStyle::compact, true, false}},
        {F::systemLarge, "systemLarge", SlotLayout{6, ui::RowStyle::regular, false, true}},
        {F::systemExtraLarge, "systemExtraLarge", SlotLayout{6, ui::RowStyle::regular, false, true}},
        {F::systemExtraLargePortrait, "systemExtraLargePortrait", SlotLayout{8, ui::RowStyle::regular, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(WidgetFamilies::description(c.family), c.description);
        EXPECT_EQ(WidgetFamilies::fromDescription(c.description), c.family);
        EXPECT_EQ(slotLayout(c.family), c.layout);
    }
}

// The portrait family is offered from host version 27 on. Versions 26 and 27 pin both sides of
// that step, while 1 and 30 show that nothing else changes further out.
TEST(WidgetFamilies, OfferedByHostVersion) {
    const std::vector<F> four{F::systemSmall, F::systemMedium, F::systemLarge, F::systemExtraLarge};
    std::vector<F> five = four;
    // Vector equality also compares order, so the portrait family has to come last in the offered
    // list.
    five.push_back(F::systemExtraLargePortrait);
    const struct {
        int hostVersion;
        std::vector<F> families;
    } cases[] = {{1, four}, {26, four}, {27, five}, {30, five}};
    for (const auto& c : cases) EXPECT_EQ(WatcherWidget::supportedFamilies(c.hostVersion), c.families) << c.hostVersion;
    EXPECT_EQ(WatcherWidget::kind, "app.ovellin.watcher");
    EXPECT_EQ(WatcherWidget::displayName(), "Ovellin");
    EXPECT_EQ(WatcherWidget::description(),
              "Your GitHub org at a glance: what needs you, what you wait on, and what is on fire.");
}

// Each entry below is built to isolate one rule for the address behind a tap, mostly by copying
// the fully linked entry and changing a single thing.
TEST(WidgetAddresses, Table) {
    const OrgAccess blocked{"acme", OrgAccess::State::ssoRequired, std::nullopt, kWidgetNow};
    WatcherEntry linked = signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::warning)),
                                        widgetSnapshot(K::security, linkedItems("s", 1, Severity::warning)));
    WatcherEntry blockedEntry = linked;
    // The items keep their addresses here, so the case shows that the access guide wins over the
    // first item's link.
    blockedEntry.blocked = blocked;
    WatcherEntry unlinkedFirst = linked;
    // Only p0 loses its address while p1 keeps one. The expected result is still no address, so
    // the lookup stops at the first item and does not search on for a linked one.
    unlinkedFirst.primary->items.front().url.reset();
    // Without a second snapshot, this entry also serves the second card's fallback case, where the
    // default kind globalAttention ends up in the address.
    const WatcherEntry emptyPrimary = signedInEntry(widgetSnapshot(K::myActions, {}), std::nullopt);
    // The second card has a linked item, yet the expected widget address is none: the primary's
    // address is not borrowed from the other slot.
    const WatcherEntry noPrimary = signedInEntry(std::nullopt, widgetSnapshot(K::security, linkedItems("s", 1, Severity::info)));
    WatcherEntry unlinkedSecondary = linked;
    // The second card falls back to its watcher's list when its first item has no address, unlike
    // the primary, which then gives none.
    unlinkedSecondary.secondary->items.front().url.reset();

    const struct {
        const char* name;
        std::optional<URL> actual;
        std::optional<std::string> expected;
    } cases[] = {
        {"blocked: the access guide", widgetURL(blockedEntry), "ovellin://access"},
        {"the first primary item", widgetURL(linked), itemLink("p", 0)},
        {"a first item without an address", widgetURL(unlinkedFirst), std::nullopt},
        {"a primary without items", widgetURL(emptyPrimary), std::nullopt},
        {"no primary, whatever the secondary", widgetURL(noPrimary), std::nullopt},
        {"the second card: its own first item", secondaryCardURL(linked), itemLink("s", 0)},
        {"the second card without a linked item: its watcher", secondaryCardURL(unlinkedSecondary),
         "ovellin://watcher?kind=security"},
        {"the second card without a snapshot: its watcher", secondaryCardURL(emptyPrimary),
         "ovellin://watcher?kind=globalAttention"},
        {"a watcher's list", watcherURL(K::ciHealth), "ovellin://watcher?kind=ciHealth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Addresses are turned into optional strings so that a missing one can be compared like
        // any other value and a failure prints readable text.
        EXPECT_EQ(c.actual ? std::optional<std::string>(c.actual->string()) : std::nullopt, c.expected);
    }
}

// Measures the height of one to six rows first, then asks for the row count at heights on and
// around those measurements.
TEST_F(WidgetViewTest, FittingTableFromHeightToRows) {
    const SlotLayout large = *slotLayout(F::systemLarge);
    // Ten items are more than the cap of six, so some are left over at each measured row count and
    // the number of rows is what sets the height.
    const WatcherSnapshot ten = widgetSnapshot(K::myActions, linkedItems("p", 10, Severity::warning));
    const double width = 330;
    std::vector<double> heights;
    // The list is indexed from 0, so heights[2] is the height for three rows.
    for (int rows = 1; rows <= 6; ++rows) heights.push_back(cardHeight(ten, large, rows, width));
    // The thresholds mean something only if each extra row makes the card taller. This is an
    // assertion that stops the test, because with equal heights the cases below would have no
    // single right answer.
    for (int rows = 2; rows <= 6; ++rows) ASSERT_GT(heights[rows - 1], heights[rows - 2]) << rows;

    // A height that matches exactly counts as fitting: heights[2] gives three rows, and half a
    // point less gives two. The ends are clamped, to one row when there is no room and to six when
    // there is three times the room needed.
    const struct {
        const char* name;
        double height;
        int rows;
    } cases[] = {
        {"room for nothing: one row all the same", heights[0] - 20, 1},
        {"exactly one row", heights[0], 1},
        {"just short of three rows", heights[2] - 0.5, 2},
        {"exactly three rows", heights[2], 3},
        {"between three and four", (heights[2] + heights[3]) / 2, 3},
        {"exactly six rows", heights[5], 6},
        {"more than six: never beyond the family's count", heights[5] * 3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The width must be the one the heights were measured at, since text may wrap differently
        // at another width.
        EXPECT_EQ(fittingItemCount(ten, large, kWidgetNow, {width, c.height}, *measurer), c.rows);
    }
    // The medium family never tries more than four.
    EXPECT_EQ(fittingItemCount(ten, *slotLayout(F::systemMedium), kWidgetNow, {width, 10000}, *measurer), 4);
}

TEST_F(WidgetViewTest, LargeWidgetShowsTheRowsThatFitAndLinksTheRest) {
    const WatcherSnapshot ten = widgetSnapshot(K::myActions, linkedItems("p", 10, Severity::warning));
    // Drawing at exactly the height measured for three rows makes three of the ten items fit. The
    // remaining 10 - 3 = 7 give the text "+7 more".
    const double height = cardHeight(ten, *slotLayout(F::systemLarge), 3, 330);
    auto tree = draw(signedInEntry(ten, std::nullopt), F::systemLarge, {330, height});
    EXPECT_EQ(tree->root()->findComponents<ui::ItemRow>().size(), 3u);
    // The leftover line opens the watcher's full list. The checks after it make sure that the tap
    // opened one address and sent no intent.
    ASSERT_TRUE(tap(*tree, text(*tree, "+7 more")));
    EXPECT_EQ(opened, (std::vector<std::string>{"ovellin://watcher?kind=myActions"}));
    EXPECT_TRUE(intents.empty());
}

// One item per severity goes in, with the severity's raw value as its id, so the id in a snooze
// intent tells which severity the button belonged to.
TEST_F(WidgetViewTest, SnoozeButtonsByFamilyAndSeverity) {
    std::vector<WatchItem> items;
    for (Severity severity : Severities::allCases())
        items.push_back(widgetItem(std::to_string(Severities::rawValue(severity)), severity));
    const WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, items), std::nullopt);

    // The height of 2000 leaves ample room, so missing snooze buttons come from the family and not
    // from rows that did not fit.
    auto medium = draw(entry, F::systemMedium, {330, 2000});
    EXPECT_EQ(count(medium->root()->imageNames(), "bell.slash"), 0);

    auto large = draw(entry, F::systemLarge, {330, 2000});
    EXPECT_EQ(count(large->root()->imageNames(), "bell.slash"), 3) << "notice, warning and critical only";
    // The first button beside the rows is the notice item's (info and good have none).
    const Node* button = large->root()->findImage("bell.slash");
    ASSERT_TRUE(button);
    ASSERT_TRUE(tap(*large, *button));
    ASSERT_EQ(intents.size(), 1u);
    // std::get throws if the intent is of another type, which fails the test too. The id "2" is
    // the raw value of notice.
    EXPECT_EQ(std::get<SnoozeItemIntent>(intents[0]).itemID, "2");
    // The tooltip is looked up at the same point that was tapped, so it belongs to the button that
    // sent the intent.
    EXPECT_EQ(large->tooltipAt({button->frame.midX(), button->frame.midY()}), "Snooze for a day");
}

// Gives each item two long chips and checks that they do not push the controls over the edge of
// the card, in one-card and two-card families at realistic sizes.
TEST_F(WidgetViewTest, LongChipsLeaveEveryRowsSnoozeButtonInsideItsCard) {
    std::vector<WatchItem> items = linkedItems("p", 4, Severity::warning);
    for (WatchItem& item : items)
        item.chips = {{"Tests failed: lint, unit tests on linux, macos and windows, integration", Severity::critical,
                       std::nullopt},
                      {"Changes requested by three reviewers on the latest push", Severity::warning, std::nullopt}};
    const WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, items), widgetSnapshot(K::security, items));
    // The last column is the number of cards expected: one for the large family and two for both
    // extra large ones, side by side at 684 by 350 and stacked at 350 by 684.
    const struct {
        F family;
        view::Size size;
        std::size_t cards;
    } cases[] = {{F::systemLarge, {332, 350}, 1},
                 {F::systemExtraLarge, {684, 350}, 2},
                 {F::systemExtraLargePortrait, {350, 684}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(WidgetFamilies::description(c.family));
        auto tree = draw(entry, c.family, c.size);
        // Each card fills the slot it is clipped to.
        const auto slots = tree->root()->findAll([](const Node& n) {
            // A slot is recognised as a geometry reader that has a watcher card somewhere beneath
            // it. Its frame is the area the controls are then checked against.
            return n.as<view::GeometryReaderData>() && !n.findComponents<ui::WatcherCard>().empty();
        });
        ASSERT_EQ(slots.size(), c.cards);
        for (const Node* slot : slots) {
            const view::Rect card = slot->frame;
            // Gathers the snooze and next-watcher buttons together with the warning symbols, so
            // the fixed parts at either end of a row and in the header are all covered.
            const auto controls = slot->findAll([](const Node& n) {
                const auto* image = n.as<view::ImageData>();
                return image && (image->systemName == "bell.slash" ||
                                 image->systemName == "arrow.left.arrow.right.circle.fill" ||
                                 image->systemName == ui::symbol(Severity::warning));
            });
            // Guards against an empty check: if the snooze buttons disappeared, the loop below
            // would have none to compare and would pass for the wrong reason.
            ASSERT_GE(count(slot->imageNames(), "bell.slash"), 1);
            for (const Node* control : controls) {
                EXPECT_GE(control->frame.minX(), card.minX()) << control->dump();
                // The small tolerance absorbs floating-point rounding where a control ends exactly
                // at the card's edge, as sums of widths need not come out exact.
                EXPECT_LE(control->frame.maxX(), card.maxX() + 1e-9) << control->dump();
                EXPECT_LE(control->frame.maxY(), card.maxY() + 1e-9) << control->dump();
            }
        }
    }
}

// The intent has to carry the slot's own key and the kind now shown there, otherwise a press on
// one card would switch the other. The two slots differ in both values, so a mix-up shows.
TEST_F(WidgetViewTest, EachNextWatcherButtonSendsItsOwnSlotKey) {
    const WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::notice)),
                                             widgetSnapshot(K::security, linkedItems("s", 2, Severity::notice)));
    for (F family : {F::systemExtraLarge, F::systemExtraLargePortrait}) {
        SCOPED_TRACE(WidgetFamilies::description(family));
        // The fixture's list still holds the two intents of the previous family, which would spoil
        // the count of two below.
        intents.clear();
        auto tree = draw(entry, family, family == F::systemExtraLarge ? view::Size{700, 330} : view::Size{330, 700});
        const auto buttons = tree->root()->findAll(
            [](const Node& n) { return n.as<view::ImageData>() && n.as<view::ImageData>()->systemName ==
                                                                     "arrow.left.arrow.right.circle.fill"; });
        ASSERT_EQ(buttons.size(), 2u);
        // Buttons are tapped in tree order, first slot before second, so the intents arrive in the
        // same order and can be checked by index.
        for (const Node* button : buttons) ASSERT_TRUE(tap(*tree, *button));
        ASSERT_EQ(intents.size(), 2u);
        EXPECT_EQ(std::get<NextWatcherIntent>(intents[0]), NextWatcherIntent("k|0|auto", "myActions"));
        EXPECT_EQ(std::get<NextWatcherIntent>(intents[1]), NextWatcherIntent("k|1|globalAttention", "security"));
        // Left-right on the extra large family, top-bottom on the portrait one.
        if (family == F::systemExtraLarge) EXPECT_GT(buttons[1]->frame.x, buttons[0]->frame.maxX());
        else EXPECT_GT(buttons[1]->frame.y, buttons[0]->frame.maxY());
    }
    // The small glance carries the button too.
    intents.clear();
    // The entry has two snapshots, but the small family shows one glance for the first slot. Its
    // button must therefore send the first slot's key.
    auto small = draw(entry, F::systemSmall, {160, 160});
    EXPECT_TRUE(small->root()->findComponents<ui::WatcherGlance>().size() == 1u);
    const Node* glanceButton = small->root()->findImage("arrow.left.arrow.right.circle.fill");
    ASSERT_TRUE(glanceButton);
    ASSERT_TRUE(tap(*small, *glanceButton));
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(std::get<NextWatcherIntent>(intents[0]), NextWatcherIntent("k|0|auto", "myActions"));
}

TEST_F(WidgetViewTest, ATapOnEachCardOpensThatCardsOwnContent) {
    const WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::notice)),
                                             widgetSnapshot(K::security, linkedItems("s", 2, Severity::notice)));
    auto tree = draw(entry, F::systemExtraLarge, {700, 330});
    // A title is not a row, so a tap on it leads to the first item of its own card: s0 here and p0
    // for the other card. Starting with the second card shows that its taps do not end up at the
    // primary's address.
    ASSERT_TRUE(tap(*tree, text(*tree, WatcherKinds::title(K::security))));
    ASSERT_TRUE(tap(*tree, text(*tree, WatcherKinds::title(K::myActions))));
    // A row's own link goes before the card's address: this tap opens s1, although s0 is the
    // card's first item.
    ASSERT_TRUE(tap(*tree, text(*tree, "Item s1")));
    EXPECT_EQ(opened, (std::vector<std::string>{itemLink("s", 0), itemLink("p", 0), itemLink("s", 1)}));
}

TEST_F(WidgetViewTest, ScreenReadersReachEveryRowAndButton) {
    WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::warning)),
                                       widgetSnapshot(K::security, linkedItems("s", 1, Severity::warning)));
    auto tree = draw(entry, F::systemExtraLarge, {700, 330});
    std::vector<std::string> links;
    std::vector<std::string> snoozeButtons;
    int nextButtons = 0;
    for (const auto& element : tree->accessibilityElements()) {
        if (element.role == view::AccessibilityRole::link) links.push_back(element.label);
        // Searching backwards from position 0 can match only at the very start, so this tests
        // whether the label begins with "Snooze".
        if (element.role == view::AccessibilityRole::button && element.label.rfind("Snooze", 0) == 0)
            snoozeButtons.push_back(element.label);
        if (element.role == view::AccessibilityRole::button && element.label == "Show the next watcher") ++nextButtons;
    }
    // Two rows in the first card and one in the second make three.
    EXPECT_EQ(links.size(), 3u) << "one link per row";
    // One per row, named by it.
    EXPECT_EQ(snoozeButtons, (std::vector<std::string>{"Snooze Item p0 for a day", "Snooze Item p1 for a day",
                                                       "Snooze Item s0 for a day"}));
    // There is one such button per card, whatever the number of rows.
    EXPECT_EQ(nextButtons, 2);
}

// A day-old snapshot shows as stale in every family, in the glance and in
// a card's header, unless it is sample data, which nothing refreshes.
TEST_F(WidgetViewTest, SampleDataNeverShowsAsStale) {
    // 86400 seconds are 24 hours.
    const Date dayOld = addingSeconds(kWidgetNow, -86400);
    const WatcherSnapshot primary = widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::info), "acme", dayOld);
    const WatcherSnapshot secondary = widgetSnapshot(K::security, linkedItems("s", 2, Severity::info), "acme", dayOld);
    for (F family : WidgetFamilies::allCases()) {
        for (const bool sample : {false, true}) {
            SCOPED_TRACE(std::string(WidgetFamilies::description(family)) + (sample ? ", sample data" : ""));
            WatcherEntry entry = signedInEntry(primary, secondary);
            entry.sampleData = sample;
            auto tree = draw(entry, family, {360, 380});
            // Compares both ways at once: the stale symbol must be there for real data and absent
            // for sample data, with everything else in the entry the same.
            EXPECT_EQ(tree->root()->findImage("clock.badge.exclamationmark") != nullptr, !sample)
                << tree->root()->dump();
        }
    }
}

TEST_F(WidgetViewTest, BlockedAccessShowsOnlyTheBlockedCard) {
    WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 3, Severity::critical)),
                                       widgetSnapshot(K::security, linkedItems("s", 3, Severity::critical)));
    // Both snapshots stay in place with critical items, so an empty-looking widget cannot be put
    // down to missing data. The block has to win over content that could be shown.
    entry.blocked = OrgAccess{"acme", OrgAccess::State::ssoRequired, std::nullopt, kWidgetNow};
    for (F family : WidgetFamilies::allCases()) {
        SCOPED_TRACE(WidgetFamilies::description(family));
        opened.clear();
        auto tree = draw(entry, family, {700, 700});
        const auto cards = tree->root()->findComponents<ui::AccessBlockedCard>();
        // The two-card families show a single blocked card as well, not one per slot.
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0]->component<ui::AccessBlockedCard>()->style,
                  family == F::systemSmall ? ui::AccessBlockedCard::Style::glance
                                           : ui::AccessBlockedCard::Style::compact);
        const auto images = tree->root()->imageNames();
        EXPECT_EQ(count(images, "bell.slash") + count(images, "arrow.left.arrow.right.circle.fill"), 0);
        EXPECT_FALSE(tree->root()->findText("Item p0"));
        // A point near the corner stands for the background. Even there a tap has to lead to the
        // access guide, in every family.
        ASSERT_TRUE(tapAt(*tree, {5, 5}));
        EXPECT_EQ(opened, (std::vector<std::string>{"ovellin://access"}));
    }
}

// Covers which message a slot without data shows, for both slots, and that the small family shows
// the first slot's message.
TEST_F(WidgetViewTest, PlaceholderMessages) {
    WatcherEntry signedOut;
    signedOut.date = kWidgetNow;
    // Copies the signed-out entry and sets just this flag, so the flag alone changes the message
    // from signing in to choosing an organization.
    WatcherEntry noOrganization = signedOut;
    noOrganization.needsOrganization = true;
    const WatcherEntry waiting = signedInEntry(std::nullopt, std::nullopt);
    WatcherEntry turnedOff = waiting;
    // Affects the second slot alone; the first keeps waiting for its refresh, which is why this
    // case expects two different messages.
    turnedOff.secondaryTurnedOff = true;

    const std::string signIn = "Open Ovellin to sign in to GitHub.";
    const std::string chooseOrganization = "Open Ovellin to choose the organization to watch.";
    const std::string firstRefresh = "Waiting for the first refresh from the Ovellin app.";
    const std::string off = "This watcher is turned off in Ovellin's settings.";
    const struct {
        const char* name;
        // Refers to the entries declared above, which outlive the table, so no entry is copied
        // into it.
        const WatcherEntry& entry;
        std::string first;
        std::string second;
    } cases[] = {
        {"signed out", signedOut, signIn, signIn},
        {"signed in without an organization", noOrganization, chooseOrganization, chooseOrganization},
        {"signed in, no data yet", waiting, firstRefresh, firstRefresh},
        {"the second watcher is turned off", turnedOff, firstRefresh, off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = draw(c.entry, F::systemExtraLargePortrait, {330, 700});
        const auto placeholders = tree->root()->findComponents<ui::PlaceholderWatcher>();
        ASSERT_EQ(placeholders.size(), 2u);
        EXPECT_EQ(placeholders[0]->component<ui::PlaceholderWatcher>()->message, c.first);
        // With no snapshot to read it from, the placeholder's kind has to come from the entry
        // itself.
        EXPECT_EQ(placeholders[0]->component<ui::PlaceholderWatcher>()->kind, c.entry.primaryKind);
        EXPECT_EQ(placeholders[1]->component<ui::PlaceholderWatcher>()->message, c.second);
        EXPECT_EQ(placeholders[1]->component<ui::PlaceholderWatcher>()->kind, c.entry.secondaryKind);
        auto small = draw(c.entry, F::systemSmall, {160, 160});
        EXPECT_TRUE(small->root()->findText(c.first));
    }
}

TEST_F(WidgetViewTest, TwoCardFamiliesDrawAPlaceholderForAMissingSecondSnapshot) {
    const WatcherEntry entry =
        signedInEntry(widgetSnapshot(K::myActions, linkedItems("p", 2, Severity::notice)), std::nullopt);
    auto tree = draw(entry, F::systemExtraLarge, {700, 330});
    EXPECT_EQ(tree->root()->findComponents<ui::WatcherCard>().size(), 1u);
    const auto placeholders = tree->root()->findComponents<ui::PlaceholderWatcher>();
    ASSERT_EQ(placeholders.size(), 1u);
    // This is the default kind signedInEntry gives a second slot without a snapshot.
    EXPECT_EQ(placeholders[0]->component<ui::PlaceholderWatcher>()->kind, K::globalAttention);
    const auto cards = tree->root()->findComponents<ui::WatcherCard>();
    // Side by side, with an upright divider between them.
    EXPECT_GT(placeholders[0]->frame.x, cards[0]->frame.maxX() + 18);
    // Picks out the divider by its shape: exactly 1 wide and more than 100 high in a widget 330
    // high. The height limit keeps small decorative shapes from matching.
    const Node* divider = tree->root()->find([](const Node& n) {
        return n.as<view::ShapeData>() && n.frame.width == 1 && n.frame.height > 100;
    });
    ASSERT_TRUE(divider) << tree->root()->dump();
    EXPECT_GT(divider->frame.x, cards[0]->frame.maxX());
    EXPECT_LT(divider->frame.x, placeholders[0]->frame.x);
}

TEST_F(WidgetViewTest, APrimaryWithoutItemsShowsItsEmptyStateAndOpensNothing) {
    const WatcherEntry entry = signedInEntry(widgetSnapshot(K::myActions, {}), std::nullopt);
    auto tree = draw(entry, F::systemMedium, {330, 160});
    EXPECT_EQ(tree->root()->findComponents<ui::EmptyWatcher>().size(), 1u);
    // Nothing handles the click, and the widget has no address because there is no first item, so
    // the tap reports false.
    EXPECT_FALSE(tapAt(*tree, {5, 5}));
    EXPECT_TRUE(opened.empty());
}

// A forced appearance gives a scheme and a background of its own, while the system setting gives
// no scheme and leaves the choice to the surroundings.
TEST(ForcedAppearance, SchemesAndBackgrounds) {
    EXPECT_EQ(forcedColorScheme(Appearance::dark), view::Appearance::dark);
    EXPECT_EQ(forcedColorScheme(Appearance::light), view::Appearance::light);
    EXPECT_FALSE(forcedColorScheme(Appearance::system));
    // Each forced background is resolved under both schemes and must give the same colour, so a
    // dark widget stays dark on a light host.
    for (view::Appearance scheme : {view::Appearance::light, view::Appearance::dark}) {
        // The channels are compared for equality as fractions of 255, for example 30 / 255 for
        // red, so the colour must be built from the same 8-bit values.
        EXPECT_EQ(widgetBackground(Appearance::dark).resolved(scheme), (view::RGBA{30.0 / 255, 26.0 / 255, 46.0 / 255, 1}));
        EXPECT_EQ(widgetBackground(Appearance::light).resolved(scheme),
                  (view::RGBA{246.0 / 255, 245.0 / 255, 251.0 / 255, 1}));
    }
    // The system background has to adapt, so its light and dark colours must differ.
    EXPECT_NE(widgetBackground(Appearance::system).resolved(view::Appearance::light),
              widgetBackground(Appearance::system).resolved(view::Appearance::dark));
}

}  // namespace
}  // namespace ovellin::widgets
