// The menu-bar panel as a view tree: which one main section shows, the
// header's busy indicator and refresh button, the cards of the three
// watchers, the footer, the banner, and what every button and the appear
// action ask of the model, the host and the usage statistics, in order.
#include <gtest/gtest.h>

#include "Ovellin/Onboarding/AccessActions.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Tray/DemoBanner.h"
#include "Ovellin/Tray/MenuBarView.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/ItemRow.h"
#include "OvellinUI/WatcherCard.h"
#include "tests/App/Tray/TrayTestSupport.h"

namespace ovellin {
namespace {

using namespace view;
using testing::itemsOf;
using testing::requireNode;
using testing::snapshotWith;
using Section = MenuBarView::MainSection;

// A divider is a frame around one rectangle whose laid-out height is exactly 1. The height comes
// from layout, so this holds only for a tree that has been laid out.
bool isDivider(const Node& n) {
    if (!n.as<FrameData>() || n.children.size() != 1) return false;
    const auto* shape = n.children[0]->as<ShapeData>();
    return shape && shape->name == "Rectangle" && n.frame.height == 1;
}

// What one child of the panel's column is.
std::string describe(const Node& n) {
    // The order of these checks matters. The searches by image and text look through the whole
    // subtree, so a banner or card that happened to contain a matching symbol or text would be
    // misnamed if they ran first.
    if (n.component<DemoBanner>()) return "banner";
    // The watcher's kind is part of the name, as in "card:myActions", so an outline also proves
    // which cards show and in what order.
    if (const auto* card = n.component<ui::WatcherCard>())
        return "card:" + std::string(WatcherKinds::rawValue(card->snapshot.kind));
    if (n.component<ui::AccessBlockedCard>()) return "access";
    if (isDivider(n)) return "divider";
    if (n.findImage("gearshape")) return "header";
    // The dashboard switch identifies the footer. A second toggle elsewhere in the column would
    // make that part read as a footer too.
    if (n.find([](const Node& m) { return m.toggle() != nullptr; })) return "footer";
    if (n.findText("Reconnecting to GitHub…")) return "reconnect";
    // Both forms of the prompt count as one part; the test of the prompt itself tells them apart
    // by message and button.
    if (n.findText("Sign in…") || n.findText("Choose organization…")) return "setup";
    if (n.findImage("exclamationmark.icloud")) return "error";
    // An unknown part stays in the outline as "?", so the comparison fails on it instead of
    // passing over it.
    return "?";
}

// Finds the panel's column by its shape: a vertical stack with spacing 12. The main section's
// stack has the same shape, so this relies on the search from the root meeting the outer one
// first. The returned node belongs to the tree, which must outlive it.
const Node& column(const ViewTree& tree) {
    const Node* found = tree.root()->find([](const Node& n) {
        const auto* stack = n.as<StackData>();
        return stack && stack->kind == StackKind::vertical && stack->spacing == 12;
    });
    // Throwing fails the test with a dump of the tree and spares the callers a null check.
    if (!found) throw std::runtime_error("no column in\n" + tree.root()->dump());
    return *found;
}

// The main section's column, in the scrolling area between the header and the footer.
const Node& mainSection(const Node& scrollingArea) {
    // The same test as for the outer column. Starting from the scrolling area is what makes it
    // find the inner stack.
    const Node* section = scrollingArea.find([](const Node& n) {
        const auto* stack = n.as<StackData>();
        return stack && stack->kind == StackKind::vertical && stack->spacing == 12;
    });
    if (!section) throw std::runtime_error("no main section in\n" + scrollingArea.dump());
    return *section;
}

// The column's parts, those of the main section included.
std::vector<std::string> outline(const ViewTree& tree) {
    // Flattens two levels into one list. A header, a scrolling area with a card and a divider, and
    // a footer give "header", "card:myActions", "divider", "footer".
    std::vector<std::string> parts;
    for (const auto& child : column(tree).children) {
        // The search goes below the child, so a scroll node wrapped in other nodes is still
        // recognized. The child is then replaced by the parts of its main section and gets no
        // entry of its own.
        if (!child->find([](const Node& n) { return n.as<ScrollData>() != nullptr; })) {
            parts.push_back(describe(*child));
            continue;
        }
        for (const auto& part : mainSection(*child).children) parts.push_back(describe(*part));
    }
    return parts;
}

// The header's refresh button (the symbol is the button's label).
const Node& refreshButton(const ViewTree& tree) {
    // Returns the image, not a node around it. The tests tap this node and read its disabled
    // state, so both have to work from the label.
    const Node* image = tree.root()->findImage("arrow.clockwise");
    if (!image) throw std::runtime_error("no refresh button in\n" + tree.root()->dump());
    return *image;
}

class MenuBarViewTest : public testing::TrayFixture {
protected:
    // A model signed in to "acme", watching it, with the given snapshots.
    AppModel& watching(SnapshotMap shown = {}, std::set<WatcherKind> disabled = {}) {
        // Both the organization and the token are needed to get past the set-up prompt. With the
        // default arguments there are no snapshots, and so no cards.
        AppModel& m = makeModel();
        m.updateSettings([&](OvellinSettings& s) {
            s.org = "acme";
            s.disabledWatchers = disabled;
        });
        AppModelTestAccess::set(m.token, std::string("tok"));
        AppModelTestAccess::set(m.snapshots, std::move(shown));
        return m;
    }

