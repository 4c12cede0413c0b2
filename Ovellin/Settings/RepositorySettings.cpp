/*
 * Shows the repositories of the watched organization and decides which of them count as ticked.
 * The tick has two meanings: in the "all" mode a repository is ticked unless it is on the deny
 * list, in the "picked" mode only if it is on the allow list. Each change runs through a pure
 * function that takes the settings by value and returns the edited copy, which a small setter then
 * hands to the model. The body starts a load through the model, and the sections draw whatever
 * list the model holds at that time. Names in both lists are compared without regard to case,
 * while archived repositories are kept out of the counts, ticks and main rows.
 */
#include "Ovellin/Settings/RepositorySettings.h"

#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Settings/SettingsText.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/Runtime/Task.h"
#include "Platform/View/Formatting.h"

namespace ovellin {

namespace {

// Only the text is lowercased here, so the query must already have gone through
// RepositorySettings::query; an uppercase letter in it would never match. An empty query matches
// everything, including an empty description.
bool repoSearchContains(std::string_view text, const std::string& query) {
    using namespace view;
    return query.empty() || Unicode::lowercased(text).find(query) != std::string::npos;
}

// Ignoring case lets an entry saved as "Api" still cover a repository listed as "api".
bool repoListHolds(const std::vector<std::string>& list, std::string_view name) {
    using namespace view;
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return Unicode::equalsIgnoringCase(entry, name); });
}

// Removes all entries that match, not just the first, so duplicates and other spellings of the
// name go too.
void repoListRemove(std::vector<std::string>& list, std::string_view name) {
    using namespace view;
    std::erase_if(list, [&](const std::string& entry) { return Unicode::equalsIgnoringCase(entry, name); });
}

// Does the same for a group of names in one pass over the list. Entries that match none of the
// names keep their order, and an empty group changes nothing.
void repoListRemoveAll(std::vector<std::string>& list, const std::vector<std::string>& names) {
    using namespace view;
    std::erase_if(list, [&](const std::string& entry) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return Unicode::equalsIgnoringCase(entry, name); });
    });
}

// Hands the model's load task to the runtime and returns at once; the result reaches the view
// through the model's state. The buttons pass force as true, the automatic load when the tab
// appears passes false.
void startRepoLoad(AppModel* model, bool force) {
    using namespace view;
    spawn(model->loadRepoChoices(force));
}

// The mode picker writes through setMode rather than straight to the field, because changing the
// mode also rewrites the allow list.
view::View repoSelectionSection(AppModel& model) {
    using namespace view;
    AppModel* m = &model;
    const OvellinSettings& settings = model.settings();
    const Binding<RepoSelectionMode> mode([m] { return m->settings().repoSelectionMode; },
                                          [m](RepoSelectionMode value) { RepositorySettings::setMode(*m, value); });
    const bool picked = settings.repoSelectionMode == RepoSelectionMode::picked;
    std::vector<View> rows{
        View(Picker<RepoSelectionMode>(L10n::text("Watch"), mode,
                                       {{L10n::text("All repositories"), RepoSelectionMode::all},
                                        {L10n::text("Only the ones I pick"), RepoSelectionMode::picked}}))
            .pickerStyle(PickerStyle::radioGroup),
        Text(picked ? L10n::text("Only ticked repositories are watched. New repositories stay off until you tick "
                                 "them.")
                    : L10n::text("Every repository is watched, including new ones, unless you untick it."))
            .font(TextStyle::caption)
            .foregroundStyle(Color::secondary()),
    };
    // The warning is judged on the whole loaded list and not on the search result, so a search
    // that hides the ticked repositories doesn't raise it.
    if (RepositorySettings::showsNothingTickedWarning(model.repoChoices.get(), settings)) {
        rows.push_back(
            Label(Text(L10n::text("Nothing is ticked, so there is nothing to watch. Tick at least one repository.")),
                  Image("exclamationmark.triangle.fill"))
                .font(TextStyle::caption)
                .foregroundStyle(Color::orange())
                .accessibilityAlert());
    }
    return Section(View(), VStack(HorizontalAlignment::leading, 8, std::move(rows)));
}

