// Which organization is watched and whether it may be: the organization
// list, the access check and its recheck, the engine's replacement, the end
// of a sign-in, the currency test and the repository list.
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

const Logger& organizationLog() {
    static const Logger logger("app.ovellin", "Organization");
    return logger;
}

// The GitHub web host as people type it ("github.com", or the server the
// program was pointed at, with its port).
std::string webHost() {
    const URL& web = GitHubHosts::current().web;
    std::string name = web.host();
    // A host that contains a colon is an IPv6 literal; the brackets keep its colons apart from the
    // one before the port, as in "[::1]:8080".
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    if (std::optional<int> port = web.port()) name += ":" + std::to_string(*port);
    return name;
}

}  // namespace

// A coroutine captures the session, engine and organization before it suspends and asks here,
// after each wait, whether its result may still be applied. Engines are compared by pointer, so a
// replaced engine fails the test even when the organization is the same.
bool AppModel::isCurrent(int session, const std::shared_ptr<ModelEngine>& current, const std::string& org) const {
    return generations_.session() == session && engine.get() && engine.get() == current && settings().org == org &&
           token.get() && !isDemo.get();
}

// Work begun under the earlier session number fails isCurrent from here on and returns without
// tidying up after itself. That is why the busy flags, the refreshing tiers and the repository
// choices are reset here: nothing else would lower them for the abandoned work.
void AppModel::invalidateSession() {
    generations_.beginSession();
    checkingAccess.set(false);
    loops_.forgetRefreshes();
    refreshing.set({});
    loadingRepos.set(false);
    repoChoices.set({});
    repoChoicesOrg.set("");
    repoLoadError.set(std::nullopt);
}

void AppModel::startAccessCheck() {
    spawn([this]() -> Task<> { co_await checkAccessAndStart(); });
}

// Asks the engine whether the organization may be read, then either starts the refresh loops or
// stops them and schedules a recheck. The engine, organization and session are captured first and
// tested after each wait, so an answer that arrives after a sign-out or a change of organization
// is dropped.
Task<> AppModel::checkAccessAndStart() {
    if (!engine.get() || settings().org.empty() || !token.get()) co_return;
    const std::shared_ptr<ModelEngine> E = engine.get();
    const std::string O = settings().org;
    const int S = generations_.session();
    if (generations_.isChecking(S)) co_return;
    // Read before the check, because access.set(R) below replaces the state it depends on. It lets
    // the approval notice appear only when a blocked organization becomes ok, not after each
    // successful check.
    const bool W = accessBlocksCurrentOrg();
    generations_.beginCheck(S);
    checkingAccess.set(true);
    // Settings changes still on their way to the engine arrive first. The wait can outlast the
    // session, hence the test after it.
    if (handOver_.last()) co_await handOver_.last().completion();
    if (!isCurrent(S, E, O)) co_return;
    OrgAccess R = co_await E->checkAccess(O, now());
    if (!isCurrent(S, E, O)) co_return;
    generations_.endCheck();
    checkingAccess.set(false);
    access.set(R);
    if (R.isBlocking()) {
        stopLoops();
        store.bumpWatchGeneration();
        // The new session makes every pass still running on E fail isCurrent. It leaves `access`
        // as set above, so the organization stays marked as blocked while the engine is replaced.
        invalidateSession();
        try {
            store.clearSnapshots(R);
        } catch (const std::exception& error) {
            organizationLog().error(std::string("Could not clear the stored snapshots: ") + error.what());
        }
        snapshots.set({});
        lastRefresh.set({});
        // The replacement takes over E's client, and only then is E retired; the local shared
        // pointer keeps E alive through both calls.
        startEngine(E->client());
        retireEngine(E);
        scheduleAccessRecheck();
    } else {
        try {
            store.save(R);
        } catch (const std::exception& error) {
            // Only the next launch's first guess is older; the check runs again then.
            organizationLog().error(std::string("Could not save the organization access: ") + error.what());
        }
        generations_.cancelRecheck();
        if (W && R.state == OrgAccess::State::ok && deps_.desktop.notifyAccessApproved)
            deps_.desktop.notifyAccessApproved(O);
        // A check can also run while the loops are going, for example when the same organization
        // is chosen again; they are not started a second time.
        if (!loops_.running()) startLoops();
    }
    reloadWidgets();
}

// Waits two minutes and checks again. A check that still finds the organization blocked schedules
// the next one, so this repeats until access is granted or the recheck is cancelled.
void AppModel::scheduleAccessRecheck() {
    std::weak_ptr<bool> alive = alive_;
    generations_.scheduleRecheck([&] {
        return TaskHandle(spawn([this, alive]() -> Task<> {
            if (!co_await pauseFor(120) || alive.expired()) co_return;
            co_await checkAccessAndStart();
        }));
    });
}

