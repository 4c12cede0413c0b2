/*
 * Pins down how an observable value announces changes: set() stores the value, tells the observers
 * in subscription order if it differs by operator==, and returns whether it did. A Subscription
 * handle controls how long its observer listens, and the tests end it by cancel(), by destruction
 * in mid-announcement and after the observable is gone.
 */
#include "Platform/Runtime/Observable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovellin {
namespace {

using ::testing::ElementsAre;

TEST(ObservableTests, ObserversHearOnlyValuesThatDiffer) {
    Observable<std::set<std::string>> snoozed;
    std::vector<std::size_t> sizes;
    // Subscribing does not report the current value: the first size recorded is 1, from the first
    // change, not 0 for the initial empty set.
    auto subscription = snoozed.subscribe([&](const auto& value) { sizes.push_back(value.size()); });

    EXPECT_TRUE(snoozed.set({"a"}));
    EXPECT_FALSE(snoozed.set({"a"}));
    EXPECT_TRUE(snoozed.set({"a", "b"}));
    EXPECT_TRUE(snoozed.set({}));
    EXPECT_THAT(sizes, ElementsAre(1, 2, 0));
    EXPECT_TRUE(snoozed->empty());
}

TEST(ObservableTests, AnEqualValueIsStoredWithoutAnnouncement) {
    // Equal by operator== but told apart by another field.
    struct Entry {
        int key;
        std::string note;
        bool operator==(const Entry& other) const { return key == other.key; }
    };
    Observable<Entry> entry(Entry{1, "old"});
    int calls = 0;
    auto subscription = entry.subscribe([&](const Entry&) { ++calls; });
    // Plain assignment follows the same path as set(), with the result dropped. The keys are both
    // 1, so nobody is told, yet the new note must replace the old.
    entry = Entry{1, "new"};
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(entry->note, "new");
}

TEST(ObservableTests, EndedSubscriptionsHearNothingEvenWhenEndedDuringAChange) {
    Observable<int> value(0);
    std::vector<std::string> heard;
    std::optional<Subscription> second;
    auto first = value.subscribe([&](int v) {
        heard.push_back("first " + std::to_string(v));
        second.reset();  // ends the later observer before it is called
    });
    second = value.subscribe([&](int v) { heard.push_back("second " + std::to_string(v)); });
    auto third = value.subscribe([&](int v) { heard.push_back("third " + std::to_string(v)); });

    // The first observer destroys the second's subscription during this round; the third must
    // still be reached.
    value.set(1);
    EXPECT_THAT(heard, ElementsAre("first 1", "third 1"));
    third.cancel();
    value.set(2);
    EXPECT_THAT(heard, ElementsAre("first 1", "third 1", "first 2"));
    EXPECT_EQ(value.observerCount(), 1u);
}

TEST(ObservableTests, ASubscriptionMayOutliveItsObservable) {
    Subscription subscription;
    {
        Observable<int> value(0);
        subscription = value.subscribe([](int) {});
    }
    subscription.cancel();  // must not touch the destroyed observable
    SUCCEED();
}

}  // namespace
}  // namespace ovellin
