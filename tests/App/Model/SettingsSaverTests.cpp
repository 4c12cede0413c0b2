// Writing the settings file off the main thread: a change returns while the
// disk is busy, values queued meanwhile collapse into the newest, a burst of
// changes is written once they pause (on virtual time), a failure is told to
// the main thread, and nothing queued is lost at the end, where a failure is
// logged.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "Ovellin/Model/SettingsSaver.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Runtime/ManualRuntime.h"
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

// The values written, in order, and how many.
class CountingDisk {
public:
    void write(const OvellinSettings& value) {
        std::lock_guard lock(mutex_);
        written_.push_back(value.maxRepos);
    }
    std::vector<int> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::vector<int> written_;
};

// A value is written once the changes pause for the saver's pause, so a
// burst of typing is one write; a key after each pause is a write each.
TEST(SettingsSaverTest, ValuesAreWrittenOnceTheChangesPause) {
    const struct {
        const char* name;
        std::vector<double> gaps;  // seconds between one change and the next
        std::vector<int> written;  // the values written, in order
    } cases[] = {
        {"20 keys at 20 a second", std::vector<double>(19, 0.05), {20}},
        {"two bursts with a pause between", {0.05, 0.05, 0.05, 2.0, 0.05, 0.05, 0.05}, {4, 8}},
        {"a key every 0.6 s, slower than the pause", {0.6, 0.6, 0.6}, {1, 2, 3, 4}},
        {"a key just before each pause ends", std::vector<double>(9, 0.45), {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualRuntime runtime;
        CountingDisk disk;
        SettingsSaver saver([&](const OvellinSettings& s) { disk.write(s); }, runtime.runtime().sharedMain(), {},
                            runtime.runtime().sharedTimers(), 0.5);
        saver.save(withMaxRepos(1));
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            runtime.advance(c.gaps[i]);
            // The write a pause started runs on the saver's thread: it ends before the next change.
            if (c.gaps[i] >= 0.5) saver.flush();
            saver.save(withMaxRepos(static_cast<int>(i) + 2));
        }
        runtime.advance(0.49);
        EXPECT_EQ(disk.written().size(), c.written.size() - 1) << "the last change waits for its pause";
        runtime.advance(0.01);
        saver.flush();
        EXPECT_EQ(disk.written(), c.written);
    }
}

// Asked to, the saver writes the waiting value at once: the window closing
// starts the write, the end waits for it.
TEST(SettingsSaverTest, AWaitingValueIsWrittenAtOnceWhenAsked) {
    ManualRuntime runtime;
    CountingDisk disk;
    {
        SettingsSaver saver([&](const OvellinSettings& s) { disk.write(s); }, runtime.runtime().sharedMain(), {},
                            runtime.runtime().sharedTimers(), 0.5);
        saver.save(withMaxRepos(1));
        saver.writeNow();
        saver.flush();
        EXPECT_EQ(disk.written(), std::vector<int>{1});
        runtime.advance(1);
        saver.flush();
        EXPECT_EQ(disk.written(), std::vector<int>{1}) << "its pause wrote nothing more";
        saver.save(withMaxRepos(2));
    }
    EXPECT_EQ(disk.written(), (std::vector<int>{1, 2})) << "the end wrote the value waiting for its pause";
}

// Typing 20 characters at 20 keys a second into a settings field replaces
// the file once, after the typing pauses, not once per key.
TEST_F(AppModelFixture, TypingIntoASettingsFieldReplacesTheFileOnceItPauses) {
    AppModel& m = signedIn("acme");
    m.flushSettings();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, store().root().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    // The times settings.json was replaced since the last look.
    auto replaced = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::string(event->name) == SharedStore::settingsFile)
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };

    const std::string typed = "OPS-[0-9]+ ABCDEFGHI";
    for (std::size_t key = 1; key <= typed.size(); ++key) {
        m.updateSettings([&](OvellinSettings& s) { s.rules.ticketPattern = typed.substr(0, key); });
        runtime.advance(0.05);
    }
    EXPECT_EQ(replaced(), 0) << "written while the typing went on";
    runtime.advance(AppModel::settingsWritePause);
    m.flushSettings();
    EXPECT_EQ(replaced(), 1);
    EXPECT_EQ(store().settings().rules.ticketPattern, typed);
    ::close(watch);
}

// The log goes to a file of the test's own, whatever else listens on this
// machine (the journal, syslog): set before the model starts and given back
// once it has gone, while no thread of it can read the environment.
class LogFileTest : public AppModelFixture {
protected:
    std::filesystem::path logFile = dir / "log.txt";
    std::optional<std::string> logFileBefore;

    void SetUp() override {
        if (const char* before = std::getenv("OVELLIN_LOG_FILE")) logFileBefore = before;
        ::setenv("OVELLIN_LOG_FILE", logFile.c_str(), 1);
    }
    void TearDown() override {
        model.reset();
        if (logFileBefore) ::setenv("OVELLIN_LOG_FILE", logFileBefore->c_str(), 1);
        else ::unsetenv("OVELLIN_LOG_FILE");
    }
};

// A change that cannot be written when the model goes (the program quits)
// is logged, not dropped.
TEST_F(LogFileTest, AChangeThatCannotBeWrittenAtTheEndIsLogged) {
    AppModel& m = signedIn();
    const std::filesystem::path root = m.store.root();
    std::filesystem::remove_all(root);
    std::ofstream(root) << "a file where the folder was";
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 7; });
    model.reset();
    const std::string logged = Files::readAll(logFile).value_or("");
    EXPECT_NE(logged.find("Could not save the settings: "), std::string::npos) << logged;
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
