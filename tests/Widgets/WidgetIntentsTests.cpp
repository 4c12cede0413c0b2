// The widget's choices and its two button intents against a real store in
// a scratch directory: the next-watcher table, snoozes that restart and
// expire, failed writes that reload nothing, and intents of the widget
// host's process that lose none of the application's concurrent changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "OvellinWidgets/WidgetIntents.h"
#include "Platform/Foundation/Files.h"
#include "tests/Widgets/WidgetTestSupport.h"

namespace ovellin::widgets {
namespace {

namespace fs = std::filesystem;
using testing::kWidgetNow;
using testing::WidgetStoreFixture;

TEST(WatcherChoice, RawValuesOrderAndTitles) {
    // The value of allCases() is bound by reference and indexed from 1 below, so the size is
    // asserted first and a short list ends the test before any comparison.
    const auto& all = WatcherChoices::allCases();
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all.front(), WatcherChoice::automatic);
    EXPECT_EQ(WatcherChoices::rawValue(WatcherChoice::automatic), "auto");
    // Every other choice is the kind of the same raw value, in kind order.
    for (std::size_t i = 1; i < all.size(); ++i) {
        // Automatic takes place 0 and has no kind, so the kinds sit one place behind the choices:
        // choice 1 pairs with kind 0 and choice 10 with kind 9. Reordering either list alone
        // breaks the pairing.
        EXPECT_EQ(WatcherChoices::kind(all[i]), WatcherKinds::allCases()[i - 1]);
        EXPECT_EQ(WatcherChoices::rawValue(all[i]), WatcherKinds::rawValue(WatcherKinds::allCases()[i - 1]));
    }
    EXPECT_FALSE(WatcherChoices::kind(WatcherChoice::automatic));

    EXPECT_EQ(WatcherChoices::fromRaw("auto"), WatcherChoice::automatic);
    // The lookup respects case and gives no value for text it does not know; falling back to
    // automatic is left to the caller.
    EXPECT_FALSE(WatcherChoices::fromRaw("Auto"));
    EXPECT_FALSE(WatcherChoices::fromRaw(""));
    EXPECT_EQ(WatcherChoices::fromRaw("ciHealth"), WatcherChoice::ciHealth);

    const auto& shown = WatcherChoices::caseDisplayRepresentations();
    // This compares addresses, not contents: the function has to return a reference to one lasting
    // map rather than build a new one for each call.
    EXPECT_EQ(&shown, &WatcherChoices::caseDisplayRepresentations()) << "built once";
    EXPECT_EQ(shown.at(WatcherChoice::automatic),
              (DisplayRepresentation{"Most urgent", "Switches to whatever needs attention"}));
    EXPECT_EQ(shown.at(WatcherChoice::delivery), (DisplayRepresentation{"Delivery (DORA)", std::nullopt}));
    EXPECT_EQ(shown.at(WatcherChoice::myWaiting),
              (DisplayRepresentation{"I'm waiting on", "My PRs blocked on CI or reviewers"}));
    EXPECT_EQ(WatcherChoices::typeDisplayRepresentation(), "Watcher");