void AppModel::signOut() { signOutWith(KeychainPrompt::allowed); }

// `prompt`: whether deleting the token may ask to unlock the keychain (only
// when the user signs out; the mark keeps a refused token unused anyway).
void AppModel::signOutWith(KeychainPrompt prompt) {
    attempts_.endAll();
    // Nothing is left to restore from a keychain that was locked at launch.
    attempts_.cancelKeychainRetry();
    keychainUnavailable.set(false);
    stopLoops();
    generations_.cancelRecheck();
    store.bumpWatchGeneration();
    // Retired while `engine` still points to it; the pointer is cleared further down.
    retireEngine(engine.get());
    access.set(std::nullopt);
    forgetStoredToken(prompt, true);
    token.set(std::nullopt);
    // What the model learned goes; the retired engine's client keeps the
    // token out of the log until its last request has ended.
    Logger::forgetSecrets();
    login.set(std::nullopt);
    engine.set(nullptr);
    orgs.set({});
    // This must follow engine.set(nullptr): clearing the organization runs orgChanged, which would
    // otherwise start a replacement engine from the old client.
    clearOrgSelection();
    resetToSignedOut();
}

// Shared by signing out and leaving the sample data. It clears the data and the signed-in marks
// but leaves the settings, the token and the engine to the caller.
void AppModel::resetToSignedOut() {
    attempts_.endAll();
    invalidateSession();
    isDemo.set(false);
    try {
        store.clearSnapshots();
        store.clearSnoozes();
    } catch (const std::exception& error) {
        organizationLog().error(std::string("Could not clear the stored snapshots and snoozes: ") + error.what());
    }
    snoozed.set({});
    snapshots.set({});
    lastRefresh.set({});
    repoChoices.set({});
    repoChoicesOrg.set("");
    access.set(std::nullopt);
    store.clearCredentialDigest();
    store.setSignedIn(false);
    reloadWidgets();
}

// The fields change on a copy and are handed over together, so applySettings sees the organization
// and its repository lists go in one step. The known organizations go too, or mergeKnownOrgs would
// bring them back into the list.
void AppModel::clearOrgSelection() {
    OvellinSettings cleared = settings();
    cleared.org.clear();
    cleared.repoSelectionMode = RepoSelectionMode::all;
    cleared.repoAllowList.clear();
    cleared.repoDenyList.clear();
    cleared.knownOrgs.clear();
    if (!(cleared == settings())) setSettings(std::move(cleared));
}

void AppModel::leaveSampleData() {
    // Without this test the reset would wipe the stored data of a real session.
    if (!isDemo.get()) return;
    resetToSignedOut();
    showOnboarding();
    closeSettings();
}

void AppModel::selectOrg(const std::string& chosen) {
    // Compared before the update below, after which the two would always be equal.
    const bool same = chosen == settings().org;
    if (!isDemo.get()) {
        JSON::Object props;
        props["orgs_visible"] = JSON(static_cast<long long>(orgs.get().size()));
        props["same_as_before"] = JSON(same);
        track("org_selected", JSON(std::move(props)));
    }
    needsOrgChoice.set(false);
    updateSettings([&](OvellinSettings& s) { s.org = chosen; });
    // Choosing the watched organization again changes no setting, so orgChanged does not run and
    // the check has to be started here.
    if (same) startAccessCheck();
}

// Adds remembered organizations, and the one being watched, that the loaded list lacks. With
// "Acme" loaded, "acme" and "beta" remembered and "beta" watched, "acme" matches "Acme", "beta" is
// appended once, and the watched "beta" then finds itself listed.
void AppModel::mergeKnownOrgs() {
    std::vector<OrgChoice> list = orgs.get();
    std::vector<std::string> candidates = settings().knownOrgs;
    candidates.push_back(settings().org);
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        const bool listed = std::any_of(list.begin(), list.end(), [&](const OrgChoice& choice) {
            return Unicode::equalsIgnoringCase(choice.login, candidate);
        });
        if (!listed) list.push_back(OrgChoice{candidate, std::nullopt});
    }
    std::stable_sort(list.begin(), list.end(), [](const OrgChoice& a, const OrgChoice& b) {
        return Unicode::lowercased(a.login) < Unicode::lowercased(b.login);
    });
    orgs.set(std::move(list));
}

