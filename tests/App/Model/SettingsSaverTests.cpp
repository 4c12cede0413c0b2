// Writing the settings file off the main thread: a change returns while the
// disk is busy, values queued meanwhile collapse into the newest, a failure
// is told to the main thread, and nothing queued is lost at the end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Ovellin/Model/SettingsSaver.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {
namespace {

// A disk the test holds up: each write waits until the test lets it go.
class HeldDisk {
public:
    void write(const OvellinSettings& value) {
        std::unique_lock lock(mutex_);
        started_.push_back(value.maxRepos);
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_ >= started_.size(); });
        if (value.maxRepos < 0) throw std::runtime_error("No space left on device");
        written_.push_back(value.maxRepos);
    }
    void waitUntilStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        released_ = SIZE_MAX;
        changed_.notify_all();
    }
    std::vector<int> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_, written_;
    std::size_t released_ = 0;
};

OvellinSettings withMaxRepos(int value) {
    OvellinSettings s;
    s.maxRepos = value;
    return s;
}

TEST(SettingsSaverTest, ABurstWaitsForNoWriteAndIsWrittenAsItsNewestValue) {
    auto main = std::make_shared<ManualExecutor>();
    HeldDisk disk;
    int finished = 0;
    {
        SettingsSaver saver([&](const OvellinSettings& s) { disk.write(s); }, main, [&] { ++finished; });
        saver.save(withMaxRepos(1));
        disk.waitUntilStarted(1);
        // The first write hangs on the disk; typing goes on.
        for (int value = 2; value <= 200; ++value) saver.save(withMaxRepos(value));
        EXPECT_TRUE(disk.written().empty());
        disk.releaseAll();
        saver.flush();
        EXPECT_EQ(disk.written(), (std::vector<int>{1, 200})) << "the values in between were never written";
        const auto outcome = saver.takeOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome) << "the newest write worked";
        EXPECT_FALSE(saver.takeOutcome()) << "told once";

        // Queued at the very end: written before the saver goes.
        saver.save(withMaxRepos(300));
    }
    EXPECT_EQ(disk.written().back(), 300);
    main->runUntilIdle();
    EXPECT_EQ(finished, 3) << "the main thread hears of every finished write";
}

TEST(SettingsSaverTest, AFailedWriteIsToldWithTheErrorsText) {
    HeldDisk disk;
    disk.releaseAll();
    SettingsSaver saver([&](const OvellinSettings& s) { disk.write(s); }, nullptr, {});
    saver.save(withMaxRepos(-1));
    saver.flush();
    const auto outcome = saver.takeOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::optional<std::string>("No space left on device"));
}

// The model: changes apply at once; the file follows, and a model that
// goes away writes the newest change first.
TEST_F(AppModelFixture, SettingsChangesReachTheFileAndNoneIsLostAtTheEnd) {
    AppModel& m = signedIn("acme");
    for (int value = 1; value <= 50; ++value)
        m.updateSettings([&](OvellinSettings& s) { s.rules.ticketPattern = std::to_string(value); });
    EXPECT_EQ(m.settings().rules.ticketPattern, "50") << "applied at once";
    m.flushSettings();
    EXPECT_EQ(store().settings().rules.ticketPattern, "50");

    m.updateSettings([](OvellinSettings& s) { s.rules.ticketPattern = "77"; });
    model.reset();
    EXPECT_EQ(store().settings().rules.ticketPattern, "77") << "written before the model went";
}

// Typing into a rules field changes the watch scope on every key. While
// the engine has not yet been handed the generation of the first change,
// nothing computed under it can have been stored: the burst writes the
// generation once and clears the stored results once, and the engine gets
// the newest rules with that generation. Once it has them, the next change
// writes a new generation again.
TEST_F(AppModelFixture, ABurstOfScopeChangesWritesTheGenerationOnce) {
    AppModel& m = signedIn("acme");
    runtime.runUntilIdle();
    ScriptedEngine& e = currentEngine();
    e.updates.clear();
    const std::uint64_t before = store().watchGeneration();
    store().save(snapshotFor(WatcherKind::myActions, "acme", now()));

    for (const char* typed : {"m", "ma", "mai", "main"})
        m.updateSettings([&](OvellinSettings& s) { s.rules.productionBranches = {typed}; });
    EXPECT_EQ(store().watchGeneration(), before + 1) << "written once";
    EXPECT_TRUE(store().allSnapshots().empty()) << "the results of the old rules are gone";
    runtime.runUntilIdle();
    ASSERT_FALSE(e.updates.empty());
    for (const auto& update : e.updates) {
        EXPECT_EQ(update->settings.rules.productionBranches, std::vector<std::string>{"main"});
        EXPECT_EQ(*update->expected, before + 1);
    }

    // The engine holds that generation now: results may be stored under it,
    // so the next change turns them away with a new one.
    store().save(snapshotFor(WatcherKind::myActions, "acme", now()));
    m.updateSettings([](OvellinSettings& s) { s.rules.productionBranches = {"main", "r"}; });
    EXPECT_EQ(store().watchGeneration(), before + 2);
    EXPECT_TRUE(store().allSnapshots().empty());

    // A new engine (another organization) starts with the stored generation
    // at once: a rules change right after it writes a new one.
    m.updateSettings([](OvellinSettings& s) { s.org = "beta"; });
    const std::uint64_t afterOrg = store().watchGeneration();
    m.updateSettings([](OvellinSettings& s) { s.rules.productionBranches = {"trunk"}; });
    EXPECT_EQ(store().watchGeneration(), afterOrg + 1);
}

}  // namespace
}  // namespace ovellin::testing
