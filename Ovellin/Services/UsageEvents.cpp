/*
 * Derives the facts about this build and turns settings edits into usage events. Channel and
 * version strings come from build macros, are computed on first use and then kept. Edits take a
 * longer path: settingsChangeEvents() compares two settings values and merges the differences into
 * one shared map, a delayed task waits for the burst to end, and recordSettingChanges() empties
 * the map into telemetry. Map and task are function-level statics that every caller shares, so all
 * of this stays on the main thread. The snapshot is built straight from its arguments and does not
 * touch that state.
 */
#include "Ovellin/Services/UsageEvents.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "OvellinCore/Model/Rules.h"
#include "Ovellin/Services/Telemetry.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Runtime/Task.h"

#ifndef OVELLIN_INSTALL_CHANNEL
#define OVELLIN_INSTALL_CHANNEL "local"
#endif
#ifndef OVELLIN_APP_VERSION
#define OVELLIN_APP_VERSION ""
#endif
#ifndef OVELLIN_BUILD_NUMBER
#define OVELLIN_BUILD_NUMBER ""
#endif

namespace ovellin {

// MARK: - Install channel

namespace InstallChannels {

// fromRaw() searches this list, so a channel missing here could not be read back from its name.
// The fixed size of four has to grow with the enum.
const std::array<InstallChannel, 4>& allCases() {
    static const std::array<InstallChannel, 4> cases{InstallChannel::local, InstallChannel::testFlight,
                                                     InstallChannel::appStore, InstallChannel::direct};
    return cases;
}

std::string_view rawValue(InstallChannel channel) {
    switch (channel) {
        case InstallChannel::local: return "local";
        case InstallChannel::testFlight: return "testFlight";
        case InstallChannel::appStore: return "appStore";
        case InstallChannel::direct: return "direct";
    }
    return "local";
}

std::optional<InstallChannel> fromRaw(std::string_view text) {
    for (InstallChannel channel : allCases()) {
        if (rawValue(channel) == text) return channel;
    }
    return std::nullopt;
}

std::string label(InstallChannel channel) {
    switch (channel) {
        case InstallChannel::local:
            return L10n::text("Local build", "Where this copy of Ovellin came from: built on this Mac");
        case InstallChannel::testFlight: return "TestFlight";
        case InstallChannel::appStore: return "App Store";
        case InstallChannel::direct:
            return L10n::text(std::string(websiteDomain) + " download",
                              "Where this copy of Ovellin came from: the download from the website");
    }
    return {};
}

// The first two subjects must match in full; the third needs only its beginning, because Developer
// ID certificate names go on with the developer's name. A missing subject becomes an empty string,
// matches none of them and ends as local.
InstallChannel fromSigningSubject(const std::optional<std::string>& subject) {
    const std::string summary = subject.value_or("");
    if (summary == "Apple Mac OS Application Signing") return InstallChannel::appStore;
    if (summary == "TestFlight Beta Distribution") return InstallChannel::testFlight;
    if (summary.rfind("Developer ID Application", 0) == 0) return InstallChannel::direct;
    return InstallChannel::local;
}

// A build setting that fromRaw() does not know falls back to local instead of failing.
InstallChannel current() {
    static const InstallChannel channel = fromRaw(OVELLIN_INSTALL_CHANNEL).value_or(InstallChannel::local);
    return channel;
}

}  // namespace InstallChannels

// MARK: - Versions

const std::string& appShortVersion() {
    static const std::string version = std::string_view(OVELLIN_APP_VERSION).empty() ? "?" : OVELLIN_APP_VERSION;
    return version;
}

const std::string& appBuildNumber() {
    static const std::string build = std::string_view(OVELLIN_BUILD_NUMBER).empty() ? "?" : OVELLIN_BUILD_NUMBER;
    return build;
}

const std::string& appVersionString() {
    static const std::string text = appShortVersion() + " (" + appBuildNumber() + ")";
    return text;
}

// MARK: - Setting changes

namespace {

std::string_view severityName(Severity severity) {
    switch (severity) {
        case Severity::info: return "info";
        case Severity::good: return "good";
        case Severity::notice: return "notice";
        case Severity::warning: return "warning";
        case Severity::critical: return "critical";
    }
    return "info";
}

std::string_view modeName(RepoSelectionMode mode) { return mode == RepoSelectionMode::picked ? "picked" : "all"; }
std::string_view layerName(DesktopOptions::Layer layer) {
    return layer == DesktopOptions::Layer::belowIcons ? "belowIcons" : "aboveIcons";
}
std::string_view layoutName(DesktopOptions::Layout layout) {
    return layout == DesktopOptions::Layout::custom ? "custom" : "autoFlow";
}
std::string_view appearanceName(Appearance appearance) {
    switch (appearance) {
        case Appearance::system: return "system";
        case Appearance::light: return "light";
        case Appearance::dark: return "dark";
    }
    return "system";
}

// The burst being collected: setting name -> latest value (null: not reported).
std::map<std::string, nlohmann::json>& pendingSettingChanges() {
    static std::map<std::string, nlohmann::json> pending;
    return pending;
}
SharedTask<void>& pendingSettingChangesTask() {
    static SharedTask<void> task;
    return task;
}

// Permission is checked again here because it may have been withdrawn since the changes were
// collected; they are then dropped, not kept for later.
void recordSettingChanges(Telemetry& telemetry) {
    auto& pending = pendingSettingChanges();
    if (!telemetry.isEnabled() || !telemetry.isSendingAllowed()) {
        pending.clear();
        return;
    }
    // The shared map is emptied before the first track() call, so the next burst starts fresh. A
    // moved-from map has no promised content, hence the explicit clear().
    auto changes = std::move(pending);
    pending.clear();
    for (auto& [name, value] : changes) {
        nlohmann::json props{{"setting", name}};
        // Null means that only the fact of the change is reported, so the event has no "value".
        if (!value.is_null()) props["value"] = value;
        telemetry.track("setting_changed", std::move(props));
    }
}

// No `if (co_await ...) co_return;` here: g++ 12 traps when it destroys such
// a task before it started (a burst replaced before its first turn).
Task<void> sendPendingSettingChanges(Telemetry* telemetry) {
    co_await sleepFor(3);
    // A cancelled task that wakes up must leave the map alone: its burst went on under a newer
    // task, or was already dropped or recorded.
    const std::stop_token stop = co_await currentStopToken();
    if (!stop.stop_requested()) recordSettingChanges(*telemetry);
}

}  // namespace

void settingsChangeEvents(const OvellinSettings& previous, const OvellinSettings& next) {
    settingsChangeEvents(previous, next, Telemetry::shared());
}

void settingsChangeEvents(const OvellinSettings& p, const OvellinSettings& n, Telemetry& telemetry) {
    if (!telemetry.isEnabled() || !telemetry.isSendingAllowed()) return;
    std::vector<std::pair<std::string, nlohmann::json>> changes;
    const auto nextWatchers = n.enabledWatchers();
    // Only the number of watchers is reported, so swapping one for another still gives an event,
    // with an unchanged count.
    if (p.enabledWatchers() != nextWatchers) changes.emplace_back("watchers", nextWatchers.size());
    if (p.repoSelectionMode != n.repoSelectionMode) {
        // A mode switch stands for the whole repository change: list edits that come with it give
        // no separate "repos" entry.
        changes.emplace_back("repo_mode", modeName(n.repoSelectionMode));
    } else if (p.repoAllowList != n.repoAllowList || p.repoDenyList != n.repoDenyList) {
        changes.emplace_back("repos", nullptr);
    }
    if (!(p.rules == n.rules)) changes.emplace_back("rules", nullptr);
    if (p.desktop.enabled != n.desktop.enabled) changes.emplace_back("desktop_dashboard", n.desktop.enabled);
    if (p.desktop.layer != n.desktop.layer) changes.emplace_back("desktop_layer", layerName(n.desktop.layer));
    if (p.desktop.layout != n.desktop.layout) changes.emplace_back("desktop_layout", layoutName(n.desktop.layout));
    if (p.desktop.allScreens != n.desktop.allScreens) changes.emplace_back("desktop_all_screens", n.desktop.allScreens);
    if (!(p.desktop.cardOpacity == n.desktop.cardOpacity)) changes.emplace_back("card_opacity", nullptr);
    if (p.notifications.enabled != n.notifications.enabled) changes.emplace_back("notifications", n.notifications.enabled);
    if (p.notifications.minimumSeverity != n.notifications.minimumSeverity) {
        changes.emplace_back("notification_severity", severityName(n.notifications.minimumSeverity));
    }
    if (p.notifications.watchers != n.notifications.watchers) {
        changes.emplace_back("notification_watchers", n.notifications.watchers.size());
    }
    if (p.showInDock != n.showInDock) changes.emplace_back("show_in_dock", n.showInDock);
    if (p.appearance != n.appearance) changes.emplace_back("appearance", appearanceName(n.appearance));

    auto& pending = pendingSettingChanges();
    // Later values overwrite earlier ones under the same name: the Dock icon turned on and off
    // again within one burst gives a single "show_in_dock" event with false.
    for (auto& [name, value] : changes) pending[name] = std::move(value);
    if (changes.empty()) return;
    auto& task = pendingSettingChangesTask();
    // Each new change restarts the wait: edits at 0, 2 and 4 seconds are sent together at 7. A
    // call that found no difference has returned above and leaves a running wait as it is. The
    // task holds a bare pointer, so the telemetry object must outlive the wait.
    task.cancel();
    task = spawn(sendPendingSettingChanges(&telemetry));
}

// Cancelling the task alone would leave the collected changes in the map, to go out with the next
// burst, so the map is cleared too.
void cancelPendingSettingChanges() {
    auto& task = pendingSettingChangesTask();
    task.cancel();
    task = SharedTask<void>();
    pendingSettingChanges().clear();
}

// Stops the timer, then sends directly; the permission check in recordSettingChanges() still
// applies, and an empty map records nothing.
void recordPendingSettingChanges(Telemetry& telemetry) {
    auto& task = pendingSettingChangesTask();
    task.cancel();
    task = SharedTask<void>();
    recordSettingChanges(telemetry);
}

// MARK: - Snapshot

std::vector<std::string> watcherKindNames(const std::set<WatcherKind>& kinds) {
    std::vector<std::string> names;
    for (WatcherKind kind : kinds) names.emplace_back(WatcherKinds::rawValue(kind));
    return names;
}

nlohmann::json settingsSnapshot(const OvellinSettings& s, bool openAtLogin) {
    std::vector<std::string> watchers;
    for (WatcherKind kind : s.enabledWatchers()) watchers.emplace_back(WatcherKinds::rawValue(kind));
    auto notificationWatchers = watcherKindNames(s.notifications.watchers);
    // The set follows the order of the enumerators; sorting by name makes the reported list
    // independent of it.
    std::sort(notificationWatchers.begin(), notificationWatchers.end());
    // Only the current mode's list is counted: in picked mode with 3 allowed and 2 denied
    // repositories, "repos_picked" is 3 and "repos_excluded" is 0.
    const bool picked = s.repoSelectionMode == RepoSelectionMode::picked;
    return nlohmann::json{
        {"watchers", watchers},
        {"watchers_count", watchers.size()},
        {"repo_mode", modeName(s.repoSelectionMode)},
        {"repos_picked", picked ? s.repoAllowList.size() : 0},
        {"repos_excluded", picked ? 0 : s.repoDenyList.size()},
        {"desktop_dashboard", s.desktop.enabled},
        {"desktop_layer", layerName(s.desktop.layer)},
        {"desktop_layout", layoutName(s.desktop.layout)},
        {"desktop_all_screens", s.desktop.allScreens},
        {"notifications", s.notifications.enabled},
        {"notification_severity", severityName(s.notifications.minimumSeverity)},
        {"notification_watchers", notificationWatchers},
        {"show_in_dock", s.showInDock},
        {"appearance", appearanceName(s.appearance)},
        {"open_at_login", openAtLogin},
        {"rules_changed", !(s.rules == Rules())},
    };
}

// Works on code points, not bytes, so a letter outside ASCII counts once and is not cut in half.
// "systemSmall (2)" becomes "systemSmall2"; malformed UTF-8 turns into replacement characters,
// which are dropped as neither letters nor digits.
std::string widgetFamilyName(std::string_view description) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(description.data(), static_cast<int32_t>(description.size())));
    icu::UnicodeString kept;
    int count = 0;
    for (int32_t i = 0; i < text.length() && count < 40;) {
        const UChar32 c = text.char32At(i);
        if (u_isalnum(c)) {
            kept.append(c);
            ++count;
        }
        i += U16_LENGTH(c);
    }
    std::string result;
    kept.toUTF8String(result);
    return result;
}

}  // namespace ovellin