OrganizationPromptTexts AppModel::organizationPromptTexts() {
    return OrganizationPromptTexts{
        L10n::text("Watch another organization", "Alert title: watch a GitHub organization not in the list"),
        L10n::text("Type the organization's login, as in ",
                   "Alert text before the GitHub host; keep the host name followed by /<login> unchanged") +
            webHost() +
            L10n::text("/<login>. If it hasn't approved Ovellin yet, Ovellin shows how to request access.",
                       "Alert text after the GitHub host; keep the host name followed by /<login> unchanged"),
        L10n::text("e.g. acme-labs", "Placeholder: example GitHub organization login; keep acme-labs as is"),
        L10n::text("Watch", "Alert button: start watching the typed organization"),
        L10n::text("Cancel"),
    };
}

std::optional<std::string> AppModel::cleanedOrganizationLogin(std::string_view typed) {
    std::string text = Unicode::trimmed(typed);
    // An address of the organization's page: drop the scheme and the host.
    for (std::string_view scheme : {"https://", "http://"}) {
        if (text.size() >= scheme.size() && Unicode::equalsIgnoringCase(text.substr(0, scheme.size()), scheme)) {
            text.erase(0, scheme.size());
            break;
        }
    }
    // The slash is part of each prefix, so a longer host name that merely begins with the same
    // letters is not cut in the middle.
    const std::string current = webHost() + "/";
    for (std::string_view host : {std::string_view("www.github.com/"), std::string_view("github.com/"),
                                  std::string_view(current)}) {
        if (text.size() >= host.size() && Unicode::equalsIgnoringCase(text.substr(0, host.size()), host)) {
            text.erase(0, host.size());
            break;
        }
    }
    while (!text.empty() && text.front() == '/') text.erase(text.begin());
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (!GitHubNames::isValidLogin(text)) return std::nullopt;
    return text;
}

// A cancelled prompt or a text that yields no login leaves the watched organization as it was.
void AppModel::watchOtherOrganization() {
    if (!deps_.desktop.askOrganization) return;
    std::optional<std::string> typed = deps_.desktop.askOrganization(organizationPromptTexts());
    if (!typed) return;
    if (std::optional<std::string> cleaned = cleanedOrganizationLogin(*typed)) selectOrg(*cleaned);
}

Task<> AppModel::repositoryRefresh(int S, int D) {
    std::weak_ptr<bool> alive = alive_;
    // A burst of scope changes settles during this pause: each change begins a new data
    // generation, so an earlier call finds that D no longer matches and ends.
    co_await pauseFor(0.25);
    auto ended = [&](std::stop_token stop) {
        // `alive` comes first because the other tests read members of the model, which may be gone
        // after a wait.
        return alive.expired() || stop.stop_requested() || generations_.session() != S || generations_.data() != D;
    };
    if (ended(co_await currentStopToken()) || !token.get() || needsOrgChoice.get()) co_return;
    // With access unknown or blocked there is nothing to refresh yet; a check that succeeds starts
    // the loops, and these do the reading.
    if (accessBlocksCurrentOrg() || !access.get()) {
        co_await checkAccessAndStart();
        co_return;
    }
    for (Tier tier : Tiers::allCases()) {
        // Tested before each tier, since a refresh can take long enough for the settings to change
        // again.
        if (ended(co_await currentStopToken())) co_return;
        co_await refresh(tier, true);
    }
}

Task<> AppModel::loadRepoChoices(bool force) {
    if (isDemo.get()) {
        repoChoices.set(DemoData::repos(now()));
        repoChoicesOrg.set(std::string(DemoData::org));
        repoLoadError.set(std::nullopt);
        co_return;
    }
    if (!engine.get() || settings().org.empty() || loadingRepos.get()) co_return;
    const std::shared_ptr<ModelEngine> E = engine.get();
    const std::string O = settings().org;
    const int S = generations_.session();
    // A list already loaded for this organization is reused unless forced; an empty one is asked
    // for again.
    if (!force && repoChoicesOrg.get() == O && !repoChoices.get().empty()) co_return;
    loadingRepos.set(true);
    std::optional<std::string> failure;
    std::optional<std::vector<RepoSummary>> list;
    try {
        list = co_await E->listRepos();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (isCurrent(S, E, O)) {
        if (list) {
            repoChoices.set(std::move(*list));
            repoChoicesOrg.set(O);
            repoLoadError.set(std::nullopt);
        } else {
            // Only the error is set, so choices loaded earlier stay available beside it.
            repoLoadError.set(failure);
        }
    }
    // Tests the session alone, not isCurrent: the flag must drop even if the result was refused
    // for another reason. In a newer session it may already belong to another load, so it is left
    // alone.
    if (generations_.session() == S) loadingRepos.set(false);
}

}  // namespace ovellin