// The counts cover all active repositories whatever the search says, while the All and None
// buttons act on the repositories that match it. The search text is captured by value, so a click
// uses the text this header was built with.
view::View repoListHeader(AppModel& model, const std::string& search, Date now) {
    using namespace view;
    AppModel* m = &model;
    const std::vector<RepoSummary>& choices = model.repoChoices.get();
    const OvellinSettings& settings = model.settings();
    const long long ticked = RepositorySettings::tickedCount(choices, settings);
    const long long total = RepositorySettings::activeRepoCount(choices);
    // Idle repositories are part of the ticked count as well. With 10 active repositories, 8
    // ticked and 3 of those idle, the "all" mode shows "8 of 10 watched · 3 idle, skipped until
    // pushed". The "picked" mode leaves the idle part out.
    const long long idle = RepositorySettings::idleTickedCount(choices, settings, now);
    const std::string count =
        settings.repoSelectionMode == RepoSelectionMode::all && idle > 0
            ? L10n::format("%lld of %lld watched · %lld idle, skipped until pushed",
                           "Repository list header: ticked count, total count, and how many ticked ones are idle",
                           {ticked, total, idle})
            : L10n::format("%lld of %lld watched", "Repository list header: ticked count of total count",
                           {ticked, total});
    return HStack({
        Text(count),
        Spacer(0),
        Button(L10n::text("All", "Button: tick every repository shown"),
               [m, search] { RepositorySettings::setAllShown(*m, search, true); })
            .buttonStyle(ButtonStyle::link),
        Button(L10n::text("None", "Button: untick every repository shown"),
               [m, search] { RepositorySettings::setAllShown(*m, search, false); })
            .buttonStyle(ButtonStyle::link),
        Button([m] { startRepoLoad(m, true); }, Image("arrow.clockwise"))
            .buttonStyle(ButtonStyle::borderless)
            .help(L10n::text("Reload the list from GitHub"))
            .accessibilityLabel(L10n::text("Reload the list from GitHub")),
    });
}

// Draws one active repository. The parts that depend on optional data, namely the description and
// the time since the last push, are added only when that data is there.
view::View repoRow(AppModel& model, const RepoSummary& repo, Date now) {
    using namespace view;
    AppModel* m = &model;
    const OvellinSettings& settings = model.settings();
    const std::string name = repo.name;
    // The getter keeps its own copy of the repository and asks the current settings for the tick,
    // so it follows a change of mode or lists. The setter needs just the name, which is what the
    // lists store.
    const Binding<bool> ticked([m, repo] { return RepositorySettings::isTicked(repo, m->settings()); },
                               [m, name](bool on) { RepositorySettings::setTicked(*m, name, on); });
    std::vector<View> nameLine{Text(repo.name).fontWeight(FontWeight::medium)};
    if (RepositorySettings::isIdle(repo, now)) {
        View badge = Text(L10n::text("idle 60d+")).font(TextStyle::caption2).foregroundStyle(Color::secondary());
        // The tooltip speaks of skipping, which the texts here tie to the "all" mode, so a picked
        // repository gets the badge without it.
        if (settings.repoSelectionMode == RepoSelectionMode::all)
            badge = badge.help(
                L10n::text("No pushes for 60 days. Ovellin skips it to save API calls until someone pushes again."));
        nameLine.push_back(std::move(badge));
    }
    std::vector<View> texts{HStack(VerticalAlignment::center, 6, std::move(nameLine))};
    if (repo.description && !repo.description->empty())
        texts.push_back(
            Text(*repo.description).font(TextStyle::caption).foregroundStyle(Color::secondary()).lineLimit(1));
    std::vector<View> row{
        Toggle(repo.name, ticked).labelsHidden(),
        Image(repo.isPrivate ? "lock.fill" : "globe")
            .font(TextStyle::caption)
            .foregroundStyle(Color::secondary())
            .frame(FrameSize{14.0})
            .help(repo.isPrivate ? L10n::text("Private", "Tooltip: private repository")
                                 : L10n::text("Public", "Tooltip: public repository")),
        VStack(HorizontalAlignment::leading, 1, std::move(texts)),
        Spacer(8),
    };
    if (repo.pushedAt) {
        row.push_back(Text(L10n::format("%@ ago",
                                        "Time since the last push; the argument is a short duration such as 3d",
                                        {Format::age(repo.pushedAt, now)}))
                          .font(TextStyle::caption)
                          .monospacedDigit()
                          .foregroundStyle(Color::secondary())
                          .help(L10n::format("Last push %@", {}, {abbreviatedDate(*repo.pushedAt, true)})));
    }
    return HStack(VerticalAlignment::center, 8, std::move(row));
}