    const WatcherConfigIntent fresh;
    EXPECT_EQ(fresh.watcher, WatcherChoice::automatic);
    EXPECT_EQ(fresh.secondary, WatcherChoice::globalAttention);
}

using K = WatcherKind;

TEST_F(WidgetStoreFixture, NextWatcherTable) {
    const struct {
        const char* name;
        std::vector<K> enabled;
        std::vector<K> order;  // empty: the default order
        std::string current;
        K stored;
    } cases[] = {
        {"the next in the enabled order", {K::myActions, K::globalAttention, K::ciHealth}, {}, "globalAttention",
         K::ciHealth},
        {"from the last back to the first", {K::myActions, K::globalAttention, K::ciHealth}, {}, "ciHealth",
         K::myActions},
        {"the user's order, not the declaration order", {K::myActions, K::security, K::delivery},
         {K::security, K::myActions, K::delivery}, "security", K::myActions},
        {"auto starts from myActions", {K::myActions, K::myWaiting}, {}, "auto", K::myWaiting},
        {"an unknown text starts from myActions", {K::myActions, K::myWaiting}, {}, "bogus", K::myWaiting},
        {"an empty text starts from myActions", {K::myActions, K::myWaiting}, {}, "", K::myWaiting},
        {"auto with myActions off: the first enabled", {K::security, K::delivery}, {}, "auto", K::delivery},
        {"a disabled current kind: the first enabled", {K::security, K::delivery}, {}, "ciHealth", K::delivery},
        {"exactly one enabled: always that one", {K::flowHealth}, {}, "flowHealth", K::flowHealth},
        {"exactly one enabled, from another kind", {K::flowHealth}, {}, "myActions", K::flowHealth},
        {"none enabled: the current kind itself", {}, {}, "security", K::security},
        {"none enabled and auto: myActions", {}, {}, "auto", K::myActions},
    };
    // Two rows traced: with myActions, globalAttention and ciHealth enabled, a press on
    // globalAttention stores ciHealth. With security and delivery enabled, "auto" cannot start
    // from myActions, so it starts from security, the first enabled, and the step onward stores
    // delivery.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enableOnly(c.enabled, c.order);
        // The rows share one fixture and its running reload count, so each row measures the
        // difference from its own start.
        const int before = reloads;
        // The slot still holds the choice of the row before, which shows that the step starts from
        // the text given and not from the stored choice. Before the "bogus" row it holds
        // myWaiting, and a step from there would wrap round to myActions instead of giving
        // myWaiting.
        NextWatcherIntent("systemMedium|0|auto", c.current).perform(services());
        EXPECT_EQ(store.widgetChoices().at("systemMedium|0|auto"), c.stored);
        EXPECT_EQ(reloads, before + 1);
    }
}

TEST_F(WidgetStoreFixture, SlotsSwitchIndependently) {
    NextWatcherIntent("systemExtraLarge|0|auto", "myActions").perform(services());
    NextWatcherIntent("systemExtraLarge|1|globalAttention", "globalAttention").perform(services());
    // A second press on slot 1 replaces that slot's choice and leaves slot 0 alone, so two entries
    // remain after three presses.
    NextWatcherIntent("systemExtraLarge|1|globalAttention", "whoIsWorking").perform(services());
    EXPECT_EQ(store.widgetChoices(), (std::map<std::string, K>{{"systemExtraLarge|0|auto", K::myWaiting},
                                                                {"systemExtraLarge|1|globalAttention", K::activeRepos}}));
}

TEST_F(WidgetStoreFixture, SnoozeLastsADayAndASecondTapRestartsIt) {
    const WidgetServices s = services();
    SnoozeItemIntent("pr-1").perform(s);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(store.snoozes(now), (std::map<std::string, Date>{{"pr-1", addingSeconds(kWidgetNow, 86400)}}));

    // The services made above read the fixture's clock at the time of use, so moving it here also
    // moves it for the intent below.
    now = addingSeconds(kWidgetNow, 3600);
    SnoozeItemIntent("pr-1").perform(s);
    // The new end is counted from the second tap: 3600 + 86400 = 90000 seconds after kWidgetNow,
    // not 86400.
    EXPECT_EQ(store.snoozes(now).at("pr-1"), addingSeconds(kWidgetNow, 3600 + 86400));

    // Active until the end of the restarted day, not the first one.
    EXPECT_EQ(store.activeSnoozeIDs(addingSeconds(kWidgetNow, 86400 + 1)), (std::set<std::string>{"pr-1"}));
    // The end itself no longer counts as active: at exactly 90000 seconds the snooze is over.
    EXPECT_TRUE(store.activeSnoozeIDs(addingSeconds(kWidgetNow, 3600 + 86400)).empty());
}

TEST_F(WidgetStoreFixture, SnoozeDropsExpiredEntries) {
    const WidgetServices s = services();
    SnoozeItemIntent("old").perform(s);
    now = addingSeconds(kWidgetNow, 86400);  // "old" ends exactly now: expired
    SnoozeItemIntent("new").perform(s);
    // The file is read directly because activeSnoozeIDs() leaves out expired entries by itself and
    // could not show whether "old" was really deleted.
    const auto text = Files::readAll(store.root() / "snoozes.json");
    ASSERT_TRUE(text);
    const JSON stored = JSON::parse(*text);
    EXPECT_EQ(stored.object().size(), 1u);
    EXPECT_TRUE(stored.object().count("new"));
}

