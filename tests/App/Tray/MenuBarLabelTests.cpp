// The status item's label: the lock while access is blocked, the warning
// triangle for a critical organization problem, else the brand mark; the
// number of the user's alert items in the locale's grouping. Snoozed items
// count for neither.
#include <gtest/gtest.h>

#include "Ovellin/Tray/MenuBarLabel.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/support/ScopedICULocale.h"

namespace ovellin {
namespace {

using namespace view;
using Mark = MenuBarLabel::Content::Mark;
using testing::itemsOf;
using testing::snapshotWith;

using ScopedICULocale = testing::ScopedICULocale;

// One row of the table below. The defaults describe a label with the brand mark and no number, so
// a row states just what differs from that. Designated initializers must keep the order in which
// the fields are declared here.
struct LabelCase {
    const char* name;
    bool blocked = false;
    std::vector<WatchItem> mine{};          // myActions items (none: no snapshot)
    std::vector<WatchItem> organization{};  // globalAttention items (none: no snapshot)
    // Ids to snooze. An id is the prefix given to itemsOf and an index from zero, so "g-0" is the
    // first item of the "g" group.
    std::set<std::string> snoozed{};
    Mark mark = Mark::brandMark;
    // No value means that no number is drawn, which is not the same as a drawn "0".
    std::optional<std::string> count{};
};

// The first list is taken by value, so it can be extended and returned while the caller's second
// list stays as it was.
std::vector<WatchItem> joined(std::vector<WatchItem> a, const std::vector<WatchItem>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid for the whole loop.
const std::vector<LabelCase>& labelCases() {
    static const std::vector<LabelCase> cases = {
        {.name = "nothing shown yet"},
        {.name = "blocked access hides the number",
         .blocked = true,
         .mine = itemsOf("m", 4, Severity::warning),
         .organization = itemsOf("g", 1, Severity::critical),
         .mark = Mark::blocked},
        {.name = "a critical organization problem",
         .organization = joined(itemsOf("g", 1, Severity::critical), itemsOf("w", 2, Severity::warning)),
         .mark = Mark::critical},
        {.name = "the only critical item is snoozed",
         .organization = joined(itemsOf("g", 1, Severity::critical), itemsOf("w", 2, Severity::warning)),
         .snoozed = {"g-0"}},
        {.name = "another critical item remains",
         .organization = itemsOf("g", 2, Severity::critical),
         .snoozed = {"g-0"},
         .mark = Mark::critical},
        {.name = "info and good items are no alerts",
         .mine = joined(itemsOf("i", 3, Severity::info), itemsOf("ok", 2, Severity::good))},
        {.name = "one notice item",
         .mine = joined(itemsOf("i", 3, Severity::info), itemsOf("n", 1, Severity::notice)),
         .count = "1"},
        {.name = "snoozed alert items do not count",
         .mine = itemsOf("m", 3, Severity::warning),
         .snoozed = {"m-1"},
         .count = "2"},
        {.name = "1234 alert items in an English locale",
         .mine = itemsOf("m", 1234, Severity::critical),
         .count = "1,234"},
        {.name = "the organization's alerts are not the user's", .organization = itemsOf("w", 5, Severity::warning)},
    };
    return cases;
}

class MenuBarLabelTest : public testing::TrayFixture {
protected:
    // Held as a member, so the locale is in force before a test body formats a number. The
    // expected "1,234" then does not depend on the machine's own locale.
    ScopedICULocale locale{"en_US"};

    AppModel& modelFor(const LabelCase& c) {
        AppModel& m = makeModel();
        m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
        SnapshotMap shown;
        // An empty list leaves its watcher out of the map altogether, so the first row tests a
        // model without snapshots, not one with empty snapshots.
        if (!c.mine.empty()) shown[WatcherKind::myActions] = snapshotWith(WatcherKind::myActions, c.mine, now());
        if (!c.organization.empty())
            shown[WatcherKind::globalAttention] = snapshotWith(WatcherKind::globalAttention, c.organization, now());
        AppModelTestAccess::set(m.snapshots, shown);
        AppModelTestAccess::set(m.snoozed, c.snoozed);
        // The record names "acme", the organization chosen above. A record for another one would
        // not block, as the last test shows.
        if (c.blocked)
            AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, now()));
        return m;
    }
};

TEST_F(MenuBarLabelTest, ShowsTheMarkAndTheNumberOfAlerts) {
    for (const LabelCase& c : labelCases()) {
        SCOPED_TRACE(c.name);
        // MenuBarLabel() takes no model below, so the view must find the one made here. The model
        // has to be complete before the tree is built.
        const AppModel& m = modelFor(c);
        const MenuBarLabel::Content content = MenuBarLabel::content(m);
        EXPECT_EQ(content.mark, c.mark);
        EXPECT_EQ(content.count, c.count);

        // The view: the symbol (or the mark's template path), then the number.
        auto tree = laidOut(MenuBarLabel());
        const Node& root = *tree->root();
        const std::vector<std::string> images = root.imageNames();
        switch (c.mark) {
        case Mark::blocked: EXPECT_EQ(images, std::vector<std::string>{"lock.badge.clock"}); break;
        case Mark::critical: EXPECT_EQ(images, std::vector<std::string>{"exclamationmark.triangle.fill"}); break;
        case Mark::brandMark: {
            EXPECT_TRUE(images.empty());
            const Node* mark = root.find([](const Node& n) { return n.as<ShapeData>() != nullptr; });
            // Stops the test before the null node is dereferenced, which also skips the remaining
            // rows.
            ASSERT_TRUE(mark) << root.dump();
            // A template: no colour of its own, the label's foreground.
            EXPECT_EQ(std::get<Color>(*mark->as<ShapeData>()->fill), Color::primary());
            break;
        }
        }
        const std::vector<std::string> texts = root.texts();
        // Comparing the whole list also rejects an extra text, such as a zero beside the mark.
        EXPECT_EQ(texts, c.count ? std::vector<std::string>{*c.count} : std::vector<std::string>{});
        if (c.count) {
            // Digits of equal width keep a label as wide at "11" as at "88".
            EXPECT_TRUE(root.findText(*c.count)->as<TextData>()->runs.at(0).font.monospacedDigits);
        }
    }
}

// The same blocked state as in the table, but recorded for "other" while the settings say "acme".
// The mark stays the brand mark and both warnings are counted.
TEST_F(MenuBarLabelTest, BlockedAccessOfAnotherOrganizationDoesNotLock) {
    AppModel& m = makeModel();
    m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
    AppModelTestAccess::set(
        m.snapshots, SnapshotMap{{WatcherKind::myActions,
                                  snapshotWith(WatcherKind::myActions, itemsOf("m", 2, Severity::warning), now())}});
    AppModelTestAccess::set(m.access, testing::accessOf("other", OrgAccess::State::ssoRequired, now()));
    const MenuBarLabel::Content content = MenuBarLabel::content(m);
    EXPECT_EQ(content.mark, Mark::brandMark);
    EXPECT_EQ(content.count, "2");
}

}  // namespace
}  // namespace ovellin