// Chooses between loading, error, list and sign-in prompt, in that order. The search field stays
// above all four.
view::View repoListSection(AppModel& model, const view::Binding<std::string>& search, Date now) {
    using namespace view;
    AppModel* m = &model;
    const std::string searchText = search.get();
    const std::vector<RepoSummary>& choices = model.repoChoices.get();
    std::vector<View> rows{
        HStack({Image("magnifyingglass").foregroundStyle(Color::secondary()),
                TextField(L10n::text("Search"), search, L10n::text("Search by name or description"))
                    .textFieldStyle(TextFieldStyle::plain)
                    .labelsHidden()}),
    };
    // Loading and error take over only while there are no repositories to show. During a reload,
    // or after one that failed, the rows already loaded stay in place.
    if (model.loadingRepos.get() && choices.empty()) {
        rows.push_back(HStack({ProgressView().controlSize(ControlSize::small),
                               Text(L10n::text("Loading repositories from GitHub…")).foregroundStyle(Color::secondary())}));
    } else if (model.repoLoadError.get() && choices.empty()) {
        rows.push_back(HStack({Label(Text(*model.repoLoadError.get()), Image("exclamationmark.icloud"))
                                   .foregroundStyle(Color::orange())
                                   .font(TextStyle::caption)
                                   .accessibilityAlert(),
                               Spacer(0), Button(L10n::text("Try again"), [m] { startRepoLoad(m, true); })}));
    } else if (model.isDemo.get() || (model.token.get() && !model.settings().org.empty())) {
        // Reached with sample data, or with both a token and an organization. Rows are keyed by
        // repository name, so they keep their identity while the search narrows the list.
        const std::vector<RepoSummary> visible = RepositorySettings::visibleRepos(choices, searchText);
        rows.push_back(ForEach(visible, [](const RepoSummary& r) { return r.name; },
                               [&](const RepoSummary& r) { return repoRow(model, r, now); }));
        // The order of these tests matters, because an empty list also has no active repositories
        // and no visible ones. Testing visible first would blame the search in all three cases.
        if (choices.empty()) {
            rows.push_back(HStack({Text(L10n::text("No repositories loaded yet.")).foregroundStyle(Color::secondary()),
                                   Spacer(0),
                                   Button(L10n::text("Load", "Button: load the repository list from GitHub"),
                                          [m] { startRepoLoad(m, true); })}));
        } else if (RepositorySettings::activeRepoCount(choices) == 0) {
            // Every repository is archived: say so, rather than that the search matched nothing.
            rows.push_back(Text(L10n::text("No active repositories. Every repository here is archived.",
                                           "Repositories tab: the loaded list holds only archived repositories"))
                               .foregroundStyle(Color::secondary()));
        } else if (visible.empty()) {
            rows.push_back(Text(L10n::format("No repositories match “%@”.", {}, {searchText}))
                               .foregroundStyle(Color::secondary()));
        }
    } else {
        rows.push_back(Text(L10n::text("Sign in and choose an organization first.")).foregroundStyle(Color::secondary()));
    }
    return Section(repoListHeader(model, searchText, now), VStack(HorizontalAlignment::leading, 8, std::move(rows)));
}

