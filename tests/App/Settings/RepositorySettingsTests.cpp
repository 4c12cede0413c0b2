// The Repositories tab as a view tree over a signed-in model whose scripted
// engine answers the repository list: what the list section shows in each
// state (loading, failed, loaded, no match, only archived, signed out,
// sample data), the header's counts, the warning, and that ticks, "All",
// "None", the mode picker and the load buttons reach the model's settings
// and its loads.
#include <gtest/gtest.h>

#include "Ovellin/Settings/RepositorySettings.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Model/DemoData.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"

namespace ovellin {
namespace {

using testing::SettingsFixture;

// With no push date given, pushedAt stays empty, which the tab counts as idle. The other fields
// keep RepoSummary's defaults.
RepoSummary repoNamed(std::string name, bool archived = false, std::optional<Date> pushed = std::nullopt) {
    RepoSummary r;
    r.name = std::move(name);
    r.isArchived = archived;
    r.pushedAt = pushed;
    return r;
}

// Each list request made by the tab is recorded in the engine's repoCalls and stays open until a
// test answers or fails it, so a test can look at the tab in between. The tree is laid out again
// with relayout() before new texts are read.
class RepositorySettingsTest : public SettingsFixture {
protected:
    // Signed in to "acme" with the tab shown: its load waits for the engine.
    std::unique_ptr<view::ViewTree> shownSignedIn() {
        // Sign-in has to settle before the tab is built. The second run lets the load that the tab
        // starts get as far as the engine, and the layout then draws the waiting state.
        signedIn("acme");
        runtime.runUntilIdle();
        auto tree = tab(RepositorySettings());
        runtime.runUntilIdle();
        relayout(*tree);
        return tree;
    }
    // Answers the newest call, so after a reload or "Try again" the list goes to the second
    // request. The assertion guards back() on an empty vector, and it leaves only this helper, not
    // the calling test.
    void answerRepos(std::vector<RepoSummary> repos) {
        ASSERT_FALSE(currentEngine().repoCalls.empty());
        currentEngine().repoCalls.back()->answer(std::move(repos));
        runtime.runUntilIdle();
    }
    // One repository for each case the tab tells apart: "web" was pushed 3600 seconds ago and
    // reads "1h ago", "api" has no push date and is idle, and "old" is archived, so it is left out
    // of the watched counts. That makes two active repositories and one archived.
    std::vector<RepoSummary> sample() {
        return {repoNamed("web", false, addingSeconds(now(), -3600)), repoNamed("api", false),
                repoNamed("old", true, addingSeconds(now(), -86400 * 400))};
    }
};

TEST_F(RepositorySettingsTest, TheListSectionFollowsTheLoad) {
    auto tree = shownSignedIn();
    ASSERT_EQ(currentEngine().repoCalls.size(), 1u) << "showing the tab loads the list";
    EXPECT_TRUE(shows(*tree, "Loading repositories from GitHub…"));
    EXPECT_TRUE(shows(*tree, "0 of 0 watched"));
    // An unloaded list also gives "0 of 0", but that is no choice by the user, so the warning has
    // to wait for the list.
    EXPECT_FALSE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."));

    answerRepos(sample());
    relayout(*tree);
    EXPECT_FALSE(shows(*tree, "Loading repositories from GitHub…"));
    EXPECT_TRUE(shows(*tree, "web"));
    EXPECT_TRUE(shows(*tree, "api"));
    EXPECT_TRUE(shows(*tree, "1h ago"));
    EXPECT_TRUE(shows(*tree, "idle 60d+")) << "api was never pushed";
    // Nothing is on the deny list yet, so both active repositories count as watched. "api" is
    // counted in the 2 and again as the 1 idle.
    EXPECT_TRUE(shows(*tree, "2 of 2 watched · 1 idle, skipped until pushed"));
    EXPECT_TRUE(shows(*tree, "1 archived repository, never watched"));
    EXPECT_FALSE(shows(*tree, "old")) << "the archived group starts collapsed";

    // A reload keeps the list on screen; a failing one shows no error.
    press(*tree, "Reload the list from GitHub");
    runtime.runUntilIdle();
    ASSERT_EQ(currentEngine().repoCalls.size(), 2u);
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "web"));
    EXPECT_FALSE(shows(*tree, "Loading repositories from GitHub…"));
    // The list from the first load is still there to show, so this failure changes nothing on
    // screen, unlike a failed first load.
    currentEngine().repoCalls.back()->fail(std::make_exception_ptr(GitHubError::http(500, "boom")));
    runtime.runUntilIdle();
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "web"));
    EXPECT_FALSE(hasElement(*tree, "Try again"));
}

