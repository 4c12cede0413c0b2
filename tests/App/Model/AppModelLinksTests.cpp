// Snoozes, the snapshots as shown, the action-item count, the links the
// application opens and the open-at-login switch.
#include <gtest/gtest.h>

#include "Platform/Foundation/Files.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {
namespace {

namespace fs = std::filesystem;

// The alert count goes by severity and snoozes go by id, so those two vary from test to test. The
// title only fills the item in.
WatchItem itemOf(std::string id, Severity severity) {
    WatchItem item;
    item.id = std::move(id);
    item.severity = severity;
    item.title = "title";
    return item;
}

// The model asks for windows through callbacks, which this fixture records so that a test can
// compare them afterwards. The runtime, the counters, the events and the opened addresses come
// from the base.
class AppModelLinksTests : public AppModelFixture {
protected:
    int onboardings = 0;
    std::vector<WatcherKind> shownAll;

    // The callbacks are set once make() has returned, so a window asked for while the model is
    // being made is not recorded.
    AppModel& model_() {
        AppModel& m = make();
        widgetReloads = 0;  // those of the launch (the discarded session's settings were written)
        m.showOnboarding = [this] { ++onboardings; };
        m.showAll = [this](WatcherKind kind) { shownAll.push_back(kind); };
        return m;
    }

