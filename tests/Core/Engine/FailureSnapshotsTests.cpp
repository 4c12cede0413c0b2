// Failure snapshots: the previous card of the same organization marked with
// the error, or a fresh "Unavailable" card; and member tracking, which
// remembers when each login first showed up.
#include <gtest/gtest.h>

#include <functional>

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/Engine/MemberTracking.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "tests/Core/Engine/EngineTestSupport.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace failure_snapshots_tests {

using testing::date;
using K = WatcherKind;

// Packs a value into an exception_ptr without a throw at the call site, so one table column can
// hold errors of different types. It takes non-exception values too, such as the 42 used below.
template <class E>
std::exception_ptr errorOf(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(FailureSnapshot, KeepsThePreviousSnapshotOfTheSameOrganizationOnly) {
    const Date now = date("2025-03-15T01:00:00Z");
    // Fills the optional parts of the card as well, so that the comparison of the encoded forms
    // notices a field that gets lost. The older error is there to show that it is replaced, not
    // kept.
    WatcherSnapshot previous = testing::snapshot(K::security, {testing::item("alert:1")});
    previous.kpis.push_back(KPI{"Alerts", "1", std::nullopt, Severity::warning});
    previous.notes = {"note"};
    previous.about = std::vector<std::string>{"about"};
    previous.error = "an older error";

    const auto http = errorOf(GitHubError::http(500, "boom"));
    // `storedOrg` is the organization of the card already in the store, while the failure is
    // always asked for "acme". "ACME" therefore does not match, and the "nothing selected" row
    // gets a fresh card although one of "acme" is stored.
    const struct {
        const char* name;
        std::optional<std::string> storedOrg;
        std::exception_ptr error;
        bool reused;
    } cases[] = {
        {"same organization", "acme", http, true},
        {"organization differing in letter case", "ACME", http, false},
        {"no previous snapshot", std::nullopt, http, false},
        {"nothing selected", "acme", errorOf(GitHubError::nothingSelected()), false},
        {"access error", "acme", errorOf(GitHubError::orgAccess("SAML")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory directory;
        SharedStore store(directory.path());
        // Without an organization nothing is saved, which leaves the store without a previous
        // card.
        if (c.storedOrg) {
            WatcherSnapshot stored = previous;
            stored.org = *c.storedOrg;
            store.save(stored);
        }
        const WatcherSnapshot result = failureSnapshot(store, K::security, c.error, "acme", now);
        EXPECT_EQ(result.error, errorDescription(c.error));
        WatcherSnapshot expected;
        if (c.reused) {
            // A reused card keeps its own generatedAt, 1'741'000'000 from the helper, and not
            // `now`: the reader still sees how old the data is.
            expected = previous;
        } else {
            // The fresh card carries the organization asked for and the time of the failure, with
            // no items, KPIs or notes.
            expected.kind = K::security;
            expected.org = "acme";
            expected.generatedAt = now;
            expected.headline = "Unavailable";
        }
        expected.error = errorDescription(c.error);
        EXPECT_EQ(result.encode(), expected.encode());
    }
}

TEST(FailureSnapshot, DescribesEveryKindOfError) {
    EXPECT_EQ(errorDescription(errorOf(GitHubError::unauthorized())), GitHubError::unauthorized().errorDescription());
    const TransportError transport(TransportError::Code::timedOut);
    EXPECT_EQ(errorDescription(errorOf(transport)), transport.localizedDescription());
    EXPECT_EQ(errorDescription(errorOf(std::runtime_error("disk full"))), "disk full");
    // An int is no std::exception and has no message to read, so only a non-empty text is
    // required.
    EXPECT_FALSE(errorDescription(errorOf(42)).empty());
    EXPECT_TRUE(isOrgAccessError(errorOf(GitHubError::orgAccess("x"))));
    // A plain refusal must not count as an access error of the organization, even with the same
    // message.
    EXPECT_FALSE(isOrgAccessError(errorOf(GitHubError::forbidden("x"))));
}

TEST(MemberTracking, RecordsFirstSeenDatesAfterTheFirstRun) {
    using Logins = std::optional<std::vector<std::string>>;
    using Seen = std::map<std::string, Date>;
    const Date t0 = date("2025-03-01T00:00:00Z");
    const Date t1 = date("2025-03-02T00:00:00Z");
    const Date t2 = date("2025-03-03T00:00:00Z");
    // `Logins()` is an absent list, which differs from an empty one. In the row where "b" comes
    // back, t0 records "a" and "b" without dates, t1 drops "b", and at t2 it is unknown again and
    // dated t2.
    const struct {
        const char* name;
        std::vector<std::pair<Logins, Logins>> runs;  // members, collaborators; at t0, t1, t2
        Seen members;
        Seen collaborators;
    } cases[] = {
        {"first run only records", {{Logins({"a", "b"}), Logins({"c"})}}, {}, {}},
        {"one added member", {{Logins({"a"}), Logins({})}, {Logins({"a", "b"}), Logins({})}}, {{"b", t1}}, {}},
        {"a login that left and came back gets a new date",
         {{Logins({"a", "b"}), Logins()}, {Logins({"a"}), Logins()}, {Logins({"a", "b"}), Logins()}},
         {{"b", t2}},
         {}},
        {"an absent member list leaves the known one; collaborators still count",
         {{Logins({"a"}), Logins({"c"})}, {Logins(), Logins({"c", "d"})}, {Logins({"a", "e"}), Logins()}},
         {{"e", t2}},
         {{"d", t1}}},
        {"an empty list makes every later login new",
         {{Logins({"a"}), Logins()}, {Logins(std::vector<std::string>{}), Logins()}, {Logins({"a", "b"}), Logins()}},
         {{"a", t2}, {"b", t2}},
         {}},
        {"logins differing in letter case are different", {{Logins({"alice"}), Logins()}, {Logins({"Alice"}), Logins()}},
         {{"Alice", t1}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One state goes through all runs of a case, since each run is compared with the logins
        // the run before it left there.
        WatcherState state;
        const Date times[] = {t0, t1, t2};
        // Only the last result is compared, which works because the maps build up: "d" is dated at
        // t1 and still returned at t2, when the collaborator list is absent.
        std::pair<Seen, Seen> result;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            result = MemberTracking::track(state, c.runs[i].first, c.runs[i].second, times[i]);
        }
        EXPECT_EQ(result.first, c.members);
        EXPECT_EQ(result.second, c.collaborators);
        EXPECT_EQ(state.membersFirstSeen, c.members);
    }
}

// Through the "slow" tier: the first refresh records the members, the next
// reports a newcomer with the refresh's time, and "state.json" keeps both.
class MemberTrackingRefresh : public testing::EngineTest {};

TEST_F(MemberTrackingRefresh, ANewMemberGetsTheRefreshTime) {
    const auto engine = makeEngine();
    // The count alone does not prove that the reads worked, because failed loads give cards too.
    // The recorded members in the next check do.
    ASSERT_EQ(engine->refresh(Tier::slow, now).size(), 3u);
    EXPECT_EQ(store.state().knownMembers, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_TRUE(store.state().membersFirstSeen.empty());

    setMembers({"m1", "m2", "m3"});
    // An hour's distance tells the time of the second refresh from that of the first, so a date
    // taken from the wrong one fails the test.
    const Date later = addingSeconds(now, 3600);
    ASSERT_EQ(engine->refresh(Tier::slow, later).size(), 3u);
    EXPECT_EQ(store.state().membersFirstSeen, (std::map<std::string, Date>{{"m3", later}}));
}

}  // namespace failure_snapshots_tests
}  // namespace ovellin