// The caller leaves this section out when there is nothing to list. Its rows have no toggle, as
// archived repositories can't be ticked.
view::View repoArchivedSection(const std::vector<RepoSummary>& archived) {
    using namespace view;
    std::vector<View> rows;
    for (const RepoSummary& repo : archived) {
        std::vector<View> row{
            Image("archivebox").font(TextStyle::caption).foregroundStyle(Color::secondary()).frame(FrameSize{14.0}),
            Text(repo.name).foregroundStyle(Color::secondary()),
            Spacer(0),
        };
        if (repo.pushedAt)
            row.push_back(Text(L10n::format("last push %@", "The argument is a date",
                                            {abbreviatedDate(*repo.pushedAt, false)}))
                              .font(TextStyle::caption)
                              .foregroundStyle(Color::tertiary()));
        rows.push_back(HStack(VerticalAlignment::center, 8, std::move(row)).id(repo.name));
    }
    const long long count = static_cast<long long>(archived.size());
    std::string title = L10n::plural(count, "%lld archived repository, never watched",
                                     "%lld archived repositories, never watched",
                                     "Repositories tab: title of the list of archived repositories", {count});
    return Section(
        View(),
        VStack(HorizontalAlignment::leading, 8,
               {DisclosureGroup(Text(std::move(title)), VStack(HorizontalAlignment::leading, 6, std::move(rows))),
                Text(L10n::text("GitHub makes archived repositories read-only, so there is nothing to "
                                "watch. Unarchive one on GitHub to bring it back here."))
                    .font(TextStyle::caption)
                    .foregroundStyle(Color::secondary())}));
}

}  // namespace

// Gives the normal form that repoSearchContains expects: trimmed, then lowercased, so " API "
// becomes "api" and a search of spaces alone becomes empty and matches everything.
std::string RepositorySettings::query(std::string_view search) {
    using namespace view;
    return Unicode::lowercased(SettingsText::trimmingHorizontalSpace(search));
}

// Keeps the order of the loaded list. Both the rows and the All and None buttons use this
// function, so the buttons change the same repositories that the search shows.
std::vector<RepoSummary> RepositorySettings::visibleRepos(const std::vector<RepoSummary>& choices,
                                                          std::string_view search) {
    using namespace view;
    const std::string q = query(search);
    std::vector<RepoSummary> shown;
    for (const RepoSummary& repo : choices) {
        if (repo.isArchived) continue;
        // A missing description is treated as empty text, which matches only an empty query.
        if (repoSearchContains(repo.name, q) || repoSearchContains(repo.description.value_or(""), q))
            shown.push_back(repo);
    }
    return shown;
}

// Unlike the main list, this matches on the name alone, so a word found just in an archived
// repository's description doesn't bring it up.
std::vector<RepoSummary> RepositorySettings::archivedRepos(const std::vector<RepoSummary>& choices,
                                                           std::string_view search) {
    using namespace view;
    const std::string q = query(search);
    std::vector<RepoSummary> shown;
    for (const RepoSummary& repo : choices)
        if (repo.isArchived && repoSearchContains(repo.name, q)) shown.push_back(repo);
    return shown;
}

// This is the total in the header and ignores the search. Zero for a list that isn't empty means
// that everything in it is archived.
int RepositorySettings::activeRepoCount(const std::vector<RepoSummary>& choices) {
    using namespace view;
    return static_cast<int>(std::count_if(choices.begin(), choices.end(), [](const RepoSummary& r) { return !r.isArchived; }));
}

// Archived repositories are excluded explicitly, since isTicked looks only at the lists and would
// call an archived one ticked in the "all" mode. With b denied, and a, b and an archived c loaded,
// the count there is 1.
int RepositorySettings::tickedCount(const std::vector<RepoSummary>& choices, const OvellinSettings& settings) {
    using namespace view;
    return static_cast<int>(std::count_if(choices.begin(), choices.end(), [&](const RepoSummary& r) {
        return !r.isArchived && isTicked(r, settings);
    }));
}

// Applies the conditions of tickedCount plus idleness, so the result can't exceed the ticked count
// for the same input.
int RepositorySettings::idleTickedCount(const std::vector<RepoSummary>& choices, const OvellinSettings& settings,
                                        Date now) {
    using namespace view;
    return static_cast<int>(std::count_if(choices.begin(), choices.end(), [&](const RepoSummary& r) {
        return !r.isArchived && isTicked(r, settings) && isIdle(r, now);
    }));
}