    // Shows the current model in the state it has now, so a test sets the state first. After a
    // later change, take a new panel or have the old one rebuilt and laid out.
    std::unique_ptr<ViewTree> panel() { return laidOut(MenuBarView()); }
};

// One state of the model with the section it must lead to, the flattened outline of the panel and
// whether the refresh button can be used.
struct SectionCase {
    const char* name;
    // The time is passed in because the lambdas in the table capture nothing and so cannot call
    // the fixture's now().
    std::function<void(AppModel&, Date)> setUp;
    Section section;
    std::vector<std::string> outline;
    bool refreshEnabled;
};

TEST_F(MenuBarViewTest, OneMainSectionByTheFirstRuleThatHolds) {
    // Several rows satisfy more than one condition on purpose, to pin down which wins. Sample
    // data, for instance, shows its cards although neither a token nor an organization is set.
    // Refresh does not follow the section: both set-up rows show the same prompt, but the button
    // works only in the one with a token.
    const SectionCase cases[] = {
        {"a saved sign-in is being restored, whatever else holds",
         [](AppModel& m, Date at) {
             // The token is held as one from launch and not set as the current token. The blocked
             // access and the error set below would each show something of their own, yet the
             // reconnect row must win.
             AppModelTestAccess::holdLaunchToken(m, "tok");
             m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
             AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, at));
             AppModelTestAccess::set(m.authError, std::string("GitHub did not answer."));
         },
         Section::reconnect,
         {"header", "reconnect", "footer"},
         true},
        {"signed out without a saved sign-in",
         [](AppModel&, Date) {},
         Section::setupPrompt,
         {"header", "setup", "footer"},
         false},
        {"signed in without an organization",
         [](AppModel& m, Date) { AppModelTestAccess::set(m.token, std::string("tok")); },
         Section::setupPrompt,
         {"header", "setup", "footer"},
         true},
        {"access blocks the chosen organization, with alert items",
         [](AppModel& m, Date at) {
             // The four warnings would fill a card if access were not blocked, so an outline
             // without cards shows that the guidance replaces them.
             m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
             AppModelTestAccess::set(m.token, std::string("tok"));
             AppModelTestAccess::set(m.snapshots, SnapshotMap{{WatcherKind::myActions,
                                                               snapshotWith(WatcherKind::myActions,
                                                                            itemsOf("m", 4, Severity::warning), at)}});
             AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, at));
         },
         Section::accessGuidance,
         {"header", "access", "footer"},
         true},
        {"sample data with the set-up incomplete",
         [](AppModel& m, Date) { m.startSampleData(); },
         Section::watchers,
         {"header", "banner", "card:myActions", "divider", "card:myWaiting", "divider", "card:globalAttention",
          "divider", "footer"},
         false},
        {"signed in and watching",
         [](AppModel& m, Date at) {
             // The snapshot has no items but still gets its card: what counts is that a snapshot
             // exists. The two watchers without one get neither a card nor a divider.
             m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
             AppModelTestAccess::set(m.token, std::string("tok"));
             AppModelTestAccess::set(m.snapshots, SnapshotMap{{WatcherKind::globalAttention,
                                                               snapshotWith(WatcherKind::globalAttention, {}, at)}});
         },
         Section::watchers,
         {"header", "card:globalAttention", "divider", "footer"},
         true},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& m = makeModel();
        c.setUp(m, now());
        // The rule is checked by itself first and then through the built panel, so a failure tells
        // whether the choice or the view is wrong.
        EXPECT_EQ(MenuBarView::mainSection(m), c.section);
        auto tree = panel();
        EXPECT_EQ(outline(*tree), c.outline) << tree->root()->dump();
        EXPECT_EQ(refreshButton(*tree).disabled, !c.refreshEnabled);
        // 400 points wide, padding included.
        EXPECT_EQ(tree->root()->frame.width, 400);
        // The padding is 14 on either side: 14 + 372 + 14 = 400.
        EXPECT_EQ(column(*tree).frame.x, 14);
        EXPECT_EQ(column(*tree).frame.width, 372);
    }
}

