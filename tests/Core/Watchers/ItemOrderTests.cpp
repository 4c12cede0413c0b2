// The two item orders of the cards and the three input orders of the
// security card: severity dominates, then age or recency, stable for ties.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/Watchers/ItemOrder.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace item_order_tests {

using namespace ovellin::testing;

// One input list and the ids expected from each of the two sorts. Both expectations start from the
// same input order, so tied items must come out in the order written in items.
struct OrderCase {
    const char* name;
    std::vector<WatchItem> items;
    std::vector<std::string> byAge;
    std::vector<std::string> byRecency;
};

TEST(ItemOrder, SortsBySeverityThenDate) {
    // In the undated case hoursAgo(-1) lies one hour in the future. By age the distances to now
    // are 3h, 1h, 0 for the undated item and -1h, which puts it between 11:00 and 13:00; by
    // recency the missing date sorts last instead.
    const OrderCase cases[] = {
        {"Empty", {}, {}, {}},
        {"One", {item("a", Severity::info)}, {"a"}, {"a"}},
        {"SeverityBeatsAnyDate",
         {item("old-notice", Severity::notice, daysAgo(365)), item("new-warning", Severity::warning, secondsAgo(60))},
         {"new-warning", "old-notice"},
         {"new-warning", "old-notice"}},
        {"AgeOrRecencyWithinOneSeverity",
         {item("1d", Severity::warning, daysAgo(1)), item("3d", Severity::warning, daysAgo(3))},
         {"3d", "1d"},
         {"1d", "3d"}},
        {"UndatedCountsAsNowForAgeAndLastForRecency",
         {item("13:00", Severity::notice, hoursAgo(-1)), item("09:00", Severity::notice, hoursAgo(3)),
          item("undated", Severity::notice), item("11:00", Severity::notice, hoursAgo(1))},
         {"09:00", "11:00", "undated", "13:00"},
         {"13:00", "11:00", "09:00", "undated"}},
        {"UndatedCriticalBeforeWarning",
         {item("warning", Severity::warning, hoursAgo(1)), item("undated", Severity::critical),
          item("dated", Severity::critical, daysAgo(2))},
         {"dated", "undated", "warning"},
         {"dated", "undated", "warning"}},
        {"EqualKeysKeepTheirOrder",
         {item("z", Severity::notice), item("a", Severity::notice), item("m", Severity::notice, hoursAgo(2)),
          item("b", Severity::notice, hoursAgo(2))},
         {"m", "b", "z", "a"},
         {"m", "b", "z", "a"}},
    };
    for (const OrderCase& c : cases) {
        std::vector<WatchItem> byAge = c.items;
        // The age order needs the current time because an undated item is placed as if dated now.
        // The recency order below takes no clock, since there a missing date goes to the end.
        ItemOrder::sortByAge(byAge, kNow);
        EXPECT_EQ(ids(byAge), c.byAge) << c.name;
        // Copied from the case again, not from byAge, so that ties are judged against the original
        // order.
        std::vector<WatchItem> byRecency = c.items;
        ItemOrder::sortByRecency(byRecency);
        EXPECT_EQ(ids(byRecency), c.byRecency) << c.name;

        // Sorting a sorted list changes nothing.
        std::vector<WatchItem> again = byAge;
        ItemOrder::sortByAge(again, kNow);
        EXPECT_EQ(ids(again), c.byAge) << c.name;
    }
}

// A sort comparator must be false for an item against itself and for equal items in both
// directions; otherwise the standard sorts have undefined behaviour and ties could not stay in
// place.
TEST(ItemOrder, CardOrderIsAStrictComparison) {
    const WatchItem a = item("a", Severity::warning, hoursAgo(1));
    const WatchItem undated = item("b", Severity::warning);
    // Same severity, so the date decides: one hour ago is older than now, which stands in for the
    // missing date.
    EXPECT_TRUE(ItemOrder::cardOrder(a, undated, kNow));
    EXPECT_FALSE(ItemOrder::cardOrder(undated, a, kNow));
    EXPECT_FALSE(ItemOrder::cardOrder(a, a, kNow));
    // An undated item and one dated exactly now are equal.
    EXPECT_FALSE(ItemOrder::cardOrder(undated, item("c", Severity::warning, kNow), kNow));
    // False in this direction as well as the one above is what makes the two items equivalent.
    EXPECT_FALSE(ItemOrder::cardOrder(item("c", Severity::warning, kNow), undated, kNow));
}