bool RepositorySettings::isIdle(const RepoSummary& repo, Date now) {
    using namespace view;
    // A repository without a push date counts as idle, and this check also protects the
    // dereference below.
    if (!repo.pushedAt) return true;
    // The comparison is strict: a push exactly idleSeconds ago is not idle yet, one a moment
    // earlier is.
    return *repo.pushedAt < addingSeconds(now, -idleSeconds);
}

// Reads just the list that belongs to the current mode. The other list may still hold the name
// without any effect until the mode changes.
bool RepositorySettings::isTicked(const RepoSummary& repo, const OvellinSettings& settings) {
    using namespace view;
    return settings.repoSelectionMode == RepoSelectionMode::picked ? isAllowListed(settings, repo.name)
                                                                    : !isDenyListed(settings, repo.name);
}

bool RepositorySettings::isAllowListed(const OvellinSettings& settings, std::string_view name) {
    using namespace view;
    return repoListHolds(settings.repoAllowList, name);
}

bool RepositorySettings::isDenyListed(const OvellinSettings& settings, std::string_view name) {
    using namespace view;
    return repoListHolds(settings.repoDenyList, name);
}

// Uses the loaded list when there is one, since a name on the allow list may belong to no active
// repository and would then tick nothing.
bool RepositorySettings::showsNothingTickedWarning(const std::vector<RepoSummary>& choices,
                                                   const OvellinSettings& settings) {
    using namespace view;
    if (!choices.empty()) return tickedCount(choices, settings) == 0;
    // With nothing loaded, only the settings can tell. An empty allow list in the "picked" mode
    // surely ticks nothing, while the "all" mode can't be judged and gives no warning.
    return settings.repoSelectionMode == RepoSelectionMode::picked && settings.repoAllowList.empty();
}

// Edits the list that gives the tick its meaning in the current mode, and adds a name only if no
// spelling of it is there yet, so repeating a tick doesn't create duplicates.
OvellinSettings RepositorySettings::settingTicked(OvellinSettings settings, std::string_view name, bool on) {
    using namespace view;
    switch (settings.repoSelectionMode) {
        case RepoSelectionMode::all:
            // In this mode ticking means taking the name off the deny list, and the allow list is
            // left alone.
            if (on) repoListRemove(settings.repoDenyList, name);
            else if (!isDenyListed(settings, name)) settings.repoDenyList.emplace_back(name);
            break;
        case RepoSelectionMode::picked:
            if (on) {
                // Ticking here clears an old denial too. Otherwise the repository would turn up
                // unticked after a switch to the "all" mode, which keeps the deny list.
                repoListRemove(settings.repoDenyList, name);
                if (!isAllowListed(settings, name)) settings.repoAllowList.emplace_back(name);
            } else {
                // The deny list is not extended: a repository unticked here is off only because it
                // isn't allowed, and it is ticked again once the mode goes back to "all", unless
                // it was already denied.
                repoListRemove(settings.repoAllowList, name);
            }
            break;
    }
    return settings;
}

// Applies one tick state to the repositories that match the search and leaves the entries of all
// others as they are. With a and b allowed and a search that shows b and c, All gives a, b, c and
// None gives a.
OvellinSettings RepositorySettings::settingAllShown(OvellinSettings settings, const std::vector<RepoSummary>& choices,
                                                    std::string_view search, bool on) {
    using namespace view;
    std::vector<std::string> names;
    for (const RepoSummary& repo : visibleRepos(choices, search)) names.push_back(repo.name);
    switch (settings.repoSelectionMode) {
        case RepoSelectionMode::picked:
            // The shown names are removed even when they are about to be added, so appending them
            // can't create duplicates and the entries take the spelling of the loaded list.
            repoListRemoveAll(settings.repoAllowList, names);
            if (on) {
                repoListRemoveAll(settings.repoDenyList, names);
                settings.repoAllowList.insert(settings.repoAllowList.end(), names.begin(), names.end());
            }
            break;
        case RepoSelectionMode::all:
            // The mirror image of the picked case: All just lifts the denials, None lifts them and
            // then adds the shown names afresh. The allow list is not used in this mode and stays
            // unchanged.
            repoListRemoveAll(settings.repoDenyList, names);
            if (!on) settings.repoDenyList.insert(settings.repoDenyList.end(), names.begin(), names.end());
            break;
    }
    return settings;
}

