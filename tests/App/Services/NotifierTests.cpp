// What the notifier posts for alerts and approvals, and what a click does,
// against a recording notification center.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Ovellin/Services/Notifier.h"

namespace ovellin {
namespace notifier_tests {

// Runs a Notifier with its notification center, link opener, counter and clock all replaced, so
// that both directions can be observed. Requests it posts land in the center's list in posting
// order. A click is played by passing a request to the handler that the Notifier installed on the
// center, and whatever that click opens or counts lands in the fixture's two lists. All of this
// happens in direct calls, so a test can inspect the lists right after each step.
class RecordingCenter final : public NotificationCenter {
public:
    std::vector<NotificationRequest> added;
    // Empty until a Notifier is constructed on this center and empty again once it is destroyed,
    // so a test may call it only while that Notifier lives.
    ActivationHandler handler;
    void add(const NotificationRequest& request) override { added.push_back(request); }
    void setActivationHandler(ActivationHandler h) override { handler = std::move(h); }
};

WatchItem item(std::string id, std::string title, Severity severity = Severity::warning,
               std::optional<std::string> url = std::nullopt) {
    WatchItem i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.severity = severity;
    if (url) i.url = URL::parse(*url);
    return i;
}

Chip chip(std::string text) { return Chip{std::move(text), Severity::info, std::nullopt}; }

class NotifierTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    // A quarter second is exact in binary, so the summary identifier built from it ends in a plain
    // ".25". Tests may reassign this, because the clock lambda reads the member at each call.
    Date now = dateFromSeconds(1'700'000'000.25);
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, Date>> counted;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // center, the clock value and both lists exist before the Notifier and outlive it. Its lambdas
    // reach them through the captured fixture pointer.
    Notifier notifier{{center, [this](const URL& url) { opened.push_back(url.string()); },
                       [this](std::string_view name, Date at) { counted.emplace_back(std::string(name), at); },
                       [this] { return now; }}};
};

// Four is the largest count that still posts separately; one more alert switches to the summary.
// Identifiers join the watcher and the item id, which keeps item "1" of two watchers apart as
// "myActions:1" and "security:1", while the watcher alone groups the thread.
TEST_F(NotifierTest, UpToFourAlertsPostOneNotificationEach) {
    const std::string myActions = WatcherKinds::title(WatcherKind::myActions);
    const std::vector<Notifier::Alert> alerts = {
        {WatcherKind::myActions, item("1", "Fix login", Severity::critical, "https://github.com/a/b/pull/1")},
        {WatcherKind::security, item("1", "Bump openssl")},  // same item id, another watcher
        {WatcherKind::myActions, item("2", "Docs", Severity::info)},
        {WatcherKind::ciHealth, item("3", "Flaky")},
    };
    notifier.notify(alerts);
    ASSERT_EQ(center->added.size(), 4u);
    // Refers into the vector, so it must not be used after another add, which may reallocate the
    // storage.
    const auto& first = center->added[0];
    EXPECT_EQ(first.identifier, "myActions:1");
    EXPECT_EQ(first.title, myActions + ": Fix login");
    EXPECT_EQ(first.threadIdentifier, "myActions");
    EXPECT_EQ(first.url, "https://github.com/a/b/pull/1");
    EXPECT_EQ(first.sound, NotificationSound::critical);
    EXPECT_EQ(center->added[1].identifier, "security:1");
    EXPECT_EQ(center->added[1].threadIdentifier, "security");
    EXPECT_EQ(center->added[1].url, std::nullopt);
    EXPECT_EQ(center->added[1].sound, NotificationSound::standard);
    EXPECT_EQ(center->added[2].identifier, "myActions:2");
    EXPECT_EQ(center->added[3].identifier, "ciHealth:3");
}

TEST_F(NotifierTest, BodyIsTheSubtitleThenTheChips) {
    struct Case {
        const char* name;
        std::optional<std::string> subtitle;
        std::vector<Chip> chips;
        std::string body;
    };
    // Chips are joined by a middle dot and a newline separates them from the subtitle only when
    // both exist. An empty subtitle counts as absent: with the chip "new" the body is "new",
    // without a leading newline.
    const std::vector<Case> cases = {
        {"chips only", std::nullopt, {chip("CI red"), chip("3d old")}, "CI red \u00b7 3d old"},
        {"subtitle and chips", "acme/api", {chip("CI red"), chip("3d old")}, "acme/api\nCI red \u00b7 3d old"},
        {"subtitle only", "acme/api", {}, "acme/api"},
        {"empty subtitle and no chips", "", {}, ""},
        {"empty subtitle and a chip", "", {chip("new")}, "new"},
        {"nothing", std::nullopt, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The center keeps earlier cases' requests, and the checks below read index 0.
        center->added.clear();
        auto i = item("1", "T");
        i.subtitle = c.subtitle;
        i.chips = c.chips;
        notifier.notify({{WatcherKind::myWaiting, i}});
        ASSERT_EQ(center->added.size(), 1u);
        EXPECT_EQ(center->added[0].body, c.body);
    }
}

TEST_F(NotifierTest, FiveOrMoreAlertsPostOneSummary) {
    std::vector<Notifier::Alert> alerts;
    for (int i = 1; i <= 5; ++i) {
        // Each alert is critical and has an address, so the checks below show that the summary
        // takes neither the critical sound nor any item's link.
        alerts.push_back({WatcherKind::globalAttention,
                          item(std::to_string(i), "Item " + std::to_string(i), Severity::critical,
                               "https://github.com/" + std::to_string(i))});
    }
    notifier.notify(alerts);
    ASSERT_EQ(center->added.size(), 1u);
    const auto& summary = center->added[0];
    EXPECT_EQ(summary.title, "Ovellin: 5 new alerts");
    // The title counts all five alerts, but the body lists just the first three titles, in the
    // order given.
    EXPECT_EQ(summary.body, "Item 1\nItem 2\nItem 3");
    EXPECT_EQ(summary.sound, NotificationSound::standard);
    EXPECT_EQ(summary.threadIdentifier, std::nullopt);
    EXPECT_EQ(summary.url, std::nullopt);
    EXPECT_EQ(summary.identifier, "batch-1700000000.25");

    // A later clock gives the next summary its own identifier, so the same alerts do not reuse the
    // first one. A whole second still prints a fraction, ".0".
    now = dateFromSeconds(1'700'000'060);
    notifier.notify(alerts);
    ASSERT_EQ(center->added.size(), 2u);
    EXPECT_EQ(center->added[1].identifier, "batch-1700000060.0");

    // An empty list posts nothing, not even a summary of zero alerts.
    notifier.notify({});
    EXPECT_EQ(center->added.size(), 2u);
}

TEST_F(NotifierTest, SummaryIdentifierIsTheShortestDecimalWithAFraction) {
    EXPECT_EQ(Notifier::summaryIdentifier(dateFromSeconds(0)), "batch-0.0");
    EXPECT_EQ(Notifier::summaryIdentifier(dateFromSeconds(1'700'000'000.5)), "batch-1700000000.5");
    // Doubles of this size lie about 0.00000024 apart, so six decimals are enough to name this
    // one; fixed or full-precision output would add digits here or to the ".5" above.
    EXPECT_EQ(Notifier::summaryIdentifier(dateFromSeconds(1'700'000'000.123456)), "batch-1700000000.123456");
}

// The Notifier does not filter repeats: both calls reach the center, and the shared identifier
// "access-acme" is what ties them together.
TEST_F(NotifierTest, AccessApprovedReusesItsIdentifierPerOrganization) {
    notifier.notifyAccessApproved("acme");
    notifier.notifyAccessApproved("acme");
    ASSERT_EQ(center->added.size(), 2u);
    for (const auto& r : center->added) {
        EXPECT_EQ(r.identifier, "access-acme");
        EXPECT_EQ(r.title, "Ovellin can read acme now");
        EXPECT_EQ(r.body, "Access was approved. The first refresh is running.");
        EXPECT_EQ(r.sound, NotificationSound::standard);
        EXPECT_EQ(r.url, std::nullopt);
        EXPECT_EQ(r.threadIdentifier, std::nullopt);
    }
}

TEST_F(NotifierTest, AClickOpensAndCountsOnlyAnHTTPSAddress) {
    ASSERT_TRUE(center->handler);
    struct Case {
        std::optional<std::string> url;
        bool opens;
    };
    // The scheme alone separates the first two rows. The address is checked on the click, so a
    // malformed, empty or missing one must leave both lists untouched.
    const std::vector<Case> cases = {
        {"https://github.com/a/b/pull/1", true},
        {"http://github.com/a/b/pull/1", false},
        {"ovellin://open?url=x", false},
        {"not a url", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)"));
        opened.clear();
        counted.clear();
        NotificationRequest clicked;
        clicked.identifier = "myActions:1";
        clicked.url = c.url;
        center->handler(clicked);
        if (c.opens) {
            EXPECT_EQ(opened, std::vector<std::string>{*c.url});
            ASSERT_EQ(counted.size(), 1u);
            EXPECT_EQ(counted[0].first, "notification_opens");
            // The count carries the time from the injected clock, not the system's.
            EXPECT_EQ(counted[0].second, now);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(counted.empty());
        }
    }
}

// Posting does not filter addresses. The http link travels with the request unchanged, and the
// click handler is what refuses to open it.
TEST_F(NotifierTest, AlertsWithAnHTTPAddressStillCarryIt) {
    notifier.notify({{WatcherKind::delivery, item("9", "Deploy", Severity::warning, "http://ci.example.com/9")}});
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0].url, "http://ci.example.com/9");
    center->handler(center->added[0]);
    EXPECT_TRUE(opened.empty());
}

// An offered update opens nothing by itself: its page opens on the click
// (or its button), which is no alert opening.
TEST_F(NotifierTest, AnUpdateOfferOpensItsPageOnlyWhenClicked) {
    notifier.notifyUpdateAvailable("1.4.0", "https://ovellin.app/download/1.4.0");
    notifier.notifyUpdateAvailable("1.5.0", "https://ovellin.app/download/1.5.0");
    ASSERT_EQ(center->added.size(), 2u);
    const NotificationRequest& offer = center->added[1];
    EXPECT_EQ(center->added[0].identifier, offer.identifier) << "a later offer replaces the earlier";
    EXPECT_EQ(offer.identifier, "update-available");
    EXPECT_EQ(offer.title, "Ovellin 1.5.0 is available");
    EXPECT_EQ(offer.body, "Open its download page to get it.");
    EXPECT_EQ(offer.url, "https://ovellin.app/download/1.5.0");
    EXPECT_EQ(offer.actionTitle, "Download\u2026");
    EXPECT_EQ(offer.threadIdentifier, std::nullopt);
    EXPECT_TRUE(opened.empty());

    center->handler(offer);
    EXPECT_EQ(opened, std::vector<std::string>{"https://ovellin.app/download/1.5.0"});
    // Unlike the alert click above, this one opens a page without adding to "notification_opens".
    EXPECT_TRUE(counted.empty());
}

// The center is shared and can outlive the Notifier, so destruction has to take the handler back;
// otherwise a later click would call into a destroyed object.
TEST(NotifierLifetime, LeavesTheCenterWithoutAHandler) {
    auto center = std::make_shared<RecordingCenter>();
    { Notifier notifier({center, nullptr, nullptr, systemClock()}); EXPECT_TRUE(center->handler); }
    EXPECT_FALSE(center->handler);
}

}  // namespace notifier_tests
}  // namespace ovellin