TEST_F(MenuBarViewTest, TheReconnectRowShowsTheErrorAndRetriesWithoutClosing) {
    AppModel& m = makeModel();
    // No organization is chosen here; the held token alone brings up the reconnect row.
    AppModelTestAccess::holdLaunchToken(m, "tok");
    AppModelTestAccess::set(m.authError, std::string("GitHub did not answer."));
    auto tree = panel();
    const Node& error = requireNode(*tree, "GitHub did not answer.");
    // The style is a variant, so std::get throws, and fails the test, if the text is styled with
    // something other than a plain colour.
    EXPECT_EQ(std::get<Color>(error.as<TextData>()->runs.at(0).style), Color::orange());
    EXPECT_TRUE(tree->root()->findImage("arrow.clockwise.icloud"));
    ASSERT_TRUE(tap(*tree, requireNode(*tree, "Try again")));
    // The list records what the panel asks of its host. A retry that closed the panel would leave
    // "dismiss" in it.
    EXPECT_TRUE(calls.empty()) << "the panel stays open";
}

TEST_F(MenuBarViewTest, TheSetupPromptAsksForWhatIsMissingAndOpensTheFirstRunWindow) {
    const struct {
        bool signedIn;
        const char* message;
        const char* button;
    } cases[] = {
        {false, "Sign in to GitHub to start watching your org.", "Sign in…"},
        {true, "Choose the organization to watch.", "Choose organization…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The fixture's list outlives one pass of the loop. Without this the second case would
        // also see the first one's "showOnboarding".
        calls.clear();
        AppModel& m = makeModel();
        if (c.signedIn) AppModelTestAccess::set(m.token, std::string("tok"));
        auto tree = panel();
        EXPECT_TRUE(tree->root()->findText(c.message)) << tree->root()->dump();
        ASSERT_TRUE(tap(*tree, requireNode(*tree, c.button)));
        // The whole list is compared, so a "dismiss" before the window opens would fail here.
        // Settings and the "Show" buttons do dismiss first.
        EXPECT_EQ(calls, std::vector<std::string>{"showOnboarding"}) << "the panel is not dismissed first";
    }
}

TEST_F(MenuBarViewTest, AccessGuidanceIsTheCompactCardWithTheAccessActions) {
    // The snapshot has warnings, so the missing watcher cards at the end are due to the block and
    // not to a lack of data.
    AppModel& m = watching(SnapshotMap{
        {WatcherKind::myActions, snapshotWith(WatcherKind::myActions, itemsOf("m", 4, Severity::warning), now())}});
    AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, now()));
    auto tree = panel();
    const auto cards = tree->root()->findComponents<ui::AccessBlockedCard>();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->component<ui::AccessBlockedCard>()->style, ui::AccessBlockedCard::Style::compact);
    // The search starts at the card, so the actions must sit inside it and not elsewhere in the
    // panel.
    EXPECT_FALSE(cards[0]->findComponents<AccessActions>().empty());
    EXPECT_TRUE(tree->root()->findComponents<ui::WatcherCard>().empty());
}

