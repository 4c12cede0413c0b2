/*
 * Checks the state kept between runs: what prune drops by age or by number, and how the state is
 * written to JSON and read back. The helpers build cached failures of a chosen age relative to one
 * fixed instant, which is also passed to prune. The pruning tests compare whole states, or sizes
 * and keys, so an unexpected loss shows up.
 */
#include <gtest/gtest.h>

#include <string>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Model/WatcherState.h"

using namespace ovellin;

namespace {

const Date kStateNow = dateFromSeconds(1'714'564'800);  // 2024-05-01T12:00:00Z
constexpr double kDay = 86400;

// The argument is an age in seconds, so a larger value means an older failure.
CIFailure failureAt(double secondsBeforeNow) {
    return CIFailure{CIFailureReason::tests, std::nullopt, addingSeconds(kStateNow, -secondsBeforeNow)};
}

WatcherState cacheOf(int count) {
    WatcherState state;
    // Key order differs from age order, so keeping "the first 300" by key
    // would keep the wrong ones.
    for (int i = 0; i < count; ++i) {
        // Entry i is 30 days and i minutes old, so the highest number in a key marks the newest
        // entry. All are well past fourteen days, which leaves size as the only reason to drop
        // one.
        state.ciFailureCache.emplace("repo:" + std::to_string(count - i), failureAt(i * 60.0 + 30 * kDay));
    }
    return state;
}

}  // namespace

TEST(WatcherState, PruneForgetsWhatIsFourteenDaysOld) {
    WatcherState state;
    // Fourteen days in seconds: 14 * 86400 = 1209600. An entry exactly this old is dropped, and
    // one a second younger stays.
    const double cutoff = 1'209'600;
    for (auto* map : {&state.notifiedItemIDs, &state.membersFirstSeen, &state.collaboratorsFirstSeen}) {
        map->emplace("at-cutoff", addingSeconds(kStateNow, -cutoff));
        map->emplace("second-later", addingSeconds(kStateNow, -cutoff + 1));
        map->emplace("future", addingSeconds(kStateNow, 3600));
    }
    state.knownMembers = std::vector<std::string>{"old-member"};
    // Present but empty, which is different from absent; prune must not turn one into the other.
    state.knownOutsideCollaborators = std::vector<std::string>{};
    state.primedKinds = {WatcherKind::security};
    state.ciFailureCache.emplace("api:1", failureAt(400 * kDay));  // never cut by age

    // Copied before pruning, so the comparison also proves that the lists, the primed kinds and
    // the failure cache were left alone.
    WatcherState expected = state;
    for (auto* map : {&expected.notifiedItemIDs, &expected.membersFirstSeen, &expected.collaboratorsFirstSeen}) {
        map->erase("at-cutoff");
    }
    state.prune(kStateNow);
    EXPECT_EQ(state, expected);

    WatcherState empty;
    empty.prune(kStateNow);
    EXPECT_EQ(empty, WatcherState());
}

TEST(WatcherState, PruneCutsCIFailureCacheAbove500ToNewest300) {
    // Exactly 500 entries is still within the limit. One more triggers a cut down to 300, not to
    // 500, so 201 entries go at once.
    WatcherState full = cacheOf(500);
    const WatcherState untouched = full;
    full.prune(kStateNow);
    EXPECT_EQ(full, untouched);

    WatcherState over = cacheOf(501);
    over.prune(kStateNow);
    ASSERT_EQ(over.ciFailureCache.size(), 300u);
    // Entry i was classified i minutes before the oldest kept one: the
    // newest 300 are i = 0 … 299, keyed "repo:501" … "repo:202".
    for (const auto& [key, failure] : over.ciFailureCache) {
        // Skips the five characters of "repo:". With 300 distinct keys numbered at most 501, a
        // minimum of 202 means that exactly the newest ones remain.
        const int number = std::stoi(key.substr(5));
        EXPECT_GE(number, 202) << key;
    }
}

TEST(WatcherState, StorageCodingRoundTrips) {
    WatcherState state;
    state.notifiedItemIDs = {{"pr:api#1", kStateNow}, {"ci:web", addingSeconds(kStateNow, -60)}};
    // Deliberately not in alphabetical order, so sorting during encoding would be noticed.
    state.knownMembers = std::vector<std::string>{"b", "a"};
    state.membersFirstSeen = {{"a", kStateNow}};
    state.collaboratorsFirstSeen = {{"c", addingSeconds(kStateNow, -kDay)}};
    state.ciFailureCache = {{"api:42", CIFailure{CIFailureReason::outOfMemory, "exit code 137", kStateNow}}};
    state.primedKinds = {WatcherKind::myActions, WatcherKind::ciHealth};

    const JSON json = state.encode();
    EXPECT_EQ(json["knownMembers"][0].stringValue(), "b");  // order kept
    // The absent list gets no key at all, and decoding must still give back an equal state.
    EXPECT_EQ(json.object().count("knownOutsideCollaborators"), 0u);
    EXPECT_EQ(json["notifiedItemIDs"]["pr:api#1"].stringValue(), "2024-05-01T12:00:00Z");
    EXPECT_EQ(WatcherState::decode(JSON::parse(json.serialized(true))), state);
    // A state with nothing in it must also be readable, including both absent lists.
    EXPECT_EQ(WatcherState::decode(WatcherState().encode()), WatcherState());
}

TEST(WatcherState, DecodingIsStrictExceptForTheTwoLists) {
    // Holds one list as null and omits the other, the two ways of saying absent. The remaining
    // keys are required even when empty.
    const char* minimal =
        R"({"notifiedItemIDs":{},"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{},"primedKinds":[],"knownMembers":null})";
    const WatcherState read = WatcherState::decode(JSON::parse(minimal));
    EXPECT_FALSE(read.knownMembers);
    EXPECT_FALSE(read.knownOutsideCollaborators);

    // In order: primedKinds missing, a kind in the wrong case, a date without a time, a list where
    // a map belongs, an unknown failure reason, and a number among the member names. Each must
    // fail the whole state.
    const char* bad[] = {
        R"({"notifiedItemIDs":{},"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{}})",
        R"({"notifiedItemIDs":{},"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{},"primedKinds":["MyActions"]})",
        R"({"notifiedItemIDs":{"a":"2024-05-01"},"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{},"primedKinds":[]})",
        R"({"notifiedItemIDs":[],"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{},"primedKinds":[]})",
        R"({"notifiedItemIDs":{},"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{"k":{"reason":"nope","classifiedAt":"2024-05-01T12:00:00Z"}},"primedKinds":[]})",
        R"({"notifiedItemIDs":{},"knownMembers":[1],"membersFirstSeen":{},"collaboratorsFirstSeen":{},"ciFailureCache":{},"primedKinds":[]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WatcherState::decode(JSON::parse(text)), DecodingError);
    }
}