TEST_F(WidgetStoreFixture, FailedWritesAreThrownAndReloadNothing) {
    // Both writes succeed first, so the two files exist and the reload count has a baseline before
    // writing is made impossible.
    NextWatcherIntent("systemLarge|0|auto", "myActions").perform(services());
    SnoozeItemIntent("kept").perform(services());
    const int before = reloads;
    // Both files become directories with something inside: no file can replace them.
    for (const char* name : {"widget-choices.json", "snoozes.json"}) {
        // The file has to go first, since a directory cannot be created where a regular file of
        // that name stands.
        fs::remove(store.root() / name);
        fs::create_directories(store.root() / name / "blocker");
    }
    EXPECT_THROW(NextWatcherIntent("systemLarge|0|auto", "myWaiting").perform(services()), std::system_error);
    EXPECT_THROW(SnoozeItemIntent("pr-2").perform(services()), std::system_error);
    EXPECT_EQ(reloads, before);
    // The failed write must leave what it found in place, not clear the directory away to make
    // room.
    EXPECT_TRUE(fs::is_directory(store.root() / "widget-choices.json" / "blocker"));
}

// The widget host is a process of its own. Its intents take the same lock
// as the application's writes, so neither loses the other's change.
TEST_F(WidgetStoreFixture, IntentsInAnotherProcessLoseNoneOfTheApplicationsWrites) {
    // Each process makes this many snoozes and this many choices, so each of the two files should
    // end with 240 entries.
    constexpr int perWriter = 120;
    // The pipe is a starting gate: the child blocks in read() until the parent writes one byte,
    // which makes the two loops overlap instead of running one after the other.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        ::close(go[1]);
        char byte = 0;
        // Exit code 20 means the starting byte did not arrive, 21 that an intent threw, and 0 that
        // the whole loop ran. The parent can tell the cases apart only through this code.
        int code = ::read(go[0], &byte, 1) == 1 ? 0 : 20;
        // Nothing may leave the child's branch: an exception becomes an exit code, and _exit()
        // ends the process without running the fixture's destructors or the remaining tests a
        // second time.
        try {
            WidgetServices s = services();
            // The fixture's own callback would only count in the child's copy of its memory, where
            // the parent cannot see it.
            s.reloadAllTimelines = [] {};
            for (int i = 0; i < perWriter && code == 0; ++i) {
                SnoozeItemIntent("host-" + std::to_string(i)).perform(s);
                NextWatcherIntent("host-slot-" + std::to_string(i), "myActions").perform(s);
            }
        } catch (...) {
            code = 21;
        }
        ::_exit(code);
    }
    ASSERT_GT(host, 0);
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    for (int i = 0; i < perWriter; ++i) {
        // The hour runs from the same unmoved clock that is used for the check below, so none of
        // these snoozes can expire during the test.
        store.snooze("app-" + std::to_string(i), 3600, now);
        store.setWidgetChoice(K::security, "app-slot-" + std::to_string(i));
    }
    int status = 0;
    // The child has to be finished before the store is read, or entries still to be written would
    // look lost. WEXITSTATUS has a meaning only after WIFEXITED holds.
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const auto ids = store.activeSnoozeIDs(now);
    const auto choices = store.widgetChoices();
    // A writer that read the file before the other's write and saved after it would drop that
    // entry, leaving fewer than 240. The loop below then names the index that is gone.
    EXPECT_EQ(ids.size(), 2u * perWriter);
    EXPECT_EQ(choices.size(), 2u * perWriter);
    for (int i = 0; i < perWriter; ++i) {
        EXPECT_TRUE(ids.count("host-" + std::to_string(i))) << i;
        EXPECT_TRUE(ids.count("app-" + std::to_string(i))) << i;
        EXPECT_EQ(choices.count("host-slot-" + std::to_string(i)), 1u) << i;
    }
}

}  // namespace
}  // namespace ovellin::widgets
