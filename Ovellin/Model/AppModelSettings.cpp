// Carrying a settings change to the store, the engine, the shown data, the
// generations, the dashboard, the Dock policy, the appearance and the list of
// remembered organizations.
#include "Ovellin/Model/AppModel.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin {

namespace {

const Logger& settingsLog() {
    static const Logger logger("app.ovellin", "Settings");
    return logger;
}

bool sameScopeAnyOrg(const OvellinSettings& a, const OvellinSettings& b) {
    return a.repoSelectionMode == b.repoSelectionMode && a.repoAllowList == b.repoAllowList &&
           a.repoDenyList == b.repoDenyList && a.maxRepos == b.maxRepos && a.rules == b.rules &&
           a.disabledWatchers == b.disabledWatchers;
}

}  // namespace

void AppModel::setSettings(OvellinSettings value) {
    OvellinSettings previous = settings_.get();
    settings_.set(std::move(value));
    applySettings(previous);
}

void AppModel::saveSettings(const OvellinSettings& value) {
    if (!saver_) {
        // Each keystroke in a settings field is a change: the disk must not
        // hold the typing up, and a burst of changes is written once, after
        // a short pause in them.
        std::shared_ptr<Executor> main;
        std::shared_ptr<TimerService> timers;
        if (Runtime* runtime = Runtime::currentOrNull()) {
            main = runtime->sharedMain();
            timers = runtime->sharedTimers();
        }
        std::weak_ptr<bool> alive = alive_;
        saver_ = std::make_unique<SettingsSaver>(
            [store = &store](const OvellinSettings& settings) { store->save(settings); }, std::move(main),
            [this, alive] {
                const std::shared_ptr<bool> live = alive.lock();
                if (live && *live) reportSettingsSaved();
            },
            std::move(timers), settingsWritePause);
    }
    saver_->save(value);
}

void AppModel::writeSettingsNow() {
    if (saver_) saver_->writeNow();
}

void AppModel::flushSettings() {
    if (!saver_) return;
    saver_->flush();
    reportSettingsSaved();
}

void AppModel::reportSettingsSaved() {
    const std::optional<SettingsSaver::Outcome> outcome = saver_ ? saver_->takeOutcome() : std::nullopt;
    if (!outcome) return;
    if (!*outcome) {
        clearProblem({ProblemKind::settingsNotSaved});
        // The widgets read the file, which may have been asked to reload before it was written.
        reloadWidgets();
        return;
    }
    settingsLog().error("Could not save the settings: " + **outcome);
    showProblem(ProblemKind::settingsNotSaved,
                L10n::text("Could not save the settings. Your changes apply until Ovellin quits.",
                           "Error: the settings file could not be written"));
}

void AppModel::applySettings(const OvellinSettings& previous) {
    const OvellinSettings& P = previous;
    if (settings() == P) return;
    const bool orgChangedNow = settings().org != P.org;
    if (orgChangedNow) {
        updateSettings([](OvellinSettings& s) { s.repoSelectionMode = RepoSelectionMode::all; });
        updateSettings([](OvellinSettings& s) { s.repoAllowList.clear(); });
        updateSettings([](OvellinSettings& s) { s.repoDenyList.clear(); });
    }
    const bool sameScope = sameScopeAnyOrg(P, settings());
    if (!(settings().notifications == P.notifications)) handOver_.notificationsChanged();
    if (!isDemo.get() && !orgChangedNow && deps_.usage.settingsChangeEvents)
        deps_.usage.settingsChangeEvents(P, settings());
    // A scope change writes a new generation, which turns away every result
    // of the settings before, and clears the stored results. While the engine
    // has not been handed the generation of an earlier scope change, nothing
    // was stored under it since: a burst of changes (typing in a rules field)
    // writes and clears once, and the pending hand-over carries the newest
    // settings.
    const bool storedScopeFresh = !orgChangedNow && generationNotHandedOver_ &&
                                  *generationNotHandedOver_ == store.watchGeneration();
    if (orgChangedNow || (!sameScope && !storedScopeFresh)) {
        if (store.bumpWatchGeneration()) generationNotHandedOver_ = store.watchGeneration();
    }
    saveSettings(settings());

    // Hand-overs reach the engine in the order of the changes: each waits for the one before.
    std::shared_ptr<ModelEngine> E = engine.get();
    const std::uint64_t G = store.watchGeneration();
    std::weak_ptr<bool> alive = alive_;
    handOver_.append([&](TaskHandle prior) {
        return TaskHandle(spawn([this, prior, E, G, alive]() -> Task<> {
            if (prior) co_await prior.completion();
            if (alive.expired() || !E || engine.get() != E) co_return;
            if (generationNotHandedOver_ == G) generationNotHandedOver_.reset();
            co_await E->update(settings(), G);
        }));
    });

    if (orgChangedNow) orgChanged();
    else if (!sameScope) watchScopeChanged(!storedScopeFresh);
    if (deps_.desktop.updateDesktop) deps_.desktop.updateDesktop();
    if (settings().showInDock != P.showInDock) applyDockPolicy();
    if (settings().appearance != P.appearance) applyAppearance();
    rememberOrg(settings().org);
    reloadWidgets();
}

void AppModel::orgChanged() {
    stopLoops();
    generations_.cancelRecheck();
    invalidateSession();
    access.set(std::nullopt);
    try {
        store.clearSnoozes();
    } catch (const std::exception& error) {
        settingsLog().error(std::string("Could not clear the snoozes: ") + error.what());
    }
    snoozed.set({});
    try {
        store.clearSnapshots();
    } catch (const std::exception& error) {
        settingsLog().error(std::string("Could not clear the stored snapshots: ") + error.what());
    }
    snapshots.set({});
    lastRefresh.set({});
    if (std::shared_ptr<ModelEngine> old = engine.get()) {
        startEngine(old->client());
        retireEngine(old);
        if (!settings().org.empty()) startAccessCheck();
    }
}

void AppModel::watchScopeChanged(bool clearStored) {
    if (isDemo.get()) return;
    generations_.beginData();
    loops_.forgetRefreshes();
    refreshing.set({});
    try {
        if (!clearStored) {
            // Cleared by the change before, and nothing stored since.
        } else if (access.get()) {
            store.clearSnapshots(*access.get());
        } else {
            store.clearSnapshots();
        }
    } catch (const std::exception& error) {
        settingsLog().error(std::string("Could not clear the stored snapshots: ") + error.what());
    }
    snapshots.set({});
    lastRefresh.set({});
    reloadWidgets();
    generations_.replaceRepositoryRefresh(
        [&] { return TaskHandle(spawn(repositoryRefresh(generations_.session(), generations_.data()))); });
}

void AppModel::applyAppearance() {
    if (deps_.desktop.setAppearance) deps_.desktop.setAppearance(settings().appearance);
}

void AppModel::rememberOrg(const std::string& orgLogin) {
    if (orgLogin.empty()) return;
    for (const std::string& known : settings().knownOrgs)
        if (Unicode::equalsIgnoringCase(known, orgLogin)) return;
    updateSettings([&](OvellinSettings& s) { s.knownOrgs.push_back(orgLogin); });
    mergeKnownOrgs();
}

}  // namespace ovellin