// Carries the current selection over when the mode becomes "picked", so the user starts from what
// was watched and not from an empty list. The way back to "all" drops the allow list and lets the
// deny list decide.
OvellinSettings RepositorySettings::settingMode(OvellinSettings settings, const std::vector<RepoSummary>& choices,
                                                RepoSelectionMode mode) {
    using namespace view;
    if (settings.repoSelectionMode == mode) return settings;
    // The copy has to be taken before the mode changes, because the loop below asks the old
    // settings which repositories were included.
    const OvellinSettings before = settings;
    settings.repoSelectionMode = mode;
    switch (mode) {
        case RepoSelectionMode::picked:
            // Nothing loaded (not yet, failed, still loading): nothing to judge
            // what was ticked by, so the allow list stays as it was.
            if (choices.empty()) break;
            // The allow list is rebuilt from nothing, so stale entries don't survive. If the old
            // settings include a and c but not b, it becomes a, c; archived repositories are left
            // out even if included.
            settings.repoAllowList.clear();
            for (const RepoSummary& repo : choices)
                if (!repo.isArchived && before.includesRepo(repo.name)) settings.repoAllowList.push_back(repo.name);
            break;
        // The deny list is kept, so repositories unticked earlier in the "all" mode are unticked
        // again. Once cleared, the allow list can be refilled on a later switch only if
        // repositories are loaded by then.
        case RepoSelectionMode::all: settings.repoAllowList.clear(); break;
    }
    return settings;
}

// The model's settings are copied into the pure function, and the model sees the change as one
// setSettings call.
void RepositorySettings::setTicked(AppModel& model, std::string_view name, bool on) {
    using namespace view;
    model.setSettings(settingTicked(model.settings(), name, on));
}

// Reads the repository list at the time of the click, so a list reloaded since the header was
// drawn is the one that is filtered.
void RepositorySettings::setAllShown(AppModel& model, std::string_view search, bool on) {
    using namespace view;
    model.setSettings(settingAllShown(model.settings(), model.repoChoices.get(), search, on));
}

void RepositorySettings::setMode(AppModel& model, RepoSelectionMode mode) {
    using namespace view;
    // Picking the current mode again ends here without a write; settingMode would return the same
    // settings, but they would still be passed to setSettings.
    if (model.settings().repoSelectionMode == mode) return;
    model.setSettings(settingMode(model.settings(), model.repoChoices.get(), mode));
}

// Joins what a load depends on into one string: the organization, whether there is a token,
// whether access blocks the organization, and the demo flag. A signed-in user watching "acme"
// without a block gives "acme|true|false|false". Only the presence of the token goes in, not its
// value.
std::string RepositorySettings::loadKey(const AppModel& model) {
    using namespace view;
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return model.settings().org + "|" + flag(model.token.get().has_value()) + "|" +
           flag(model.accessBlocksCurrentOrg()) + "|" + flag(model.isDemo.get());
}

view::View RepositorySettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    // The search text is view state and not part of the settings, so typing never writes to the
    // model's settings.
    const Binding<std::string> search = context.state<std::string>("search", "");
    // Taken once per build, so the idle count in the header and the badges in the rows are judged
    // against the same moment.
    const Date now = Runtime::current().wallNow();
    const std::vector<RepoSummary> archived = archivedRepos(model->repoChoices.get(), search.get());
    // The load: when the tab shows, and again whenever the key changes (the
    // section then enters the tree afresh). The model ignores a load while
    // one runs and one that is not needed.
    std::vector<View> sections{
        repoSelectionSection(*model).onAppear([model] { startRepoLoad(model, false); }).id("load|" + loadKey(*model)),
        repoListSection(*model, search, now)};
    // The archived list follows the search as well, so the section disappears when no archived
    // name matches.
    if (!archived.empty()) sections.push_back(repoArchivedSection(archived));
    return Form(std::move(sections));
}

}  // namespace ovellin