TEST_F(MenuBarViewTest, ThreeWatchersAtMostEachFollowedByADivider) {
    SnapshotMap shown;
    // Every kind gets seven items, more than either card shows. The row counts below are therefore
    // the cards' limits and not the size of the data.
    for (WatcherKind kind : WatcherKinds::allCases())
        shown[kind] = snapshotWith(kind, itemsOf(std::string(WatcherKinds::rawValue(kind)), 7, Severity::warning),
                                   now());
    // The disabled myWaiting has a snapshot too, so its absence from the outline comes from the
    // setting.
    watching(shown, {WatcherKind::myWaiting, WatcherKind::delivery});
    auto tree = panel();
    EXPECT_EQ(outline(*tree), (std::vector<std::string>{"header", "card:myActions", "divider", "card:globalAttention",
                                                        "divider", "footer"}));
    const auto cards = tree->root()->findComponents<ui::WatcherCard>();
    ASSERT_EQ(cards.size(), 2u);
    // The limit depends on the watcher: of seven items, myActions shows five and globalAttention
    // three.
    const struct {
        WatcherKind kind;
        std::size_t rows;
    } expected[] = {{WatcherKind::myActions, 5}, {WatcherKind::globalAttention, 3}};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const ui::WatcherCard& card = *cards[i]->component<ui::WatcherCard>();
        EXPECT_EQ(card.snapshot.kind, expected[i].kind);
        EXPECT_EQ(cards[i]->findComponents<ui::ItemRow>().size(), expected[i].rows);
        EXPECT_EQ(card.style, ui::RowStyle::regular);
        EXPECT_FALSE(card.showKPIs);
        EXPECT_FALSE(card.compactKPIs);
        EXPECT_EQ(card.now, now());
        // A divider spans the column.
        const Node& divider = *mainSection(*column(*tree).children.at(1)).children.at(2 * i + 1);
        // Cards and dividers alternate, so card i is child 2i and its divider child 2i + 1, here 1
        // and 3. The divider is as wide as the column inside its padding.
        EXPECT_EQ(divider.frame.width, 372);
    }
}

// Nothing refreshes sample data: eight minutes on, its cards show no stale
// badge, where a signed-in session's cards of that age do.
TEST_F(MenuBarViewTest, SampleDataNeverShowsAsStale) {
    // Both passes use snapshots of the same age, so starting sample data is the one difference
    // that can explain the badge.
    for (const bool sample : {false, true}) {
        SCOPED_TRACE(sample ? "sample data" : "signed in");
        AppModel& m = watching();
        // This must come before the next line. Sample data brings its own snapshots, which would
        // otherwise replace the aged ones.
        if (sample) m.startSampleData();
        AppModelTestAccess::set(m.snapshots, DemoData::snapshots(now() - std::chrono::minutes(8)));
        auto tree = panel();
        // Without cards there could be no badge either, and the sample pass would prove nothing.
        ASSERT_FALSE(tree->root()->findComponents<ui::WatcherCard>().empty());
        EXPECT_EQ(tree->root()->findText("Stale 8m") != nullptr, !sample) << tree->root()->dump();
    }
}