    // Shows a myActions snapshot with one item of each severity.
    void showActions(AppModel& m) {
        // The snapshot goes straight into the model's published value, so these tests need no
        // engine and no refresh.
        WatcherSnapshot s = snapshotFor(WatcherKind::myActions, "acme", now());
        for (Severity severity : Severities::allCases())
            s.items.push_back(itemOf(std::string("item-") + std::to_string(Severities::rawValue(severity)), severity));
        // This replaces the whole map: myActions is then the one card the model has.
        AppModelTestAccess::set(m.snapshots, SnapshotMap{{WatcherKind::myActions, s}});
    }
    // Reads the file itself instead of asking the store, so a test sees what was written and not
    // what the store reports for a given time. A file that cannot be read gives an empty text.
    std::string snoozeFileText() const {
        return Files::readAll(dir / "group" / std::string(SharedStore::snoozesFile)).value_or("");
    }
};

TEST_F(AppModelLinksTests, VisibleSnapshotsLeaveOutSnoozedItemsAndTheCountFollows) {
    AppModel& m = model_();
    // With no card there is no visible snapshot, and the count is 0.
    EXPECT_FALSE(m.visibleSnapshot(WatcherKind::myActions));
    EXPECT_EQ(m.myActionsAlertCount(), 0);

    showActions(m);
    EXPECT_EQ(m.myActionsAlertCount(), 3) << "notice, warning and critical count; info and good do not";

    // The second argument is in hours. An item made anew with the same id is enough, because the
    // snoozed set holds ids.
    m.snooze(itemOf("item-3", Severity::warning), 1);  // the warning
    EXPECT_EQ(m.myActionsAlertCount(), 2);
    std::optional<WatcherSnapshot> visible = m.visibleSnapshot(WatcherKind::myActions);
    ASSERT_TRUE(visible);
    std::vector<std::string> ids;
    for (const WatchItem& item : visible->items) ids.push_back(item.id);
    // The remaining items keep their order; item-3 is missing because the id carries the raw value
    // of the severity, 3 for a warning.
    EXPECT_EQ(ids, (std::vector<std::string>{"item-0", "item-1", "item-2", "item-4"}));
    EXPECT_EQ(m.snapshots->at(WatcherKind::myActions).items.size(), 5u) << "the shown snapshots stay whole";

    // The loop walks the model's own snapshot while it snoozes. That works because a snooze
    // changes the snoozed set and leaves the snapshots alone.
    for (const WatchItem& item : m.snapshots->at(WatcherKind::myActions).items) m.snooze(item, 1);
    visible = m.visibleSnapshot(WatcherKind::myActions);
    ASSERT_TRUE(visible) << "a snapshot whose items are all snoozed is still shown";
    EXPECT_TRUE(visible->items.empty());
    EXPECT_EQ(visible->headline, "headline");
    EXPECT_EQ(m.myActionsAlertCount(), 0);
}

TEST_F(AppModelLinksTests, SnoozingWritesTheExpiryReplacesItAndDropsExpiredEntries) {
    AppModel& m = model_();
    const Date start = now();
    m.snooze(itemOf("pr-1", Severity::notice), 24);
    // 24 hours are 24 x 3600 = 86400 s, counted from the moment of the snooze.
    EXPECT_EQ(m.store.snoozes(start).at("pr-1"), addingSeconds(start, 86400));
    EXPECT_EQ(*m.snoozed, (std::set<std::string>{"pr-1"}));
    EXPECT_EQ(counters, (std::vector<std::string>{"snoozes"}));
    EXPECT_EQ(widgetReloads, 1);

    runtime.advance(3600);
    m.snooze(itemOf("pr-1", Severity::notice), 0.5);
    // Half an hour from now ends 3600 + 1800 = 5400 s after the start, well before the first
    // snooze's 86400 s. The new expiry therefore wins even when it is the earlier one.
    EXPECT_EQ(m.store.snoozes(now()).at("pr-1"), addingSeconds(now(), 1800)) << "the later snooze replaces the first";

    // The widget snoozed an item meanwhile; the model's set takes it in.
    store().snooze("widget-item", 7200, now());
    runtime.advance(3600);  // pr-1 has ended
    m.snooze(itemOf("pr-2", Severity::notice), 1);
    // At 7200 s pr-1, which ended at 5400 s, is gone. The widget's entry shows that a snooze takes
    // the set from the store and does not just add to the one in memory.
    EXPECT_EQ(*m.snoozed, (std::set<std::string>{"pr-2", "widget-item"}));
    EXPECT_EQ(snoozeFileText().find("pr-1"), std::string::npos) << "the ended snooze left the file";
}

TEST_F(AppModelLinksTests, ASnoozeThatCannotBeWrittenLeavesTheItemVisible) {
    AppModel& m = model_();
    showActions(m);
    // A folder where the file belongs: every write of the snoozes fails.
    fs::remove(dir / "group" / std::string(SharedStore::snoozesFile));
    // The file has to be removed first, since a folder cannot be made where a file of that name
    // exists.
    fs::create_directories(dir / "group" / std::string(SharedStore::snoozesFile));
    int changes = 0;
    // Subscribing must not call the handler by itself, as the count is expected to stay 0. The
    // counter is declared before the subscription so that it outlives it.
    Subscription watching = m.snoozed.subscribe([&](const auto&) { ++changes; });

    m.snooze(itemOf("item-4", Severity::critical), 2);
    EXPECT_TRUE(m.snoozed->empty());
    EXPECT_EQ(changes, 0);
    // The snoozed set follows what was stored. A failed write hides nothing, so the critical item
    // still counts along with the notice and the warning.
    EXPECT_EQ(m.myActionsAlertCount(), 3);
    // The attempt is counted and the widget reloaded even though nothing was saved.
    EXPECT_EQ(counters, (std::vector<std::string>{"snoozes"}));
    EXPECT_EQ(widgetReloads, 1);
}

TEST_F(AppModelLinksTests, ClearingSnoozesCountsWhatWasShownAndEmptiesTheFile) {
    AppModel& m = model_();
    m.snooze(itemOf("a", Severity::notice), 1);
    m.snooze(itemOf("b", Severity::notice), 1);
    // Each snooze reloads the widget too, so the number is taken after both of them and the
    // clearing alone accounts for the one more.
    const int reloadsBefore = widgetReloads;

    m.clearSnoozes();
    ASSERT_EQ(events, (std::vector<std::string>{"snoozes_cleared"}));
    // The event carries the number of snoozes there were before the set was emptied.
    EXPECT_EQ(eventProps[0]["count"].intValue(), 2);
    EXPECT_TRUE(m.snoozed->empty());
    EXPECT_TRUE(m.store.activeSnoozeIDs(now()).empty());
    EXPECT_EQ(widgetReloads, reloadsBefore + 1);
}

TEST_F(AppModelLinksTests, LinksOpenOnlyWhatTheyName) {
    struct Case {
        const char* name;
        const char* link;
        int onboardings;
        std::vector<WatcherKind> shownAll;
        std::vector<std::string> opened;
        std::vector<std::string> counters;
    };
    // A link of the application's own scheme counts as a widget open even when it opens nothing.
    // An https address counts as an item open, and a refused address of another scheme counts
    // nothing.
    const std::vector<std::string> widget{"widget_opens"};
    const std::vector<std::string> none;
    // The address inside a link is percent-encoded and is decoded after the link's own query is
    // split. In the item link, %26 becomes the & before b=2 in the opened address; decoded
    // earlier, b would be a parameter of the link itself. The decoded address must be https with a
    // host, whichever host the link names.
    const Case cases[] = {
        {"first-run window", "ovellin://access", 1, {}, none, widget},
        {"one watcher", "ovellin://watcher?kind=ciHealth", 0, {WatcherKind::ciHealth}, none, widget},
        {"kind in another case", "ovellin://watcher?kind=CiHealth", 0, {}, none, widget},
        {"watcher without kind", "ovellin://watcher", 0, {}, none, widget},
        {"unknown kind falls back to the address", "ovellin://watcher?kind=nope&url=https%3A%2F%2Fgithub.com%2Facme",
         0, {}, {"https://github.com/acme"}, widget},
        {"item link", "ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme%2Fapi%2Fpull%2F7%3Fa%3D1%26b%3D2", 0, {},
         {"https://github.com/acme/api/pull/7?a=1&b=2"}, widget},
        {"item link to http", "ovellin://open?url=http%3A%2F%2Fgithub.com%2Facme", 0, {}, none, widget},
        {"item link to a file", "ovellin://open?url=file%3A%2F%2F%2Fusr%2Fshare%2Fapplications%2Fx.desktop", 0, {},
         none, widget},
        {"item link to https without host", "ovellin://open?url=https%3A%2F%2F%2Fpulls", 0, {}, none, widget},
        {"item link with an empty address", "ovellin://open?url=", 0, {}, none, widget},
        {"own scheme, other host", "ovellin://elsewhere?url=https%3A%2F%2Fgithub.com%2Facme", 0, {},
         {"https://github.com/acme"}, widget},
        {"https item address", "https://github.com/acme/api/pull/7", 0, {}, {"https://github.com/acme/api/pull/7"},
         {"item_opens"}},
        {"http item address", "http://github.com/acme", 0, {}, none, none},
        {"file address", "file:///usr/share/applications/evil.desktop", 0, {}, none, none},
        {"other scheme", "javascript:alert(1)", 0, {}, none, none},
        {"another handler", "ssh://host/x", 0, {}, none, none},
    };
    AppModel& m = model_();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model handles every link in turn, so the records are emptied to hold just what this
        // link did.
        onboardings = 0;
        shownAll.clear();
        opened.clear();
        counters.clear();
        std::optional<URL> url = URL::parse(c.link);
        // Even the refused links parse, which shows that the refusal comes from handle().
        ASSERT_TRUE(url);
        m.handle(*url);
        EXPECT_EQ(onboardings, c.onboardings);
        EXPECT_EQ(shownAll, c.shownAll);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(counters, c.counters);
    }
}

