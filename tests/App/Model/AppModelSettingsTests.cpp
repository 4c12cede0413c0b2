// Settings application: what each kind of change does to the store, the
// generations, the shown data, the engine, the access check and the events;
// the order of hand-overs to the engine.
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {
namespace {

// One settings change and what must follow from it. The cases below fill the fields by position,
// and the compiler does not notice two swapped flags, so a field added or moved here means going
// through every case.
struct ChangeCase {
    const char* name;
    std::function<void(OvellinSettings&)> change;
    bool watchGenerationBumped;
    bool dataGenerationRises;
    bool shownCleared;
    bool engineReplaced;
    // The organization the current engine must be asked about exactly once, or no value where no
    // check may be made.
    std::optional<std::string> accessCheckFor;
    bool changeEvent;  // the settings-change events run for this change itself
    bool notificationGenerationRises;
};

// Takes the parameter interface alone because the fixture already brings the test base class, and
// TestWithParam would add it a second time.
class SettingsChangeTest : public AppModelFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SettingsChangeTest, CarriesTheChange) {
    const ChangeCase& c = GetParam();
    AppModel& m = signedIn("acme");
    // A selection that differs from the default, so that its reset on an organization change can
    // be seen below.
    m.updateSettings([](OvellinSettings& s) { s.repoAllowList = {"api"}; s.repoSelectionMode = RepoSelectionMode::picked; });
    const OrgAccess okAccess = accessOf("acme", OrgAccess::State::ok, now());
    AppModelTestAccess::set(m.access, okAccess);
    store().save(okAccess);
    runtime.runUntilIdle();
    // Saved only after the allow list was set, because a change to that list clears the stored and
    // shown data, as the AllowList case checks.
    store().save(snapshotFor(WatcherKind::myActions, "acme", now()));
    AppModelTestAccess::set(m.snapshots, store().allSnapshots());
    ASSERT_FALSE(m.snapshots->empty());
    ScriptedEngine& before = currentEngine();
    const std::size_t enginesBefore = engines.made.size();
    const std::uint64_t watchBefore = store().watchGeneration();
    const int dataBefore = AppModelTestAccess::generations(m).data();
    const int notificationBefore = AppModelTestAccess::handOver(m).notificationGeneration();
    // Drops the events of the preparation, so that only those caused by the change under test are
    // judged.
    settingsEvents.clear();

    const OvellinSettings previous = m.settings();
    OvellinSettings changed = m.settings();
    c.change(changed);
    m.setSettings(changed);
    runtime.runUntilIdle();

    // Each effect is compared with its flag in both directions: an effect that happens without
    // being expected fails just like one that is missing.
    EXPECT_EQ(store().watchGeneration() != watchBefore, c.watchGenerationBumped);
    EXPECT_EQ(AppModelTestAccess::generations(m).data() > dataBefore, c.dataGenerationRises);
    EXPECT_EQ(m.snapshots->empty(), c.shownCleared);
    EXPECT_EQ(engines.made.size() > enginesBefore, c.engineReplaced);
    EXPECT_EQ(before.invalidated, c.engineReplaced);
    EXPECT_EQ(AppModelTestAccess::handOver(m).notificationGeneration() > notificationBefore,
              c.notificationGenerationRises);
    // Settles any save still outstanding before the stored settings are compared.
    m.flushSettings();
    EXPECT_EQ(store().settings(), m.settings()) << "saved";
    // Only an event with exactly this pair of settings before and after counts. Others may run as
    // well, but the loop below requires that none of them goes from one organization to another.
    const bool eventForThisChange = std::any_of(settingsEvents.begin(), settingsEvents.end(),
                                                [&](auto& e) { return e.first == previous && e.second == changed; });
    EXPECT_EQ(eventForThisChange, c.changeEvent);
    for (auto& e : settingsEvents) EXPECT_EQ(e.first.org, e.second.org) << "no event names the organization";
    // Asked for again because an organization change has replaced the engine. The name hides the
    // fixture's now() for the rest of the test.
    ScriptedEngine& now = currentEngine();
    if (c.accessCheckFor) {
        ASSERT_EQ(now.accessCalls.size(), 1u);
        EXPECT_EQ(now.accessCalls[0]->org, *c.accessCheckFor);
    } else {
        EXPECT_TRUE(now.accessCalls.empty());
    }
    // A new organization starts afresh: the picked list with "api" goes back to all repositories,
    // and snoozes, snapshots and the access result go. The new engine must be created with the
    // settings as they are after that reset.
    if (c.engineReplaced) {
        EXPECT_EQ(m.settings().repoSelectionMode, RepoSelectionMode::all);
        EXPECT_TRUE(m.settings().repoAllowList.empty());
        EXPECT_TRUE(m.snoozed->empty());
        EXPECT_TRUE(store().allSnapshots().empty());
        EXPECT_FALSE(m.access->has_value());
        EXPECT_EQ(now.createdWith, m.settings());
    } else if (c.shownCleared) {
        // The organization is the same, so its access result still holds; only the data gathered
        // under the old repositories or rules is dropped, and a refresh is left pending.
        EXPECT_EQ(store().access(), std::optional<OrgAccess>(okAccess)) << "the access result stays";
        EXPECT_TRUE(AppModelTestAccess::generations(m).repositoryRefreshPending());
    }
    if (!c.engineReplaced) {
        // An engine that stays must learn of the change through an update, whose last entry
        // carries the final settings.
        ASSERT_FALSE(before.updates.empty());
        EXPECT_EQ(before.updates.back()->settings, m.settings()) << "handed over to the engine";
    }
}

// A change of letter case from "acme" to "ACME" counts as a new organization in full, and an empty
// organization replaces the engine without a check. A changed rule or hidden watcher clears the
// data but keeps the engine, while a new watcher order does neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsChangeTest,
    ::testing::Values(
        ChangeCase{"Organization", [](OvellinSettings& s) { s.org = "beta"; }, true, true, true, true, "beta", false, false},
        ChangeCase{"OrganizationLetterCase", [](OvellinSettings& s) { s.org = "ACME"; }, true, true, true, true, "ACME", false, false},
        ChangeCase{"NoOrganization", [](OvellinSettings& s) { s.org = ""; }, true, true, true, true, std::nullopt, false, false},
        ChangeCase{"AllowList", [](OvellinSettings& s) { s.repoAllowList.push_back("web"); }, true, true, true, false, std::nullopt, true, false},
        ChangeCase{"RuleThreshold", [](OvellinSettings& s) { s.rules.stalePRDays = 9; }, true, true, true, false, std::nullopt, true, false},
        ChangeCase{"HiddenWatcher", [](OvellinSettings& s) { s.disabledWatchers.insert(WatcherKind::security); }, true, true, true, false, std::nullopt, true, false},
        ChangeCase{"WatcherOrder", [](OvellinSettings& s) { s.watcherOrder = {WatcherKind::ciHealth}; }, false, false, false, false, std::nullopt, true, false},
        ChangeCase{"Notifications", [](OvellinSettings& s) { s.notifications.enabled = !s.notifications.enabled; }, false, false, false, false, std::nullopt, true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AppModelFixture, EqualSettingsDoNothing) {
    AppModel& m = signedIn();
    runtime.runUntilIdle();
    // Signing in may already have caused reloads and updates, so the counts are compared with
    // these and not with zero.
    const int reloads = widgetReloads;
    const auto updates = currentEngine().updates.size();
    // With the file gone, any save would bring it back, which shows a write even if its content
    // were the same.
    std::filesystem::remove(store().root() / "settings.json");
    m.setSettings(m.settings());
    runtime.runUntilIdle();
    EXPECT_EQ(widgetReloads, reloads);
    EXPECT_TRUE(settingsEvents.empty());
    EXPECT_EQ(currentEngine().updates.size(), updates);
    EXPECT_FALSE(std::filesystem::exists(store().root() / "settings.json")) << "not saved";
}

TEST_F(AppModelFixture, DockAndAppearanceApplyOnlyWhenTheyChange) {
    AppModel& m = signedIn();
    appearances.clear();
    m.updateSettings([](OvellinSettings& s) { s.showInDock = !s.showInDock; });
    m.updateSettings([](OvellinSettings& s) { s.appearance = Appearance::dark; });
    // Touches neither the dock nor the appearance, so both counts must stay at one after it.
    m.updateSettings([](OvellinSettings& s) { s.maxRepos += 1; });
    EXPECT_EQ(dockPolicies, 1);
    EXPECT_EQ(appearances, std::vector<Appearance>{Appearance::dark});
}

TEST_F(AppModelFixture, TwoQuickChangesReachTheEngineInOrder) {
    AppModel& m = signedIn();
    runtime.runUntilIdle();
    ScriptedEngine& e = currentEngine();
    // Keeps each update open until the test answers it, which makes the queue behind the first one
    // visible.
    e.answerUpdatesAtOnce = false;
    e.updates.clear();
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 11; });
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 22; });
    runtime.runUntilIdle();
    ASSERT_EQ(e.updates.size(), 1u) << "the second waits for the first";
    // Both changes are made before the first hand-over runs, so it already reads 22 and the value
    // 11 is never sent.
    EXPECT_EQ(e.updates[0]->settings.maxRepos, 22) << "each hand-over sends the settings as they are then";
    e.updates[0]->done.answer(true);
    runtime.runUntilIdle();
    ASSERT_EQ(e.updates.size(), 2u);
    EXPECT_EQ(e.updates[1]->settings.maxRepos, 22);
    EXPECT_EQ(*e.updates[0]->expected, *e.updates[1]->expected)
        << "the second change came before the engine was handed the first one's generation: both carry it";
}