// The severity is passed as raw text because ranking that text is what the tests exercise. The
// number serves as the alert's identity when an order is checked.
SecurityAlert alert(SecurityAlert::Source source, std::string severity, Date createdAt, std::int64_t number) {
    SecurityAlert a;
    a.source = source;
    a.repo = "api";
    a.number = number;
    a.severity = std::move(severity);
    a.createdAt = createdAt;
    return a;
}

TEST(ItemOrder, AlertRanks) {
    using Source = SecurityAlert::Source;
    // A leaked secret is critical even when its text says "low", so the source wins over the text.
    // Letter case is ignored, and the text "warning" ranks as notice while "high" and "error" rank
    // as warning. Empty text falls to info.
    const struct {
        Source source;
        const char* severity;
        Severity rank;
    } cases[] = {
        {Source::secretScanning, "low", Severity::critical},  {Source::dependabot, "CRITICAL", Severity::critical},
        {Source::dependabot, "HIGH", Severity::warning},      {Source::codeScanning, "error", Severity::warning},
        {Source::dependabot, "moderate", Severity::notice},   {Source::codeScanning, "Medium", Severity::notice},
        {Source::codeScanning, "warning", Severity::notice},  {Source::codeScanning, "note", Severity::info},
        {Source::dependabot, "", Severity::info},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemOrder::alertRank(alert(c.source, c.severity, kNow, 1)), c.rank) << c.severity;
    }
}

TEST(ItemOrder, AlertsByRankThenNewestKeepingSourceOrderForTies) {
    using Source = SecurityAlert::Source;
    std::vector<SecurityAlert> alerts{
        alert(Source::dependabot, "high", daysAgo(2), 1),   alert(Source::dependabot, "low", daysAgo(1), 2),
        alert(Source::dependabot, "high", daysAgo(1), 3),   alert(Source::codeScanning, "error", daysAgo(1), 4),
        alert(Source::codeScanning, "note", daysAgo(9), 5), alert(Source::secretScanning, "", daysAgo(30), 6),
    };
    // Alert 6 leads as a secret despite being the oldest. Alerts 3 and 4 tie on rank and date and
    // keep their input order, ahead of the older 1; then 2 (one day) precedes 5 (nine days).
    ItemOrder::sortAlerts(alerts);
    std::vector<std::int64_t> numbers;
    for (const SecurityAlert& a : alerts) numbers.push_back(a.number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{6, 3, 4, 1, 2, 5}));
}

TEST(ItemOrder, FirstSeenAndMergeGroupsBreakTiesByName) {
    // Newest first, and amy and zoe share a date. The input has zoe before amy, so keeping the
    // input order would fail here: the name has to break the tie.
    std::vector<std::pair<std::string, Date>> people{
        {"zoe", daysAgo(2)}, {"bob", daysAgo(1)}, {"amy", daysAgo(2)}, {"carl", daysAgo(5)}};
    ItemOrder::sortFirstSeen(people);
    std::vector<std::string> logins;
    for (const auto& p : people) logins.push_back(p.first);
    EXPECT_EQ(logins, (std::vector<std::string>{"bob", "amy", "zoe", "carl"}));

    // Larger groups come first: app with 3, api with 2, then cli and web with 1 each, ordered by
    // name although web is first in the input.
    std::vector<std::pair<std::string, std::vector<int>>> groups{
        {"web", {1}}, {"api", {1, 2}}, {"cli", {1}}, {"app", {1, 2, 3}}};
    ItemOrder::sortMergeGroups(groups);
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g.first);
    EXPECT_EQ(names, (std::vector<std::string>{"app", "api", "cli", "web"}));
}

}  // namespace item_order_tests
}  // namespace ovellin
