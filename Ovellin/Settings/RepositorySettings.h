// The Repositories tab: which repositories of the watched organization the
// watchers look at. In "all" mode every repository is watched but the
// unticked ones (the deny list); in "picked" mode only the ticked ones (the
// allow list). The rules below decide what the tab shows, counts and ticks
// and how each action edits the two lists; they are pure functions of the
// loaded list, the settings and the search text, so the view only reads the
// model and writes its settings. The view's one state is the search text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Date.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct RepositorySettings {
    // A repository without a push for longer than this is idle (60 days).
    static constexpr double idleSeconds = 5'184'000;

    view::View body(view::ViewContext& context) const;

    // MARK: What is shown and counted

    // The search text without horizontal white space at both ends, lower-cased.
    static std::string query(std::string_view search);
    // The repositories that are not archived and match the search by name or description.
    static std::vector<RepoSummary> visibleRepos(const std::vector<RepoSummary>& choices, std::string_view search);
    // The archived repositories whose name matches the search.
    static std::vector<RepoSummary> archivedRepos(const std::vector<RepoSummary>& choices, std::string_view search);
    // Counts over the whole list, never archived ones, whatever the search.
    static int activeRepoCount(const std::vector<RepoSummary>& choices);
    static int tickedCount(const std::vector<RepoSummary>& choices, const OvellinSettings& settings);
    static int idleTickedCount(const std::vector<RepoSummary>& choices, const OvellinSettings& settings, Date now);
    static bool isIdle(const RepoSummary& repo, Date now);
    // The same test as OvellinSettings::includesRepo.
    static bool isTicked(const RepoSummary& repo, const OvellinSettings& settings);
    static bool isAllowListed(const OvellinSettings& settings, std::string_view name);
    static bool isDenyListed(const OvellinSettings& settings, std::string_view name);
    // Whether the orange "nothing is ticked" warning shows: a loaded list of
    // which nothing is ticked, or "picked" mode with an empty allow list
    // while no list is loaded (nothing will be watched either way).
    static bool showsNothingTickedWarning(const std::vector<RepoSummary>& choices, const OvellinSettings& settings);

    // MARK: Edits (each returns the changed copy of `settings`)

    static OvellinSettings settingTicked(OvellinSettings settings, std::string_view name, bool on);
    static OvellinSettings settingAllShown(OvellinSettings settings, const std::vector<RepoSummary>& choices,
                                           std::string_view search, bool on);
    // Switching to "picked" ticks what "all" watched among the loaded
    // repositories; with no list loaded the allow list is kept as it is.
    static OvellinSettings settingMode(OvellinSettings settings, const std::vector<RepoSummary>& choices,
                                       RepoSelectionMode mode);

    // MARK: On the model (one write of its settings each)

    static void setTicked(AppModel& model, std::string_view name, bool on);
    static void setAllShown(AppModel& model, std::string_view search, bool on);
    static void setMode(AppModel& model, RepoSelectionMode mode);
    // Changes exactly when the organization, the presence of a token, the
    // access block or sample-data mode changes: "org|token|blocked|demo".
    static std::string loadKey(const AppModel& model);
};

}  // namespace ovellin
