// What the usage statistics say about this copy of the application: where it
// came from (its install channel), its version strings, the debounced
// "setting_changed" events and the daily settings snapshot.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "OvellinCore/Model/Settings.h"

namespace ovellin {

class Telemetry;

// Where this copy of the application came from. Linux builds carry no code
// signature to read, so the channel is a build setting (OVELLIN_INSTALL_CHANNEL,
// "local" unless a release build says otherwise).
enum class InstallChannel : std::uint8_t { local = 0, testFlight = 1, appStore = 2, direct = 3 };

namespace InstallChannels {
const std::array<InstallChannel, 4>& allCases();
// The wire name sent as "channel": "local", "testFlight", "appStore", "direct".
std::string_view rawValue(InstallChannel channel);
std::optional<InstallChannel> fromRaw(std::string_view text);
// What the settings and the badge show ("Local build", "ovellin.app download", ...).
std::string label(InstallChannel channel);
// The channel a signing certificate's subject summary stands for; none (or
// anything unknown) is a local build.
InstallChannel fromSigningSubject(const std::optional<std::string>& subject);
// The channel of the running application, computed once from the build setting.
InstallChannel current();
// The site updates and downloads come from.
inline constexpr std::string_view websiteDomain = "ovellin.app";
}  // namespace InstallChannels

// Version strings, from the build: "?" when the build names none.
const std::string& appShortVersion();
const std::string& appBuildNumber();
const std::string& appVersionString();  // "1.2.0 (42)"

// Records the settings that changed between `previous` and `next` as
// "setting_changed" events, 3 seconds (continuous clock) after the last
// change of a burst, each setting once with its latest value, sorted by name.
// Nothing is collected unless `telemetry` is on and may send. Main thread.
void settingsChangeEvents(const OvellinSettings& previous, const OvellinSettings& next, Telemetry& telemetry);
void settingsChangeEvents(const OvellinSettings& previous, const OvellinSettings& next);  // Telemetry::shared()
// Drops the changes of the burst being collected (usage statistics turned off).
void cancelPendingSettingChanges();
// Records the burst being collected at once, as its end would (the program quits).
void recordPendingSettingChanges(Telemetry& telemetry);

// The 16 properties of the "settings_snapshot" event.
nlohmann::json settingsSnapshot(const OvellinSettings& settings, bool openAtLogin);

// A widget family's description reduced to its letters and digits, at most 40 of them.
std::string widgetFamilyName(std::string_view familyDescription);
// The kinds' raw values in the set's order.
std::vector<std::string> watcherKindNames(const std::set<WatcherKind>& kinds);

}  // namespace ovellin