TEST_F(AppModelLinksTests, OpenAtLoginShowsWhatTheSystemReports) {
    struct Case {
        const char* name;
        LoginItemStatus before;
        bool wanted;
        LoginItemStatus onRegister;
        std::optional<std::string> refusal;
        LoginItemStatus after;
        std::optional<std::string> authError;
    };
    // onRegister is the status the system reports once a registration succeeds, so it has no
    // effect in the "off" and "refused" rows. A refusal leaves the status as it was and shows its
    // text after "Open at login: ".
    const Case cases[] = {
        {"on", LoginItemStatus::notRegistered, true, LoginItemStatus::enabled, {}, LoginItemStatus::enabled, {}},
        {"on, waiting for approval", LoginItemStatus::notRegistered, true, LoginItemStatus::requiresApproval, {},
         LoginItemStatus::requiresApproval, {}},
        {"off", LoginItemStatus::enabled, false, LoginItemStatus::enabled, {}, LoginItemStatus::notRegistered, {}},
        {"refused", LoginItemStatus::notRegistered, true, LoginItemStatus::enabled, "disk full",
         LoginItemStatus::notRegistered, "Open at login: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The login item is arranged before the model is made, because the model reads the status
        // at that moment.
        loginItem->current = c.before;
        loginItem->onRegister = c.onRegister;
        loginItem->refusal = c.refusal;
        // The records outlive the model of a row. Without this, index 0 below would be the event
        // of an earlier row.
        events.clear();
        eventProps.clear();
        AppModel& m = model_();
        EXPECT_EQ(*m.loginItemStatus, c.before) << "read when the model is made";

        m.setOpenAtLogin(c.wanted);
        EXPECT_EQ(*m.loginItemStatus, c.after);
        // The star reads the published value, which is itself optional, so a row without an error
        // compares two empty optionals.
        EXPECT_EQ(*m.authError, c.authError);
        // The change is reported with the value asked for, also when the system refused it.
        ASSERT_EQ(events, (std::vector<std::string>{"setting_changed"}));
        EXPECT_EQ(eventProps[0]["setting"].stringValue(), "open_at_login");
        EXPECT_EQ(eventProps[0]["value"].boolValue(), c.wanted);
    }
}

TEST_F(AppModelLinksTests, ActivationRereadsTheLoginItemAndTellsOnlyOfAChange) {
    AppModel& m = model_();
    int changes = 0;
    Subscription watching = m.loginItemStatus.subscribe([&](LoginItemStatus) { ++changes; });

    m.applicationDidBecomeActive();
    runtime.runUntilIdle();
    // The status was read again but came back the same, and an equal value must not reach the
    // subscribers.
    EXPECT_EQ(changes, 0);

    loginItem->current = LoginItemStatus::enabled;  // switched on in the desktop's own settings
    // Taken after the first activation, so the difference below belongs to the second one alone.
    const int readsBefore = loginItem->reads;
    m.applicationDidBecomeActive();
    runtime.runUntilIdle();
    EXPECT_EQ(loginItem->reads, readsBefore + 1);
    EXPECT_EQ(*m.loginItemStatus, LoginItemStatus::enabled);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace ovellin::testing
