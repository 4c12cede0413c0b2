/*
 * Checks how GitHub's rate-limit headers become the figures that decide whether more requests may
 * go out. The parsers for counts, reset times and server dates come first, then the shift of a
 * reset time from GitHub's clock to the local one. The tracker tests feed whole responses in
 * through recordREST and recordGraphQL, read the result with status() and ask allows() for each
 * tier. The JSON form of RateStatus comes last. Responses are built in memory and the gate is told
 * the time, so nothing here needs a server.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/Coding/Coding.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"

namespace ovellin {
namespace {

using testing::httpResponse;

TEST(GitHubRateHeaders, CountsAreDecimalIntegersWithAnOptionalSign) {
    // The whole text must be the number: a space on either side refuses it. One more than the
    // largest 64-bit value gives no count at all instead of being cut to the limit.
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"4999", 4999},
        {"+5", 5},
        {"-3", -3},
        {"0", 0},
        {"00", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"5.0", std::nullopt},
        {"++5", std::nullopt},
        {"five", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RateTracker::parseCount(c.text), c.expected) << '"' << c.text << '"';
}

TEST(GitHubRateHeaders, ResetTimesAreDecimalSecondsSince1970) {
    // A fraction is allowed here, unlike in a count. Exponents, hexadecimal, "nan" and "inf" are
    // refused, although the C library's strtod would take them.
    const struct {
        const char* text;
        std::optional<Date> expected;
    } cases[] = {
        {"1700000000", dateFromSeconds(1700000000)},
        {"1700000000.25", dateFromSeconds(1700000000.25)},
        {"+1700000000", dateFromSeconds(1700000000)},
        {"", std::nullopt},
        {" 1700000000", std::nullopt},
        {"1700000000 ", std::nullopt},
        {"1.7e9", std::nullopt},
        {"0x6553F100", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RateTracker::parseResetTime(c.text), c.expected) << '"' << c.text << '"';
}

TEST(GitHubRateHeaders, ServerDatesReadOnlyInTheirPreferredForm) {
    // The fields have fixed widths, so "4 Nov" without its leading zero fails, and nothing may
    // follow "GMT". The day is checked against its month and year: 29 February reads in 2024 but
    // not in 2023.
    const struct {
        const char* text;
        std::optional<Date> expected;
    } cases[] = {
        {"Tue, 14 Nov 2023 22:13:20 GMT", dateFromSeconds(1700000000)},
        {"Thu, 29 Feb 2024 00:00:00 GMT", dateFromSeconds(1709164800)},
        {"Mon, 03 Mar 2025 23:59:59 GMT", dateFromSeconds(1741046399)},
        {"Fri, 29 Feb 2023 00:00:00 GMT", std::nullopt},  // no such day
        {"Tue, 14 Nov 2023 24:00:00 GMT", std::nullopt},
        {"Tue, 14 Nov 2023 22:60:00 GMT", std::nullopt},
        {"Tue, 14 Foo 2023 22:13:20 GMT", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:20 UTC", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:20 GMT ", std::nullopt},
        {"Tue, 4 Nov 2023 22:13:20 GMT", std::nullopt},
        {"Tue, 1x Nov 2023 22:13:20 GMT", std::nullopt},
        {"Tuesday, 14-Nov-23 22:13:20 GMT", std::nullopt},  // the obsolete forms
        {"Tue Nov 14 22:13:20 2023", std::nullopt},
        {"1700000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHTTPDate(c.text), c.expected) << '"' << c.text << '"';
}

// GitHub's reset is a time of its own clock. This computer's clock, ahead
// of GitHub's or behind it, names it where it falls here, as the answer's
// "Date" says; a header that cannot be GitHub's clock moves nothing.
TEST(GitHubRateHeaders, AResetTimeIsNamedOnThisComputersClock) {
    const Date received = dateFromSeconds(1700000000);  // "Tue, 14 Nov 2023 22:13:20 GMT"
    const Date reset = dateFromSeconds(1700000600);
    // The shift is the time of arrival minus the Date header. A Date of 22:13:16 on an answer
    // received at 22:13:20 gives +4, so the reset at 1700000600 is named 1700000604; a Date 3 s
    // ahead gives 1700000597. Without both times, or with a Date two hours off, the reset stays as
    // sent.
    const struct {
        const char* name;
        std::optional<std::string> date;
        std::optional<Date> receivedAt;
        Date expected;
    } cases[] = {
        {"GitHub's clock 4 s behind", "Tue, 14 Nov 2023 22:13:16 GMT", received, addingSeconds(reset, 4)},
        {"GitHub's clock 3 s ahead", "Tue, 14 Nov 2023 22:13:23 GMT", received, addingSeconds(reset, -3)},
        {"the same clock", "Tue, 14 Nov 2023 22:13:20 GMT", received, reset},
        {"no Date header", std::nullopt, received, reset},
        {"a Date that does not read", "yesterday", received, reset},
        {"no time of arrival", "Tue, 14 Nov 2023 22:13:16 GMT", std::nullopt, reset},
        {"a Date two hours off", "Tue, 14 Nov 2023 20:13:20 GMT", received, reset},
    };
    for (const auto& c : cases) {
        HTTPHeaders headers{{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1700000600"}};
        if (c.date) headers.add("Date", *c.date);
        const HTTPResponse answer = httpResponse(403, {}, headers);
        EXPECT_EQ(RateTracker::resetTime(answer, c.receivedAt), c.expected) << c.name;
        RateTracker tracker;
        tracker.recordREST(answer, 0, c.receivedAt);
        // The same answer goes into both budgets, which must apply the same shift as resetTime
        // does.
        tracker.recordGraphQL(answer, c.receivedAt);
        EXPECT_EQ(tracker.status().restResetAt, c.expected) << c.name;
        EXPECT_EQ(tracker.status().graphQLResetAt, c.expected) << c.name;
    }
    // A Date alone makes no reset time; without the reset header there is nothing to shift.
    EXPECT_EQ(RateTracker::resetTime(httpResponse(403, {}, {{"Date", "Tue, 14 Nov 2023 22:13:16 GMT"}}), received),
              std::nullopt);
}

TEST(GitHubRateTracker, RecordsEachBudgetFromItsOwnResponses) {
    RateTracker tracker;
    // Header names are given here in mixed and in lower case; the lookup must find both.
    tracker.recordREST(httpResponse(200, {}, {{"X-RateLimit-Remaining", "4990"}, {"x-ratelimit-limit", "5000"},
                                              {"x-ratelimit-reset", "1700000000.5"}}),
                       1);
    tracker.recordGraphQL(httpResponse(200, {}, {{"x-ratelimit-remaining", "+4000"}, {"x-ratelimit-limit", "5000"},
                                                 {"x-ratelimit-reset", "1700000100"}}));
    // The cost of a GraphQL query is reported in a call of its own: recordGraphQL takes in the
    // headers and leaves graphQLSpent alone, so the 3 expected below comes from this line.
    tracker.recordGraphQLCost(3);

    RateStatus expected;
    expected.restRemaining = 4990;
    expected.restLimit = 5000;
    expected.restResetAt = dateFromSeconds(1700000000.5);  // the fraction is kept
    expected.graphQLRemaining = 4000;
    expected.graphQLLimit = 5000;
    expected.graphQLResetAt = dateFromSeconds(1700000100);
    expected.restSpent = 1;
    expected.graphQLSpent = 3;
    EXPECT_EQ(tracker.status(), expected);

    // Another resource's figures only count as spent; unreadable headers
    // leave the figures as they were; a cached answer costs nothing.
    tracker.recordREST(httpResponse(200, {}, {{"x-ratelimit-resource", "search"}, {"x-ratelimit-remaining", "29"}}), 1);
    tracker.recordREST(httpResponse(200, {}, {{"x-ratelimit-remaining", "lots"}, {"x-ratelimit-limit", ""}}), 1);
    tracker.recordREST(httpResponse(304, {}, {{"x-ratelimit-resource", "core"}, {"x-ratelimit-remaining", "4989"}}), 0);
    // The costs add up to 1 + 1 + 1 + 0. The search figure of 29 must not replace the core one,
    // while the 304 updates the remaining count to 4989 even though it costs nothing.
    expected.restSpent = 3;
    expected.restRemaining = 4989;
    EXPECT_EQ(tracker.status(), expected);
}

TEST(GitHubRateTracker, SpentCountsStopAtTheLargestInteger) {
    RateTracker tracker;
    tracker.recordGraphQLCost(std::numeric_limits<std::int64_t>::max());
    // Adding 5 to the largest value would overflow, which is undefined for signed integers, so the
    // tracker has to stop at the limit before it adds.
    tracker.recordGraphQLCost(5);
    EXPECT_EQ(tracker.status().graphQLSpent, std::numeric_limits<std::int64_t>::max());
}

TEST(GitHubRateTracker, GateKeepsEachTiersReserve) {
    const Date now = dateFromSeconds(1700000000);
    // A figure left empty sends no header, so the tracker does not know it; an unknown budget
    // holds no tier back.
    struct Budget {
        std::optional<std::int64_t> remaining;
        std::optional<double> resetOffset;  // seconds from now
    };
    // A tier passes only while more than its reserve remains. For REST that is 50 for me, 400 for
    // org and 1000 for slow: at 401 org passes and slow does not. Once the reset time has passed,
    // the old figure no longer counts, so 10 left in a window that ended a second ago blocks
    // nothing; at the very moment of the reset it still does. One short budget is enough to
    // refuse, however full the other is.
    const struct {
        const char* name;
        Budget graphQL;
        Budget rest;
        bool me, org, slow;
    } cases[] = {
        {"nothing known", {}, {}, true, true, true},
        {"rest 400", {}, {400, {}}, true, false, false},
        {"rest 401", {}, {401, {}}, true, true, false},
        {"rest 50", {}, {50, {}}, false, false, false},
        {"rest 51", {}, {51, {}}, true, false, false},
        {"rest 1000", {}, {1000, {}}, true, true, false},
        {"rest 1001", {}, {1001, {}}, true, true, true},
        {"graphQL 10, window reset a second ago", {10, -1}, {}, true, true, true},
        {"graphQL 10, window resets now", {10, 0}, {}, false, false, false},
        {"graphQL 10, window resets later", {10, 60}, {}, false, false, false},
        {"both must pass", {5000, {}}, {10, {}}, false, false, false},
    };
    for (const auto& c : cases) {
        // A new tracker for each case, since a missing header leaves the earlier figure in place
        // and would carry it into the next case.
        RateTracker tracker;
        auto headers = [&](const Budget& b) {
            HTTPHeaders h;
            if (b.remaining) h.add("x-ratelimit-remaining", std::to_string(*b.remaining));
            if (b.resetOffset) h.add("x-ratelimit-reset", std::to_string(static_cast<long long>(1700000000 + *b.resetOffset)));
            return h;
        };
        tracker.recordGraphQL(httpResponse(200, {}, headers(c.graphQL)));
        tracker.recordREST(httpResponse(200, {}, headers(c.rest)), 1);
        EXPECT_EQ(tracker.allows(Tier::me, now), c.me) << c.name;
        EXPECT_EQ(tracker.allows(Tier::org, now), c.org) << c.name;
        EXPECT_EQ(tracker.allows(Tier::slow, now), c.slow) << c.name;
    }
}

TEST(GitHubRateStatus, CodesAbsentFiguresByLeavingThemOut) {
    RateStatus status;
    status.restRemaining = 12;
    status.restResetAt = dateFromSeconds(1700000000);
    status.restSpent = 4;
    const JSON json = status.encode();
    // The two spent counts are written even at 0, while unknown figures have no member. Dates are
    // written as UTC text.
    EXPECT_EQ(json.serialized(), R"({"graphQLSpent":0,"restRemaining":12,"restResetAt":"2023-11-14T22:13:20Z","restSpent":4})");
    EXPECT_EQ(RateStatus::decode(json), status);
    // A null member reads the same as a missing one.
    EXPECT_EQ(RateStatus::decode(JSON::parse(R"({"graphQLSpent":0,"restSpent":4,"restLimit":null})")).restLimit,
              std::nullopt);

    // Both spent counts are required and must be numbers: a missing one, the string "4" or a
    // document that is not an object fails to decode instead of reading as zero.
    EXPECT_THROW(RateStatus::decode(JSON::parse(R"({"restSpent":4})")), DecodingError);
    EXPECT_THROW(RateStatus::decode(JSON::parse(R"({"graphQLSpent":0,"restSpent":"4"})")), DecodingError);
    EXPECT_THROW(RateStatus::decode(JSON::parse(R"([])")), DecodingError);
}

}  // namespace
}  // namespace ovellin