TEST_F(MenuBarViewTest, AnAuthErrorFollowsTheCardsInOrange) {
    // The error adds a part after the last divider and leaves the card in place, unlike the
    // conditions that replace the whole main section.
    AppModel& m = watching(SnapshotMap{{WatcherKind::myActions, snapshotWith(WatcherKind::myActions, {}, now())}});
    AppModelTestAccess::set(m.authError, std::string("The token was refused."));
    auto tree = panel();
    EXPECT_EQ(outline(*tree), (std::vector<std::string>{"header", "card:myActions", "divider", "error", "footer"}));
    const Node& error = requireNode(*tree, "The token was refused.");
    EXPECT_EQ(std::get<Color>(error.as<TextData>()->runs.at(0).style), Color::orange());
}

TEST_F(MenuBarViewTest, TheHeaderNamesTheOrganizationAndShowsWorkInFlight) {
    AppModel& m = watching();
    auto idle = panel();
    EXPECT_TRUE(idle->root()->findText("Ovellin"));
    EXPECT_TRUE(idle->root()->findText("acme"));
    EXPECT_FALSE(idle->root()->find([](const Node& n) {
        const auto* c = n.as<ControlData>();
        return c && c->kind == ControlKind::progress;
    }));

    // Putting a tier into the set is enough to make the header busy; the test starts no refresh.
    AppModelTestAccess::set(m.refreshing, {Tier::org});
    // A second panel, because the first one was built before the set changed.
    auto busy = panel();
    const Node& header = *column(*busy).children.at(0);
    std::vector<std::string> order;
    for (const auto& child : header.children) {
        // Names the header's children from left to right. The progress indicator and the spacer
        // are told by their own data, the two buttons by the symbol inside them, and what remains
        // is "other". The indicator must come after the spacer, directly before the refresh
        // button.
        if (const auto* c = child->as<ControlData>(); c && c->kind == ControlKind::progress) {
            order.push_back("progress");
            EXPECT_EQ(c->size, ControlSize::small);
        } else if (child->as<SpacerData>()) {
            order.push_back("spacer");
        } else if (child->findImage("arrow.clockwise")) {
            order.push_back("refresh");
        } else if (child->findImage("gearshape")) {
            order.push_back("settings");
        } else {
            order.push_back("other");
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"other", "other", "other", "spacer", "progress", "refresh", "settings"}));
    // Tooltips are looked up by position, so the middle of the laid-out frame stands for the
    // pointer.
    EXPECT_EQ(busy->tooltipAt({refreshButton(*busy).frame.midX(), refreshButton(*busy).frame.midY()}), "Refresh now");
}

TEST_F(MenuBarViewTest, RefreshStaysOpenAndSettingsClosesThePanelFirst) {
    watching();
    auto tree = panel();
    ASSERT_TRUE(tap(*tree, refreshButton(*tree)));
    EXPECT_TRUE(calls.empty());
    // Tapping the button must count one refresh for the day while the host is asked for nothing.
    EXPECT_EQ(dailyCounts()["refreshes"], 1);

    const Node* settings = tree->root()->findImage("gearshape");
    ASSERT_TRUE(settings);
    EXPECT_EQ(tree->tooltipAt({settings->frame.midX(), settings->frame.midY()}), "Settings");
    ASSERT_TRUE(tap(*tree, *settings));
    // The order is part of the check: the panel closes before the settings window is requested.
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "showSettings"}));
}