TEST_F(AppModelFixture, AnUnsavableSettingsFileIsReported) {
    AppModel& m = signedIn();
    const std::filesystem::path root = m.store.root();
    std::filesystem::remove_all(root);
    // A plain file in place of the folder makes writing anything below that path fail.
    std::ofstream(root) << "a file where the folder was";
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 7; });
    m.flushSettings();
    EXPECT_TRUE(m.problem->has_value());
    EXPECT_EQ(m.problemKind(), ProblemKind::settingsNotSaved);
    EXPECT_EQ(m.settings().maxRepos, 7) << "the change applies all the same";
}

// A save that works again clears the settings problem, and only that one:
// problems are told apart by kind, whatever their text reads.
TEST_F(AppModelFixture, ASavedSettingsFileClearsOnlyItsOwnProblem) {
    AppModel& m = signedIn();
    const std::filesystem::path root = m.store.root();
    // The text reads like a failed save while the kind is another, so clearing by text would
    // wrongly remove it.
    AppModelTestAccess::showProblem(m, ProblemKind::tokenNotRemoved, "Could not save the settings? No: a sign-out.");
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 5; });
    m.flushSettings();
    EXPECT_EQ(m.problemKind(), ProblemKind::tokenNotRemoved) << "another kind stays";
    EXPECT_EQ(*m.problem, std::optional<std::string>("Could not save the settings? No: a sign-out."));

    // The failed save now takes the place of the sign-out problem, which gives the last part a
    // settings problem to clear.
    std::filesystem::remove_all(root);
    std::ofstream(root) << "a file where the folder was";
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 7; });
    m.flushSettings();
    ASSERT_EQ(m.problemKind(), ProblemKind::settingsNotSaved);
    // The file has to go first, since a folder cannot be created where a file of that name stands.
    std::filesystem::remove(root);
    std::filesystem::create_directories(root);
    m.updateSettings([](OvellinSettings& s) { s.maxRepos = 9; });
    m.flushSettings();
    EXPECT_FALSE(m.problemKind());
    EXPECT_FALSE(m.problem->has_value());
}

