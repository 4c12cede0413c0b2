/*
 * Holds the built-in sample data to a fixture, to a set of structural rules and to its behaviour
 * in time. Snapshots and repositories are functions of the instant passed in, so one test moves
 * that instant and undoes the shift before comparing. The last test writes the sample through a
 * SharedStore in a temporary directory and expects the fixture's text both in the files and after
 * reading them back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OvellinCore/Model/DemoData.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Files.h"
#include "tests/Foundation/TestSupport.h"

using namespace ovellin;
namespace fs = std::filesystem;

namespace {

// The fixture's dates belong to this instant, so changing it means changing demo-data.json as
// well.
const Date kDemoNow = dateFromSeconds(1'714'564'800);  // 2024-05-01T12:00:00Z

// The sample data at kDemoNow, item by item, checked by hand against the
// product's sample texts.
const JSON& expected() {
    // Parsed on the first call and kept until the program ends, so the returned reference stays
    // valid for all tests. If loading throws, the next call tries again.
    static const JSON json = [] {
        const auto text = Files::readAll(std::string(OVELLIN_TEST_DATA_DIR) + "/Core/fixtures/demo-data.json");
        if (!text) throw std::runtime_error("missing demo-data.json");
        return JSON::parse(*text);
    }();
    return json;
}

// The reference points into the given snapshot, which must outlive it. An unknown id throws,
// because there is no item to refer to.
const WatchItem& itemWithID(const WatcherSnapshot& snapshot, const std::string& id) {
    for (const auto& item : snapshot.items) {
        if (item.id == id) return item;
    }
    throw std::runtime_error("no item " + id);
}

}  // namespace

TEST(DemoData, EverySnapshotAndRepositoryExactlyAsGiven) {
    const auto snapshots = DemoData::snapshots(kDemoNow);
    ASSERT_EQ(snapshots.size(), 10u);
    for (const WatcherKind kind : WatcherKinds::allCases()) {
        const std::string name(WatcherKinds::rawValue(kind));
        SCOPED_TRACE(name);
        // Stops before the at() calls below, which would throw for a missing kind.
        ASSERT_EQ(snapshots.count(kind), 1u);
        EXPECT_EQ(snapshots.at(kind).kind, kind);
        EXPECT_EQ(snapshots.at(kind).encode().serialized(true), expected()["snapshots"][name].serialized(true));
    }
    const auto repos = DemoData::repos(kDemoNow);
    // Equal sizes are required first, because the loop indexes both lists by the same position;
    // the order of the repositories counts too.
    ASSERT_EQ(repos.size(), expected()["repos"].array().size());
    for (std::size_t i = 0; i < repos.size(); ++i) EXPECT_EQ(repos[i].encode(), expected()["repos"][i]) << i;
}

TEST(DemoData, ShapeOfTheSample) {
    const auto snapshots = DemoData::snapshots(kDemoNow);
    // Both arrays run parallel to WatcherKinds::allCases(): entry i belongs to the kind at
    // position i. Adding or reordering kinds means changing both. The counts add up to the 49
    // checked after the loop.
    const std::size_t itemCounts[] = {4, 4, 5, 6, 5, 5, 6, 4, 5, 5};
    const Severity top[] = {Severity::critical, Severity::warning, Severity::critical, Severity::info,
                            Severity::info,     Severity::info,    Severity::warning,  Severity::warning,
                            Severity::critical, Severity::critical};
    // Shared by all snapshots, so an id must be unique across the whole sample and not just within
    // its own kind; insert reports false for a repeat.
    std::set<std::string> ids;
    std::size_t total = 0;
    for (std::size_t i = 0; i < WatcherKinds::allCases().size(); ++i) {
        const WatcherKind kind = WatcherKinds::allCases()[i];
        const auto& snapshot = snapshots.at(kind);
        SCOPED_TRACE(std::string(WatcherKinds::rawValue(kind)));
        EXPECT_EQ(snapshot.org, "acme-labs");
        EXPECT_EQ(snapshot.generatedAt, kDemoNow);
        EXPECT_FALSE(snapshot.isStale(kDemoNow));
        EXPECT_EQ(snapshot.items.size(), itemCounts[i]);
        EXPECT_EQ(snapshot.kpis.size(), kind == WatcherKind::ciHealth ? 5u : 4u);
        EXPECT_EQ(snapshot.topSeverity(), top[i]);
        EXPECT_EQ(snapshot.notes.size(), kind == WatcherKind::activeDevs ? 1u : 0u);
        EXPECT_FALSE(snapshot.about);
        EXPECT_FALSE(snapshot.error);
        for (const auto& item : snapshot.items) {
            EXPECT_TRUE(ids.insert(item.id).second) << item.id;
            EXPECT_TRUE(item.subtitle) << item.id;
        }
        total += snapshot.items.size();
    }
    EXPECT_EQ(total, 49u);

    const auto& flow = snapshots.at(WatcherKind::flowHealth);
    // This item has neither a date nor a link, which keeps the case of absent optionals in the
    // sample.
    EXPECT_FALSE(itemWithID(flow, "demo-f2").since);
    EXPECT_FALSE(itemWithID(flow, "demo-f2").url);
    // The separators are middle dots and the minus is U+2212, not a hyphen.
    EXPECT_EQ(itemWithID(snapshots.at(WatcherKind::myActions), "demo-a2").subtitle,
              "api#981 by member-1 \u00B7 +412 \u2212120");
    EXPECT_EQ(itemWithID(snapshots.at(WatcherKind::activeRepos), "demo-r1").subtitle,
              "64 commits \u00B7 18 merged \u00B7 21 opened \u00B7 5 people");
    EXPECT_EQ(itemWithID(snapshots.at(WatcherKind::whoIsWorking), "demo-p6").url->string(),
              "https://github.com/acme-labs/billing/pull/415");

    const auto repos = DemoData::repos(kDemoNow);
    ASSERT_EQ(repos.size(), 9u);
    // Newest push first, with no two equal. Starting at 1 gives each repository a predecessor, and
    // the dereferences need pushedAt to be set on all of them.
    for (std::size_t i = 1; i < repos.size(); ++i) EXPECT_GT(*repos[i - 1].pushedAt, *repos[i].pushedAt);
    std::set<std::string> archived, open;
    for (const auto& repo : repos) {
        if (repo.isArchived) archived.insert(repo.name);
        if (!repo.isPrivate) open.insert(repo.name);
    }
    EXPECT_EQ(archived, std::set<std::string>{"legacy-admin"});
    EXPECT_EQ(open, (std::set<std::string>{"design-system", "docs"}));
}

TEST(DemoData, LaterNowMovesEveryDateAndNothingElse) {
    // About three hours and 26 minutes, with a half second that binary floating point holds
    // exactly, so that subtracting the shift leads back to the original dates.
    const double shift = 12345.5;
    const Date later = addingSeconds(kDemoNow, shift);
    auto moved = DemoData::snapshots(later);
    const auto original = DemoData::snapshots(kDemoNow);
    // Bound by reference, so the edits change the snapshots in moved. generatedAt is checked
    // before it is set back, since afterwards the comparison would prove nothing.
    for (auto& [kind, snapshot] : moved) {
        EXPECT_EQ(snapshot.generatedAt, later);
        snapshot.generatedAt = kDemoNow;
        for (auto& item : snapshot.items) {
            // Items without a date stay without one; giving them one would break the comparison
            // below.
            if (item.since) item.since = addingSeconds(*item.since, -shift);
        }
        EXPECT_EQ(snapshot.encode(), original.at(kind).encode());
        EXPECT_EQ(snapshot.items, original.at(kind).items);
    }
    auto repos = DemoData::repos(later);
    for (auto& repo : repos) repo.pushedAt = addingSeconds(*repo.pushedAt, -shift);
    EXPECT_EQ(repos, DemoData::repos(kDemoNow));
}

TEST(DemoData, RendersIntoAStoreAndReadsBackUnchanged) {
    // Declared before the store, and so destroyed after it.
    const ovellin::testing::TemporaryDirectory dir;
    const fs::path& root = dir.path();
    const SharedStore store(root);
    store.startDemo(kDemoNow);

    EXPECT_TRUE(store.isDemo());
    const auto read = store.allSnapshots();
    ASSERT_EQ(read.size(), 10u);
    for (const WatcherKind kind : WatcherKinds::allCases()) {
        const std::string name(WatcherKinds::rawValue(kind));
        SCOPED_TRACE(name);
        // A file that can't be read becomes an empty text and fails the comparison with the
        // fixture below, without ending the loop over the other kinds.
        const std::string file = Files::readAll(root / SharedStore::snapshotFile(kind)).value_or("");
        EXPECT_EQ(file, expected()["snapshots"][name].serialized(true));
        // Reading the file and writing it again gives the same bytes.
        EXPECT_EQ(read.at(kind).encode().serialized(true), file);
    }
}