// The keyboard's way to the desktop-level windows: a header button for
// each that shows, which closes the panel and then brings it forward.
TEST_F(MenuBarViewTest, TheHeaderBringsTheDashboardAndTheWidgetsForwardWhileTheyShow) {
    const struct {
        const char* name;
        bool dashboard;
        bool widgets;
        std::vector<std::string> buttons;
    } cases[] = {
        {"neither", false, false, {}},
        {"the dashboard on", true, false, {"Show Dashboard"}},
        {"widgets placed", false, true, {"Show Widgets"}},
        {"both", true, true, {"Show Dashboard", "Show Widgets"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so a dashboard switched on by one case does not carry over
        // into the next.
        AppModel& m = watching();
        m.updateSettings([&](OvellinSettings& s) { s.desktop.enabled = c.dashboard; });
        // The model asks this callback whether widgets are placed, while the dashboard's state
        // comes from the settings.
        m.widgetsPlaced = [&c] { return c.widgets; };
        auto tree = panel();
        std::vector<std::string> shown;
        for (const char* title : {"Show Dashboard", "Show Widgets"}) {
            // The buttons are found by their accessibility label. Requiring an action as well
            // keeps a mere label with the same words from passing as a button.
            const Node* button = tree->root()->find([&](const Node& n) {
                return n.accessibilityLabel == std::string(title) && static_cast<bool>(n.action);
            });
            // A missing button is no failure yet. The comparison after the loop decides, and it
            // catches a button that is absent as well as one that should not show.
            if (!button) continue;
            shown.push_back(title);
            EXPECT_EQ(tree->tooltipAt({button->frame.midX(), button->frame.midY()}), title);
            // With both buttons present, the second tap would otherwise be compared with the calls
            // of the first one too.
            calls.clear();
            ASSERT_TRUE(tap(*tree, *button));
            EXPECT_EQ(calls, (std::vector<std::string>{
                                 "dismiss", std::string(title) == "Show Dashboard" ? "showDashboard" : "showWidgets"}));
        }
        EXPECT_EQ(shown, c.buttons);
    }
}

TEST_F(MenuBarViewTest, ShowAllClosesThePanelThenOpensTheWatchersWindow) {
    // Eight items with five rows on the card leave three, hence the "+3 more" tapped below.
    watching(SnapshotMap{
        {WatcherKind::myActions, snapshotWith(WatcherKind::myActions, itemsOf("m", 8, Severity::warning), now())}});
    auto tree = panel();
    ASSERT_TRUE(tap(*tree, requireNode(*tree, "+3 more")));
    // The host is told which watcher to open, here by the kind after the colon.
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "showAll:myActions"}));
}

TEST_F(MenuBarViewTest, ItemLinksGoThroughTheModelAndOnlyHttpsLeaves) {
    WatchItem web = testing::alertItem("web", Severity::warning, "Review api#7");
    web.url = URL::parse("https://github.com/acme/api/pull/7");
    WatchItem file = testing::alertItem("file", Severity::warning, "Local file");
    // A file address that parses well, so it is its scheme that must keep it from being opened.
    file.url = URL::parse("file:///etc/passwd");
    watching(SnapshotMap{{WatcherKind::myActions, snapshotWith(WatcherKind::myActions, {web, file}, now())}});
    auto tree = panel();
    ASSERT_TRUE(tap(*tree, requireNode(*tree, "Review api#7")));
    ASSERT_TRUE(tap(*tree, requireNode(*tree, "Local file")));
    // Two taps leave one opened address and one counted event: the refused link is not counted as
    // an opening either.
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/acme/api/pull/7"});
    EXPECT_EQ(counters, std::vector<std::string>{"item_opens"});
    EXPECT_TRUE(calls.empty()) << "the panel is not closed";
}

TEST_F(MenuBarViewTest, TheFooterShowsTheBudgetOnlyWhenKnown) {
    AppModel& m = watching();
    {
        auto tree = panel();
        // rfind from position 0 can match only at the start, so this asks that no text begins with
        // "API". Before any rate is known, the budget must be absent and not shown as zero.
        for (const std::string& text : tree->root()->texts())
            EXPECT_EQ(text.rfind("API", 0), std::string::npos) << text;
    }
    RateStatus rate;
    // The two budgets differ, so the text reveals which one is shown: 4321 must appear and 4999
    // must not.
    rate.graphQLRemaining = 4321;
    rate.restRemaining = 4999;
    AppModelTestAccess::set(m.rate, rate);
    auto tree = panel();
    const Node& points = requireNode(*tree, "API 4321");
    EXPECT_EQ(tree->tooltipAt({points.frame.midX(), points.frame.midY()}), "GitHub GraphQL points left this hour");
    EXPECT_FALSE(tree->root()->findText("API 4999"));
    // The footer shows the short version after a "v"; the full version string is left to the
    // tooltip.
    const Node& version = requireNode(*tree, "v" + appShortVersion());
    EXPECT_EQ(tree->tooltipAt({version.frame.midX(), version.frame.midY()}), "Ovellin " + appVersionString());
}

