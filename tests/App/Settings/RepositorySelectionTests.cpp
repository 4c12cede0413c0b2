// The repository selection rules of the Repositories tab: what is shown,
// counted and ticked, and how each action edits the allow and deny lists,
// as one table of cases (mode, lists, loaded repositories, search, action
// -> lists), plus the idle boundary and when the "nothing is ticked"
// warning shows.
#include <gtest/gtest.h>

#include <functional>

#include "Ovellin/Settings/RepositorySettings.h"

namespace ovellin {
namespace {

using SelectionNames = std::vector<std::string>;

// The push date stays unset, which the idle rule treats as never pushed. Tests that need a recent
// push set the date themselves.
RepoSummary activeRepo(std::string name, std::optional<std::string> description = std::nullopt) {
    RepoSummary r;
    r.name = std::move(name);
    r.description = std::move(description);
    return r;
}

RepoSummary archivedRepo(std::string name, std::optional<std::string> description = std::nullopt) {
    RepoSummary r = activeRepo(std::move(name), std::move(description));
    r.isArchived = true;
    return r;
}

// Both lists can be filled whatever the mode, so the cases can check what happens to the list that
// the mode doesn't use.
OvellinSettings selectionOf(RepoSelectionMode mode, SelectionNames allow, SelectionNames deny) {
    OvellinSettings s;
    s.repoSelectionMode = mode;
    s.repoAllowList = std::move(allow);
    s.repoDenyList = std::move(deny);
    return s;
}

using SelectionEdit = std::function<OvellinSettings(const OvellinSettings&, const std::vector<RepoSummary>&, const std::string&)>;

// Ticking one repository depends on its name alone, so the loaded repositories and the search are
// ignored. The name is captured by value because the returned function runs long after this call
// has ended.
SelectionEdit tickEdit(std::string name, bool on) {
    return [name, on](const OvellinSettings& s, const std::vector<RepoSummary>&, const std::string&) {
        return RepositorySettings::settingTicked(s, name, on);
    };
}
// This edit needs the search, because it may change only the repositories that are shown.
SelectionEdit allShownEdit(bool on) {
    return [on](const OvellinSettings& s, const std::vector<RepoSummary>& repos, const std::string& search) {
        return RepositorySettings::settingAllShown(s, repos, search, on);
    };
}
// A change of mode works on the loaded repositories whatever the search is, so the search is left
// out of the call.
SelectionEdit modeEdit(RepoSelectionMode mode) {
    return [mode](const OvellinSettings& s, const std::vector<RepoSummary>& repos, const std::string&) {
        return RepositorySettings::settingMode(s, repos, mode);
    };
}

constexpr RepoSelectionMode kAll = RepoSelectionMode::all;
constexpr RepoSelectionMode kPicked = RepoSelectionMode::picked;

// Each case applies one edit and compares the mode and both lists, in order. Names match whatever
// their letter case. Ticking a single repository leaves an entry that matches as it is, so "API"
// stays for "api".
TEST(RepositorySelectionRules, EditsOfTheLists) {
    // The archived "d" shows that going from all to picked ticks active repositories only: of a, b
    // and c, the denied b is left out, which gives a and c.
    const std::vector<RepoSummary> abcd{activeRepo("a"), activeRepo("b"), activeRepo("c"), archivedRepo("d")};
    // With the search "web" the shown ones are web-app and web-site, as web-old is archived.
    // Ticking all of them takes the old entry "Web-App" out and appends both names as loaded, so
    // {Web-App, core} becomes {core, web-app, web-site}. With "site" only web-site is shown, so
    // unticking leaves web-app and core alone. "elsewhere" isn't loaded and therefore survives
    // even an empty search.
    const std::vector<RepoSummary> webs{activeRepo("web-app"), activeRepo("web-site"), activeRepo("core"),
                                        archivedRepo("web-old")};
    const struct {
        const char* name;
        OvellinSettings before;
        std::vector<RepoSummary> repos;
        std::string search;
        SelectionEdit action;
        RepoSelectionMode mode;
        SelectionNames allow;
        SelectionNames deny;
    } cases[] = {
        {"picked: unticking removes the entry in another letter case", selectionOf(kPicked, {"API"}, {}),
         {activeRepo("api")}, "", tickEdit("api", false), kPicked, {}, {}},
        {"picked: ticking adds no second entry and clears the deny list", selectionOf(kPicked, {"API"}, {"Api"}),
         {activeRepo("api")}, "", tickEdit("api", true), kPicked, {"API"}, {}},
        {"picked: ticking appends the name as written", selectionOf(kPicked, {"gone"}, {}), {activeRepo("Api")}, "",
         tickEdit("Api", true), kPicked, {"gone", "Api"}, {}},
        {"picked: unticking leaves the deny list", selectionOf(kPicked, {"web", "core"}, {"x"}), {activeRepo("web")},
         "", tickEdit("web", false), kPicked, {"core"}, {"x"}},
        {"all: ticking removes every same name", selectionOf(kAll, {}, {"Web", "web", "core"}), {activeRepo("web")},
         "", tickEdit("web", true), kAll, {}, {"core"}},
        {"all: unticking appends once", selectionOf(kAll, {}, {}), {activeRepo("web")}, "", tickEdit("web", false), kAll,
         {}, {"web"}},
        {"all: unticking a name already denied in another case", selectionOf(kAll, {}, {"WEB"}), {activeRepo("web")},
         "", tickEdit("web", false), kAll, {}, {"WEB"}},
        {"picked: All ticks the shown ones as the list writes them", selectionOf(kPicked, {"Web-App", "core"}, {}),
         webs, "web", allShownEdit(true), kPicked, {"core", "web-app", "web-site"}, {}},
        {"picked: All clears the shown names from the deny list", selectionOf(kPicked, {}, {"WEB-SITE", "x"}), webs,
         "web", allShownEdit(true), kPicked, {"web-app", "web-site"}, {"x"}},
        {"picked: None removes the shown names only", selectionOf(kPicked, {"web-app", "core"}, {"d"}), webs, "site",
         allShownEdit(false), kPicked, {"web-app", "core"}, {"d"}},
        {"picked: None with an empty search", selectionOf(kPicked, {"web-app", "core", "elsewhere"}, {"d"}), webs, "",
         allShownEdit(false), kPicked, {"elsewhere"}, {"d"}},
        {"all: None denies every shown name after the others", selectionOf(kAll, {}, {"x", "Core"}), webs, "",
         allShownEdit(false), kAll, {}, {"x", "web-app", "web-site", "core"}},
        {"all: All removes the shown names and appends nothing", selectionOf(kAll, {}, {"web-app", "x"}), webs, "  ",
         allShownEdit(true), kAll, {}, {"x"}},
        {"All while the search matches nothing", selectionOf(kPicked, {"core"}, {}), webs, "zzz", allShownEdit(true),
         kPicked, {"core"}, {}},
        {"None with nothing loaded", selectionOf(kAll, {}, {"x"}), {}, "", allShownEdit(false), kAll, {}, {"x"}},
        {"a search with spaces matches by description", selectionOf(kPicked, {}, {}),
         {activeRepo("api", std::string("The Web frontend")), activeRepo("db"), archivedRepo("Web-old")}, "\t Web ",
         allShownEdit(true), kPicked, {"api"}, {}},
        {"all to picked ticks what all watched", selectionOf(kAll, {"stale"}, {"b"}), abcd, "",
         modeEdit(kPicked), kPicked, {"a", "c"}, {"b"}},
        {"picked back to all empties the allow list", selectionOf(kPicked, {"a", "c"}, {"b"}), abcd, "",
         modeEdit(kAll), kAll, {}, {"b"}},
        {"to picked with no list loaded keeps the allow list", selectionOf(kAll, {"kept", "also"}, {"b"}), {}, "",
         modeEdit(kPicked), kPicked, {"kept", "also"}, {"b"}},
        {"to picked with no list and no allow list", selectionOf(kAll, {}, {}), {}, "", modeEdit(kPicked), kPicked,
         {}, {}},
        {"the same mode changes nothing", selectionOf(kPicked, {"x"}, {"y"}), abcd, "", modeEdit(kPicked), kPicked,
         {"x"}, {"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OvellinSettings after = c.action(c.before, c.repos, c.search);
        EXPECT_EQ(after.repoSelectionMode, c.mode);
        EXPECT_EQ(after.repoAllowList, c.allow);
        EXPECT_EQ(after.repoDenyList, c.deny);
        // The three fields an edit may change are put back to their old values in a copy. If the
        // copy then differs from the settings before, the edit touched something it should not
        // have.
        OvellinSettings others = after;
        others.repoSelectionMode = c.before.repoSelectionMode;
        others.repoAllowList = c.before.repoAllowList;
        others.repoDenyList = c.before.repoDenyList;
        EXPECT_EQ(others, c.before) << "nothing else changes";
    }
}

// The tick shown in the tab and the filter of the settings must not disagree, or a repository
// would look watched and be left out. The four settings cover both modes, names in another letter
// case, a filled list that the mode ignores, and empty lists.
TEST(RepositorySelectionRules, TickedIsWhatTheFilterIncludes) {
    const std::vector<RepoSummary> repos{activeRepo("api"), activeRepo("Web"), activeRepo("db")};
    for (const OvellinSettings& s : {selectionOf(kPicked, {"API", "web"}, {"db"}), selectionOf(kAll, {"db"}, {"WEB"}),
                                     selectionOf(kPicked, {}, {}), selectionOf(kAll, {}, {})}) {
        for (const RepoSummary& r : repos)
            EXPECT_EQ(RepositorySettings::isTicked(r, s), s.includesRepo(r.name))
                << r.name << " in " << RepoSelectionModes::rawValue(s.repoSelectionMode);
    }
}

TEST(RepositorySelectionRules, ShownArchivedAndCounted) {
    const std::vector<RepoSummary> repos{activeRepo("web-app"), activeRepo("api", std::string("Web frontend")),
                                         archivedRepo("web-legacy"), archivedRepo("old", std::string("web stuff")),
                                         activeRepo("db")};
    // Names alone are compared, in order, so the result must also keep the order in which the
    // repositories were loaded.
    auto names = [](const std::vector<RepoSummary>& list) {
        SelectionNames out;
        for (const auto& r : list) out.push_back(r.name);
        return out;
    };
    // An active repository matches by name or description: " Web " finds "api" through "Web
    // frontend". Spaces around the search are dropped and letter case is ignored. A line break
    // stays part of the search, so it counts as a real search that finds nothing, not as an empty
    // one that shows everything.
    const struct {
        const char* search;
        SelectionNames visible;
        SelectionNames archived;
    } cases[] = {
        {"", {"web-app", "api", "db"}, {"web-legacy", "old"}},
        {" Web ", {"web-app", "api"}, {"web-legacy"}},  // an archived one's description is not searched
        {"DB", {"db"}, {}},
        {"zzz", {}, {}},
        {"\n", {}, {}},  // line breaks are not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(RepositorySettings::visibleRepos(repos, c.search)), c.visible);
        EXPECT_EQ(names(RepositorySettings::archivedRepos(repos, c.search)), c.archived);
    }
    // The counts ignore the search and never include archived repositories.
    EXPECT_EQ(RepositorySettings::activeRepoCount(repos), 3);
    // Three are active and "db" is denied, which leaves two. Denying the archived "web-legacy"
    // takes nothing off, since it was never counted.
    EXPECT_EQ(RepositorySettings::tickedCount(repos, selectionOf(kAll, {}, {"db", "web-legacy"})), 2);
    // Both names are on the allow list, but "old" is archived, so only "api" counts.
    EXPECT_EQ(RepositorySettings::tickedCount(repos, selectionOf(kPicked, {"old", "api"}, {})), 1);
    EXPECT_EQ(RepositorySettings::activeRepoCount({activeRepo("a"), archivedRepo("b"), activeRepo("c")}), 2);
}

TEST(RepositorySelectionRules, IdleAfterSixtyDays) {
    // A fixed moment stands in for the clock, so the boundary can be tested to the second.
    const Date now = dateFromSeconds(1'750'000'000);
    auto pushed = [](Date at) {
        RepoSummary r = activeRepo("r");
        r.pushedAt = at;
        return r;
    };
    EXPECT_TRUE(RepositorySettings::isIdle(activeRepo("never pushed"), now));
    // Sixty days are 60 × 86,400 = 5,184,000 seconds. Exactly that age is not yet idle, and one
    // second more is, so the comparison is strict.
    EXPECT_FALSE(RepositorySettings::isIdle(pushed(addingSeconds(now, -5'184'000)), now)) << "exactly 60 days";
    EXPECT_TRUE(RepositorySettings::isIdle(pushed(addingSeconds(now, -5'184'001)), now));
    EXPECT_FALSE(RepositorySettings::isIdle(pushed(addingSeconds(now, -3600)), now));
    EXPECT_FALSE(RepositorySettings::isIdle(pushed(addingSeconds(now, 3600)), now)) << "a push in the future";

    const std::vector<RepoSummary> repos{activeRepo("never"), pushed(addingSeconds(now, -86400)),
                                         archivedRepo("archived-never")};
    // Only "never" counts: "r" was pushed a day ago, and the archived one is left out although it
    // has no push date either. Once "never" is unticked in the next check, nothing idle is ticked
    // any more.
    EXPECT_EQ(RepositorySettings::idleTickedCount(repos, selectionOf(kAll, {}, {}), now), 1);
    EXPECT_EQ(RepositorySettings::idleTickedCount(repos, selectionOf(kAll, {}, {"never"}), now), 0);
}

// With a loaded list the warning depends on the active repositories that are ticked, so a list of
// archived ones alone brings it up even in the all mode. With no list there is nothing to count
// and the settings decide: the all mode gives no warning, and the picked mode warns only when its
// allow list is empty. That is why the unmatched name "gone" warns with a loaded list, while
// "kept" without one does not.
TEST(RepositorySelectionRules, TheNothingTickedWarning) {
    const std::vector<RepoSummary> loaded{activeRepo("a"), activeRepo("b")};
    const std::vector<RepoSummary> onlyArchived{archivedRepo("x"), archivedRepo("y")};
    const struct {
        const char* name;
        std::vector<RepoSummary> repos;
        OvellinSettings settings;
        bool shows;
    } cases[] = {
        {"all, nothing denied", loaded, selectionOf(kAll, {}, {}), false},
        {"all, every one unticked", loaded, selectionOf(kAll, {}, {"A", "b"}), true},
        {"picked, one ticked", loaded, selectionOf(kPicked, {"b"}, {}), false},
        {"picked, none ticked", loaded, selectionOf(kPicked, {"gone"}, {}), true},
        {"only archived repositories", onlyArchived, selectionOf(kAll, {}, {}), true},
        {"signed out, all", {}, selectionOf(kAll, {}, {}), false},
        {"no list, picked with an empty allow list", {}, selectionOf(kPicked, {}, {}), true},
        {"no list, picked with names kept", {}, selectionOf(kPicked, {"kept"}, {}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepositorySettings::showsNothingTickedWarning(c.repos, c.settings), c.shows) << c.name;
}

}  // namespace
}  // namespace ovellin