TEST_F(RepositorySettingsTest, AFailedFirstLoadOffersTryAgain) {
    auto tree = shownSignedIn();
    // No earlier list exists to fall back on, so here the error text and a retry button are shown.
    currentEngine().repoCalls.back()->fail(std::make_exception_ptr(GitHubError::http(500, "boom")));
    runtime.runUntilIdle();
    relayout(*tree);
    // Stops the test when no error is set, because the next line dereferences it.
    ASSERT_TRUE(model->repoLoadError.get());
    EXPECT_TRUE(shows(*tree, *model->repoLoadError.get()));
    press(*tree, "Try again");
    runtime.runUntilIdle();
    EXPECT_EQ(currentEngine().repoCalls.size(), 2u);
    answerRepos(sample());
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "web"));
}

TEST_F(RepositorySettingsTest, TicksAndButtonsWriteTheSettings) {
    auto tree = shownSignedIn();
    answerRepos(sample());
    relayout(*tree);
    // Sets the tick through the control's binding. In the starting mode an unticked repository is
    // stored by name on the deny list, and ticked ones are not stored at all.
    control(*tree, "web").isOn.set(false);
    EXPECT_EQ(model->settings().repoDenyList, std::vector<std::string>{"web"});
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "1 of 2 watched · 1 idle, skipped until pushed"));

    press(*tree, "None");
    // "None" denies the active repositories only: the archived "old" is not added.
    EXPECT_EQ(model->settings().repoDenyList, (std::vector<std::string>{"web", "api"}));
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."));

    press(*tree, "All");
    EXPECT_TRUE(model->settings().repoDenyList.empty());

    // Switching to "picked" keeps what was ticked.
    control(*tree, "api").isOn.set(false);
    relayout(*tree);
    // The picker's selection is an index, and 1 stands for picked. At this moment "api" is
    // unticked and "web" ticked, so the switch writes just "web" to the allow list and the watched
    // set stays the same.
    control(*tree, "Watch").as<view::PickerControl>()->selection.set(1);
    EXPECT_EQ(model->settings().repoSelectionMode, RepoSelectionMode::picked);
    EXPECT_EQ(model->settings().repoAllowList, std::vector<std::string>{"web"});
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "1 of 2 watched")) << "no idle part in picked mode";
    EXPECT_TRUE(shows(*tree, "Only ticked repositories are watched. New repositories stay off until you tick them."));
}

TEST_F(RepositorySettingsTest, SearchNarrowsTheRowsButNotTheCounts) {
    auto tree = shownSignedIn();
    answerRepos(sample());
    // Finds the search field by its control kind. Nodes that are not controls give null from as(),
    // hence the check before kind is read.
    const auto field = tree->root()->find([](const view::Node& n) {
        const auto* c = n.as<view::ControlData>();
        return c && c->kind == view::ControlKind::textField;
    });
    ASSERT_TRUE(field);
    field->as<view::ControlData>()->as<view::TextFieldControl>()->text.set("zz ");
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "No repositories match “zz ”.")) << "the search text exactly as typed";
    // The counts come from the whole list, while the rows and the archived group follow the
    // search. "old" does not match "zz " either, so its group line goes away.
    EXPECT_TRUE(shows(*tree, "2 of 2 watched · 1 idle, skipped until pushed"));
    EXPECT_FALSE(shows(*tree, "1 archived repository, never watched"));
}