TEST_F(AppModelFixture, RememberedOrganizationsIgnoreLetterCase) {
    AppModel& m = signedIn("acme");
    // Matches the remembered "acme", so nothing is added and the first spelling stays. The new
    // "beta" goes to the end and also appears in the list shown.
    m.rememberOrg("ACME");
    EXPECT_EQ(m.settings().knownOrgs, std::vector<std::string>{"acme"});
    m.rememberOrg("beta");
    EXPECT_EQ(m.settings().knownOrgs, (std::vector<std::string>{"acme", "beta"}));
    ASSERT_EQ(m.orgs->size(), 2u);
    EXPECT_EQ((*m.orgs)[1].login, "beta");
}

// A new engine holds its passes' results against the settings file, so the
// engine an organization change starts finds the new organization there.
TEST_F(AppModelFixture, AnOrganizationChangesEngineFindsItInTheFile) {
    AppModel& m = signedIn();
    runtime.runUntilIdle();
    const std::size_t before = engines.made.size();
    m.updateSettings([](OvellinSettings& s) { s.org = "beta"; });
    // Checked without running the queue or flushing: the engine is made within the settings change
    // itself, and the settings file must be written before that.
    ASSERT_EQ(engines.made.size(), before + 1);
    EXPECT_EQ(engines.storedWhenMade.back().org, "beta");
}

TEST_F(AppModelFixture, ChangingTheOrganizationWhileSignedOutMakesNoEngine) {
    // A stored session and a token in the keychain are not enough: without being signed in, the
    // change makes no engine, yet the stored snapshots and snoozes must still be empty afterwards.
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = make();
    m.updateSettings([](OvellinSettings& s) { s.org = "beta"; });
    runtime.runUntilIdle();
    EXPECT_TRUE(engines.made.empty());
    EXPECT_TRUE(store().allSnapshots().empty());
    EXPECT_TRUE(store().activeSnoozeIDs(now()).empty());
}

}  // namespace
}  // namespace ovellin::testing
