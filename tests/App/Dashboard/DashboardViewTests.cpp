// What the dashboard shows and does: the content chosen from the sign-in
// and access state, the header in each mode, the organization menu, the
// card of a slot, the menus beside the rows, the message cards, and the
// backdrop's values per appearance.
#include <gtest/gtest.h>

#include "Ovellin/Dashboard/DashboardView.h"
#include "Ovellin/Dashboard/DesktopMaterial.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/WatcherCard.h"
#include "Platform/View/Accessibility.h"
#include "Platform/System/Pasteboard.h"
#include "tests/App/Dashboard/DashboardTestSupport.h"

namespace ovellin {
namespace {

using namespace view;
using Content = DashboardView::Content;
using testing::DashboardState;
using testing::rowsSnapshot;

// Each test follows the same order: makeModel, then showing with a DashboardState, then
// startSampleData where sample data is wanted, and only after that a view is built from the model
// and laid out. Views are built from the model as it stands, so a test that changes the state
// calls showing and builds the view again.
class DashboardViewTest : public testing::DashboardFixture {
protected:
    // A tree without a root gives an empty list, so a view that draws nothing can be compared like
    // the others. The default proposal is the header's 1400 by 44; the message cards are passed an
    // open height instead.
    std::vector<std::string> texts(const View& v, ProposedSize proposal = {1400.0, 44.0}) {
        auto tree = laidOut(v, proposal);
        return tree->root() ? tree->root()->texts() : std::vector<std::string>{};
    }
    // Matches a whole text, not part of one: looking for "Sample data" does not find a longer line
    // that contains it. An expected absence therefore only rules out that exact text.
    static bool has(const std::vector<std::string>& all, std::string_view text) {
        return std::find(all.begin(), all.end(), text) != all.end();
    }
};

TEST_F(DashboardViewTest, ContentFollowsSignInAndAccess) {
    struct Case {
        const char* name;
        std::function<void(DashboardState&)> state;
        bool sample;
        Content content;
    };
    const Case cases[] = {
        {"fresh start, signed out", [](DashboardState& s) { s.token.reset(); }, false, Content::signedOut},
        {"a stored sign-in still to restore",
         [](DashboardState& s) {
             // Differs from the fresh start in restorable, which is what turns signedOut into
             // reconnect. The error is set so that the reconnect card has a line to show for it.
             s.token.reset();
             s.restorable = true;
             s.authError = "GitHub did not answer.";
         },
         false, Content::reconnect},
        {"signed in", [](DashboardState&) {}, false, Content::columns},
        {"signed in, access blocked",
         [this](DashboardState& s) { s.access = testing::accessOf("acme", OrgAccess::State::ssoRequired, now()); },
         false, Content::accessBlocked},
        {"signed in, another organization blocked",
         [this](DashboardState& s) { s.access = testing::accessOf("other", OrgAccess::State::ssoRequired, now()); },
         false, Content::columns},
        {"signed in, access fine",
         [this](DashboardState& s) { s.access = testing::accessOf("acme", OrgAccess::State::ok, now()); }, false,
         Content::columns},
        {"sample data without a token", [](DashboardState& s) { s.token.reset(); }, true, Content::columns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A model of its own for each case, so that sample data started by one case cannot decide
        // the content of the next.
        makeModel();
        DashboardState state;
        c.state(state);
        showing(state);
        // Comes after showing, on top of a state without a token. With no token the first case
        // gets signedOut, so the columns expected here can only come from the sample data.
        if (c.sample) model->startSampleData();
        EXPECT_EQ(DashboardView::content(*model), c.content);
        // Built from the table's content rather than from what content() returned, so a wrong
        // choice above does not also change which card is checked here.
        const View message = DashboardView::message(*model, c.content);
        const std::vector<std::string> shown = texts(message, {1400.0, std::nullopt});
        switch (c.content) {
        case Content::reconnect:
            EXPECT_TRUE(has(shown, "Reconnecting to GitHub…"));
            EXPECT_TRUE(has(shown, "GitHub did not answer."));
            break;
        case Content::signedOut: EXPECT_TRUE(has(shown, "Sign in…")); break;
        case Content::accessBlocked: {
            auto tree = laidOut(message, {1400.0, std::nullopt});
            const auto cards = tree->root()->findComponents<ui::AccessBlockedCard>();
            // Stops the test unless there is exactly one card, since the next line reads the
            // first. That card must stay within 580 although 1400 was proposed.
            ASSERT_EQ(cards.size(), 1u);
            EXPECT_LE(cards[0]->frame.width, 620 - 40);
            break;
        }
        // The columns have no message: the view for them carries no text at all, which texts()
        // reports as an empty list.
        case Content::columns: EXPECT_TRUE(shown.empty()); break;
        }
    }
}

TEST_F(DashboardViewTest, MessageCardButtonsReachTheModel) {
    makeModel();
    DashboardState state;
    state.token.reset();
    showing(state);
    auto tree = laidOut(DashboardView::signedOutCard(*model), {1400.0, std::nullopt});
    EXPECT_TRUE(tap(*tree, testing::requireNode(*tree, "Sign in…")));
    // Compares the whole list of calls, so the tap must have led to this one call and no other.
    EXPECT_EQ(calls, std::vector<std::string>{"showOnboarding"});
    const Node& card = *tree->root();
    // Measures a padding node that holds the button's text instead of the root of the tree. The
    // limit of 520 has to hold under a proposal of 1400.
    EXPECT_LE(card.find([](const Node& n) { return n.findText("Sign in…") && n.as<PaddingData>(); })->frame.width, 520);

    // The same state again, still without a token; only restorable changes. No authError was ever
    // set on it, which is why the card must come without an error line.
    state.restorable = true;
    showing(state);
    auto reconnect = laidOut(DashboardView::reconnectCard(*model), {1400.0, std::nullopt});
    EXPECT_FALSE(reconnect->root()->findText("GitHub did not answer.")) << "no error: no error line";
    EXPECT_TRUE(tap(*reconnect, testing::requireNode(*reconnect, "Try again")));
}

TEST_F(DashboardViewTest, HeaderInEachMode) {
    struct Case {
        const char* name;
        // A closure rather than a ready state, because it acts on the model that the loop makes
        // just before calling it; the table itself is built before any model exists.
        std::function<void()> prepare;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool orgMenu;
    };
    const Case cases[] = {
        {"signed out: the organization as plain text",
         [this] {
             DashboardState s;
             s.token.reset();
             showing(s);
         },
         {"Ovellin", "acme"},
         {"Sample data", "Sign in to GitHub…"},
         false},
        {"sample data",
         [this] {
             DashboardState s;
             s.token.reset();
             showing(s);
             model->startSampleData();
         },
         {"Ovellin", std::string(DemoData::org), "Sample data", "Sign in to GitHub…"},
         {},
         false},
        {"signed in: the organization menu",
         [this] { showing(DashboardState{}); },
         {"Ovellin", "acme"},
         {"Sample data"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        c.prepare();
        auto tree = laidOut(DashboardView::header(*model, telemetry.get(), now()), {1400.0, 44.0});
        const std::vector<std::string> shown = tree->root()->texts();
        for (const auto& text : c.present) EXPECT_TRUE(has(shown, text)) << text;
        for (const auto& text : c.absent) EXPECT_FALSE(has(shown, text)) << text;
        // Signed out and signed in both show "acme", so the text cannot tell them apart. The
        // chevron image is what shows whether the name is a menu.
        EXPECT_EQ(tree->root()->findImage("chevron.up.chevron.down") != nullptr, c.orgMenu);
        EXPECT_DOUBLE_EQ(tree->root()->frame.height, 44);
        // The organization menu, the header's first stop, is named for what it does.
        std::vector<std::string> menus;
        for (const view::AccessibilityElement& e : view::accessibilityElements(*tree->root()))
            if (e.role == view::AccessibilityRole::menuButton) menus.push_back(e.label);
        // The full list is compared: one menu button when signed in, and none anywhere in the
        // header in the other two modes.
        EXPECT_EQ(menus, c.orgMenu ? std::vector<std::string>{"Watch another organization, now acme"}
                                   : std::vector<std::string>{});
    }
}

TEST_F(DashboardViewTest, UpdatedTextTakesTheNewestRefreshOrStoredSnapshot) {
    makeModel();
    using std::chrono::seconds;
    struct Case {
        const char* name;
        std::map<Tier, Date> lastRefresh;
        SnapshotMap snapshots;
        std::string text;
    };
    // Stored snapshots count only when there is no refresh. Of those 900 and 300 seconds old the
    // newer gives 5m; in the last case the refresh of 120 seconds ago gives 2m, although a
    // snapshot is just 30 seconds old.
    const Case cases[] = {
        {"neither", {}, {}, ""},
        {"stored snapshots only: the newest",
         {},
         {{WatcherKind::myActions, testing::snapshotFor(WatcherKind::myActions, "acme", now() - seconds(900))},
          {WatcherKind::security, testing::snapshotFor(WatcherKind::security, "acme", now() - seconds(300))}},
         "Updated 5m ago"},
        {"refreshes win over snapshots",
         {{Tier::me, now() - seconds(7200)}, {Tier::org, now() - seconds(120)}},
         {{WatcherKind::security, testing::snapshotFor(WatcherKind::security, "acme", now() - seconds(30))}},
         "Updated 2m ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardState state;
        state.lastRefresh = c.lastRefresh;
        state.snapshots = c.snapshots;
        showing(state);
        EXPECT_EQ(DashboardView::updatedText(*model, now()), c.text);
    }
    // A minute later without a refresh.
    EXPECT_EQ(DashboardView::updatedText(*model, now() + seconds(60)), "Updated 3m ago");
}

TEST_F(DashboardViewTest, HeaderButtonsCountAndAct) {
    makeModel();
    showing(DashboardState{});
    // The sign-in button tapped below is in the header only with sample data, not when signed in.
    model->startSampleData();
    auto tree = laidOut(DashboardView::header(*model, telemetry.get(), now()), {1400.0, 44.0});
    ASSERT_TRUE(tree->root()->findImage("arrow.clockwise"));
    EXPECT_TRUE(tap(*tree, *tree->root()->findImage("arrow.clockwise")));
    EXPECT_EQ(dailyCounts()["refreshes"], 1) << "counted in sample-data mode too";
    EXPECT_TRUE(tap(*tree, *tree->root()->findImage("gearshape")));
    EXPECT_TRUE(tap(*tree, testing::requireNode(*tree, "Sign in to GitHub…")));
    // Settings and sign-in in the order they were tapped. The refresh adds no entry here; it shows
    // up in the daily counts instead.
    EXPECT_EQ(calls, (std::vector<std::string>{"showSettings", "showOnboarding"}));
}

TEST_F(DashboardViewTest, OrganizationMenuMarksOnlyTheExactChoice) {
    makeModel();
    DashboardState state;
    state.org = "beta";
    // "beta" and "Beta" differ only in case, so a comparison that ignores case would mark two
    // entries. "Beta Inc" goes with "beta", yet the menu is expected to show "beta".
    state.orgs = {{"alpha", std::nullopt}, {"beta", std::string("Beta Inc")}, {"Beta", std::nullopt}};
    showing(state);
    const std::vector<MenuItem> items = DashboardView::orgMenuItems(*model);
    ASSERT_EQ(items.size(), 5u);
    std::vector<std::string> titles;
    // Folds each entry into one string, a dash for the divider and a tick for an entry with an
    // image, so one comparison covers order, titles and marks.
    for (const MenuItem& item : items)
        titles.push_back(item.divider ? "—" : item.title + (item.systemImage ? " ✓" : ""));
    EXPECT_EQ(titles, (std::vector<std::string>{"alpha", "beta ✓", "Beta", "—", "Other organization…"}));
    EXPECT_EQ(*items[1].systemImage, "checkmark");
}

TEST_F(DashboardViewTest, ItemMenuOffersWhatTheItemAllows) {
    makeModel();
    WatcherSnapshot snapshot = rowsSnapshot(WatcherKind::myActions, 2, 0, now(), Severity::warning);
    // Only the first item gets a link. The second must then lose both entries that need one,
    // opening and copying, and keep the two snoozes.
    snapshot.items[0].url = URL::parse("https://github.com/acme/app/pull/7");
    DashboardState state;
    state.snapshots = {{WatcherKind::myActions, snapshot}};
    showing(state);

    auto titles = [](const std::vector<MenuItem>& items) {
        std::vector<std::string> all;
        for (const MenuItem& item : items) all.push_back(item.title);
        return all;
    };
    const auto linked = DashboardView::itemMenuItems(*model, snapshot.items[0]);
    EXPECT_EQ(titles(linked),
              (std::vector<std::string>{"Open on GitHub", "Snooze for a day", "Snooze for a week", "Copy link"}));
    EXPECT_EQ(titles(DashboardView::itemMenuItems(*model, snapshot.items[1])),
              (std::vector<std::string>{"Snooze for a day", "Snooze for a week"}));

    // A known value goes in first, so the check after the action cannot pass on something left on
    // the pasteboard. Index 3 is "Copy link" and index 2 "Snooze for a week", in the order checked
    // above.
    Pasteboard::general().setString("before");
    linked[3].action();
    EXPECT_EQ(Pasteboard::general().string(), "https://github.com/acme/app/pull/7");

    linked[2].action();
    EXPECT_EQ(model->visibleSnapshot(WatcherKind::myActions)->items.size(), 1u) << "the item left the card";
    EXPECT_NE(std::find(counters.begin(), counters.end(), "snoozes"), counters.end());
    // A week is 168 hours, so the snooze is looked up an hour to each side: still active at 167,
    // over at 169. A snooze of a day would fail the first check.
    const auto snoozes = store().activeSnoozeIDs(now() + std::chrono::hours(167));
    EXPECT_TRUE(snoozes.count(snapshot.items[0].id)) << "a week";
    EXPECT_FALSE(store().activeSnoozeIDs(now() + std::chrono::hours(169)).count(snapshot.items[0].id));
}

TEST_F(DashboardViewTest, CardOfASlot) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
        bool snapshot;
        std::string placeholder;
    };
    const Case cases[] = {
        {"signed in, still loading", std::string("tok"), false, "Loading…"},
        {"not signed in", std::nullopt, false, "Sign in from the tray icon."},
        {"with a snapshot", std::string("tok"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        DashboardState state;
        state.token = c.token;
        // Five items for a slot of three, so the card has to cut the list: three menus are
        // expected below, not five.
        if (c.snapshot) state.snapshots = {{WatcherKind::security, rowsSnapshot(WatcherKind::security, 5, 0, now())}};
        showing(state);
        auto tree = laidOut(DashboardView::card(*model, {WatcherKind::security, 3}, now()), {400.0, std::nullopt});
        // Without a snapshot the slot shows a text in place of the card, and the token alone
        // decides which: "Loading…" with one, the hint to sign in without.
        if (!c.snapshot) {
            EXPECT_TRUE(tree->root()->findText(c.placeholder));
            continue;
        }
        const auto cards = tree->root()->findComponents<ui::WatcherCard>();
        ASSERT_EQ(cards.size(), 1u);
        const ui::WatcherCard& card = *cards[0]->component<ui::WatcherCard>();
        EXPECT_EQ(card.maxItems, 3);
        EXPECT_EQ(card.style, ui::RowStyle::rich);
        EXPECT_TRUE(card.showKPIs);
        EXPECT_FALSE(card.compactKPIs);
        const std::vector<std::string> images = tree->root()->imageNames();
        EXPECT_EQ(std::count(images.begin(), images.end(), "ellipsis"), 3) << "a menu beside each of the three rows";
    }
}

TEST(DesktopMaterialValues, TintDrivesTheMaterialAndTheFillNotTheBorder) {
    struct Case {
        double tint;
        double material, dark, light;
    };
    // The values lie on straight lines between tint 0 and tint 1. For 0.82 the material is 0.55 +
    // 0.45 × 0.82 = 0.919, the dark fill 0.25 + 0.35 × 0.82 = 0.537 and the light fill 0.15 + 0.25
    // × 0.82 = 0.355.
    const Case cases[] = {{0, 0.55, 0.25, 0.15}, {1, 1.0, 0.60, 0.40}, {0.82, 0.919, 0.537, 0.355}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tint);
        EXPECT_NEAR(DesktopMaterial::opacity(c.tint), c.material, 1e-9);
        EXPECT_NEAR(DesktopCardStyle::fill(view::Appearance::dark, c.tint).opacityFactor(), c.dark, 1e-9);
        EXPECT_NEAR(DesktopCardStyle::fill(view::Appearance::light, c.tint).opacityFactor(), c.light, 1e-9);
    }
    // Whole colours this time, as the loop looks at opacity alone: black in dark, white in light.
    // Halfway, the dark fill is 0.25 + 0.35 × 0.5 = 0.425.
    EXPECT_EQ(DesktopCardStyle::fill(view::Appearance::dark, 0.5), Color::black().opacity(0.425));
    EXPECT_EQ(DesktopCardStyle::fill(view::Appearance::light, 0.5), Color::white().opacity(0.275));
    // The border takes no tint, only the appearance. It is white in both, fainter in dark.
    EXPECT_EQ(DesktopCardStyle::border(view::Appearance::dark), Color::white().opacity(0.1));
    EXPECT_EQ(DesktopCardStyle::border(view::Appearance::light), Color::white().opacity(0.35));
}

}  // namespace
}  // namespace ovellin