TEST_F(RepositorySettingsTest, OnlyArchivedRepositoriesAreSaidToBeSo) {
    auto tree = shownSignedIn();
    answerRepos({repoNamed("x", true), repoNamed("y", true)});
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "No active repositories. Every repository here is archived."));
    // The search text is empty here, and an empty list of active rows must not be reported as a
    // search without a match.
    EXPECT_FALSE(shows(*tree, "No repositories match “”."));
    EXPECT_TRUE(shows(*tree, "0 of 0 watched"));
    // The counts are the same "0 of 0" as during a load, but now the list is known, so the warning
    // does appear.
    EXPECT_TRUE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."));
    EXPECT_TRUE(shows(*tree, "2 archived repositories, never watched"));
}

TEST_F(RepositorySettingsTest, PickingBeforeTheListLoadsKeepsTheAllowListAndWarnsWhenEmpty) {
    auto tree = shownSignedIn();  // the load is still running
    model->updateSettings([](OvellinSettings& s) { s.repoAllowList = {"kept"}; });
    relayout(*tree);
    // Without a loaded list there are no ticks to copy, so the switch leaves the allow list as it
    // was. Had it copied the empty rows, "kept" would be lost.
    control(*tree, "Watch").as<view::PickerControl>()->selection.set(1);
    EXPECT_EQ(model->settings().repoSelectionMode, RepoSelectionMode::picked);
    EXPECT_EQ(model->settings().repoAllowList, std::vector<std::string>{"kept"});
    relayout(*tree);
    EXPECT_FALSE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."));

    control(*tree, "Watch").as<view::PickerControl>()->selection.set(0);
    // Going back to the first mode empties the allow list, so the next switch to picked starts
    // with nothing.
    EXPECT_TRUE(model->settings().repoAllowList.empty());
    control(*tree, "Watch").as<view::PickerControl>()->selection.set(1);
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."))
        << "picked with nothing on the allow list watches nothing, list or not";
}

TEST_F(RepositorySettingsTest, SignedOutAsksToSignInAndSampleDataListsTheSamples) {
    makeModel();
    auto tree = tab(RepositorySettings());
    runtime.runUntilIdle();
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "Sign in and choose an organization first."));
    EXPECT_TRUE(shows(*tree, "0 of 0 watched"));
    // Being signed out is not the same as having ticked nothing, so only the sign-in text is
    // expected.
    EXPECT_FALSE(shows(*tree, "Nothing is ticked, so there is nothing to watch. Tick at least one repository."));

    model->startSampleData();
    runtime.runUntilIdle();
    relayout(*tree);  // the key changed: the tab loads again
    runtime.runUntilIdle();
    relayout(*tree);
    ASSERT_FALSE(model->repoChoices->empty());
    // Takes the first row the tab itself would list for an empty search, so the test does not
    // depend on the names in the sample data. The assertion above keeps front() off an empty list.
    const std::string first = RepositorySettings::visibleRepos(model->repoChoices.get(), "").front().name;
    EXPECT_TRUE(shows(*tree, first));
    control(*tree, first).isOn.set(false);
    EXPECT_EQ(model->settings().repoDenyList, std::vector<std::string>{first});
}

// A changed key makes the tab load again. Its first part is the organization, followed by three
// flags.
TEST_F(RepositorySettingsTest, TheLoadKeyNamesWhatStartsALoad) {
    AppModel& m = signedIn("acme");
    EXPECT_EQ(RepositorySettings::loadKey(m), "acme|true|false|false");
    // Changes the access alone. Organization and second flag stay as they were, and the third flag
    // turns true for notMember, so losing membership changes the key.
    writeModel([&](AppModel& target) { AppModelTestAccess::set(target.access, testing::accessOf("acme", OrgAccess::State::notMember, now())); });
    EXPECT_EQ(RepositorySettings::loadKey(m), "acme|true|true|false");
    m.signOut();
    runtime.runUntilIdle();
    // Signing out empties the organization and turns both the second and the third flag back to
    // false.
    EXPECT_EQ(RepositorySettings::loadKey(m), "|false|false|false");
}

}  // namespace
}  // namespace ovellin