TEST_F(MenuBarViewTest, TheDashboardSwitchAssignsTheSettingsAndQuitQuits) {
    AppModel& m = watching();
    auto tree = panel();
    const Node* toggle = tree->root()->find([](const Node& n) { return n.toggle() != nullptr; });
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->toggle()->label, "Desktop dashboard");
    EXPECT_EQ(toggle->toggle()->size, ControlSize::mini);
    // The present value is read and then inverted, so the test holds whichever way the setting
    // starts.
    const bool before = m.settings().desktop.enabled;
    EXPECT_EQ(toggle->toggle()->isOn.get(), before);
    // Writing through the switch's binding changes the model's settings at once. The store is
    // checked only after flushSettings.
    toggle->toggle()->isOn.set(!before);
    EXPECT_EQ(m.settings().desktop.enabled, !before);
    m.flushSettings();
    EXPECT_EQ(m.store.settings().desktop.enabled, !before) << "stored through the settings setter";

    ASSERT_TRUE(tap(*tree, requireNode(*tree, "Quit")));
    // Quitting asks for nothing but termination; the panel is not dismissed first.
    EXPECT_EQ(calls, std::vector<std::string>{"terminate"});
}

TEST_F(MenuBarViewTest, TheBannerShowsOnlyInSampleDataAndClosesThePanelBeforeActing) {
    // A signed-in model comes first, to show that the banner is tied to sample data and is not a
    // fixed part of the panel.
    watching();
    EXPECT_TRUE(panel()->root()->findComponents<DemoBanner>().empty());

    // From here on panel() shows this second model.
    AppModel& m = makeModel();
    m.startSampleData();
    auto tree = panel();
    ASSERT_FALSE(tree->root()->findComponents<DemoBanner>().empty());
    ASSERT_TRUE(tap(*tree, requireNode(*tree, "Exit sample data")));
    // Leaving sample data closes the panel, opens the first-run window and ends the demo state,
    // which the next line checks.
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "showOnboarding"}));
    EXPECT_FALSE(m.isDemo.get());
}

TEST_F(MenuBarViewTest, AppearingTakesTheStoredSnoozesAndCountsTheOpening) {
    AppModel& m = watching(SnapshotMap{
        {WatcherKind::myActions, snapshotWith(WatcherKind::myActions, itemsOf("m", 3, Severity::warning), now())}});
    // An expired snooze the model still holds, and one the widget just set.
    AppModelTestAccess::set(m.snoozed, {"gone"});
    // The store now knows "m-1" while the model still holds "gone". The two disagree until the
    // panel appears.
    m.store.snooze("m-1", 3600, now());
    auto tree = panel();
    // Building the panel does not take over the stored snoozes, so the item is still listed here.
    EXPECT_TRUE(tree->root()->findText("m item 1"));

    tree->appear();
    // The stored set replaces the model's set and is not merged with it: "gone" disappears and
    // "m-1" comes in.
    EXPECT_EQ(m.snoozed.get(), std::set<std::string>{"m-1"});
    EXPECT_EQ(dailyCounts()["menu_opens"], 1);
    // The tree still shows the card from before the change. It has to be marked for rebuilding and
    // laid out again before the text can be looked up.
    tree->setNeedsRebuild();
    tree->layout({});
    EXPECT_FALSE(tree->root()->findText("m item 1")) << "the snoozed item left the card";

    // Each opening counts.
    tree->disappear();
    // The panel disappears first, so this is a second opening of the same tree, and the day's
    // count goes from 1 to 2.
    tree->appear();
    EXPECT_EQ(dailyCounts()["menu_opens"], 2);
}

}  // namespace
}  // namespace ovellin
