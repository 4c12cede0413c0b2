// Everything the user chooses: the watched organization, which watchers show
// and in which order, which repositories count, the rules, the desktop
// dashboard, notifications, the Dock icon and the appearance. Stored as
// "settings.json"; its reader is tolerant of missing keys so files written by
// older or newer builds keep working.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"

namespace ovellin {

// How the watched repositories are chosen: every repository except the deny
// list, or only those on the allow list.
enum class RepoSelectionMode { all, picked };

namespace RepoSelectionModes {
const std::array<RepoSelectionMode, 2>& allCases();
std::string_view rawValue(RepoSelectionMode mode);
std::optional<RepoSelectionMode> fromRaw(std::string_view text);
}  // namespace RepoSelectionModes

enum class Appearance { system, light, dark };

namespace Appearances {
const std::array<Appearance, 3>& allCases();
std::string_view rawValue(Appearance appearance);
std::optional<Appearance> fromRaw(std::string_view text);
// Localized display name: "System", "Light", "Dark".
std::string title(Appearance appearance);
}  // namespace Appearances

// The desktop dashboard.
struct DesktopOptions {
    // Above the desktop icons (clickable) or below them (click-through).
    enum class Layer { aboveIcons, belowIcons };
    // Automatic card placement or the user's own order.
    enum class Layout { autoFlow, custom };

    bool enabled = false;
    Layer layer = Layer::aboveIcons;
    Layout layout = Layout::autoFlow;
    bool allScreens = false;
    double cardOpacity = 0.82;

    JSON encode() const;
    // All five keys are required; throws DecodingError.
    static DesktopOptions decode(const JSON& json);

    friend bool operator==(const DesktopOptions&, const DesktopOptions&) = default;
};

namespace DesktopLayers {
const std::array<DesktopOptions::Layer, 2>& allCases();
std::string_view rawValue(DesktopOptions::Layer layer);
std::optional<DesktopOptions::Layer> fromRaw(std::string_view text);
}  // namespace DesktopLayers

namespace DesktopLayouts {
const std::array<DesktopOptions::Layout, 2>& allCases();
std::string_view rawValue(DesktopOptions::Layout layout);
std::optional<DesktopOptions::Layout> fromRaw(std::string_view text);
}  // namespace DesktopLayouts

// Which new items raise a notification.
struct NotificationOptions {
    bool enabled = true;
    Severity minimumSeverity = Severity::warning;
    std::set<WatcherKind> watchers{WatcherKind::myActions, WatcherKind::globalAttention};

    JSON encode() const;
    // All three keys are required; "watchers" reads as a set. Throws DecodingError.
    static NotificationOptions decode(const JSON& json);

    friend bool operator==(const NotificationOptions&, const NotificationOptions&) = default;
};

struct OvellinSettings {
    std::string org;
    std::vector<WatcherKind> watcherOrder{WatcherKinds::allCases().begin(), WatcherKinds::allCases().end()};
    std::set<WatcherKind> disabledWatchers;
    RepoSelectionMode repoSelectionMode = RepoSelectionMode::all;
    std::vector<std::string> repoAllowList;
    std::vector<std::string> repoDenyList;
    std::int64_t maxRepos = 100;
    Rules rules;
    DesktopOptions desktop;
    NotificationOptions notifications;
    bool showInDock = true;
    Appearance appearance = Appearance::system;
    std::vector<std::string> knownOrgs;

    // The watchers to show, in the user's order: watcherOrder (duplicates
    // kept), then every kind it lacks in declaration order, without the
    // disabled ones.
    std::vector<WatcherKind> enabledWatchers() const;
    // Whether the repository is watched: in picked mode when the allow list
    // names it, in all mode unless the deny list names it (ignoring case).
    bool includesRepo(std::string_view name) const;

    // All thirteen keys are written.
    JSON encode() const;
    // Tolerant: starts from the defaults and reads each top-level key that
    // is present and not null. Any present value that cannot be read fails
    // the whole record (DecodingError); nothing partial is returned.
    static OvellinSettings decode(const JSON& json);

    friend bool operator==(const OvellinSettings&, const OvellinSettings&) = default;
};

}  // namespace ovellin
