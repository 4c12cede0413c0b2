/*
 * Converts the settings record with its desktop and notification options to and from JSON, and
 * answers which watchers are enabled and which repositories are covered. For the four enums
 * handled here, allCases lists the values, rawValue gives the stored text, and fromRaw searches
 * allCases for that text. Decoding starts from a default-built object: the top level keeps the
 * default for a missing key, while the desktop and notification objects, once present, need all
 * their keys. An unknown enum text throws DecodingError, and nothing here catches it.
 */
#include "OvellinCore/Model/Settings.h"

#include <algorithm>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

// MARK: - Enumerations

namespace {

// Compares exactly, so "Picked" does not find "picked". A case left out of its allCases list could
// still be written by rawValue but never read back.
template <typename E, std::size_t N>
std::optional<E> caseNamed(const std::array<E, N>& cases, std::string_view (*raw)(E), std::string_view text) {
    for (E value : cases) {
        if (raw(value) == text) return value;
    }
    return std::nullopt;
}

}  // namespace

const std::array<RepoSelectionMode, 2>& RepoSelectionModes::allCases() {
    static constexpr std::array<RepoSelectionMode, 2> cases{RepoSelectionMode::all, RepoSelectionMode::picked};
    return cases;
}

std::string_view RepoSelectionModes::rawValue(RepoSelectionMode mode) {
    switch (mode) {
        case RepoSelectionMode::all: return "all";
        case RepoSelectionMode::picked: return "picked";
    }
    // Reached only if the enum holds a value outside its named cases, as after a cast. The switch
    // has no default label, so compilers can warn when a new case is not handled.
    return "all";
}

std::optional<RepoSelectionMode> RepoSelectionModes::fromRaw(std::string_view text) {
    // &rawValue means the one in RepoSelectionModes, since the body of a qualified definition
    // looks names up there first; the other fromRaw functions rely on the same rule.
    return caseNamed(allCases(), &rawValue, text);
}

const std::array<Appearance, 3>& Appearances::allCases() {
    static constexpr std::array<Appearance, 3> cases{Appearance::system, Appearance::light, Appearance::dark};
    return cases;
}

// These texts are stored in the settings record, so changing one makes existing records fail to
// decode. The localized names for display come from title().
std::string_view Appearances::rawValue(Appearance appearance) {
    switch (appearance) {
        case Appearance::system: return "system";
        case Appearance::light: return "light";
        case Appearance::dark: return "dark";
    }
    return "system";
}

std::optional<Appearance> Appearances::fromRaw(std::string_view text) {
    return caseNamed(allCases(), &rawValue, text);
}

std::string Appearances::title(Appearance appearance) {
    switch (appearance) {
        case Appearance::system:
            return L10n::text("System", "Appearance option: follow the desktop's light or dark setting");
        case Appearance::light: return L10n::text("Light", "Appearance option: light mode");
        case Appearance::dark: return L10n::text("Dark", "Appearance option: dark mode");
    }
    return {};
}

const std::array<DesktopOptions::Layer, 2>& DesktopLayers::allCases() {
    static constexpr std::array<DesktopOptions::Layer, 2> cases{DesktopOptions::Layer::aboveIcons,
                                                                 DesktopOptions::Layer::belowIcons};
    return cases;
}

std::string_view DesktopLayers::rawValue(DesktopOptions::Layer layer) {
    switch (layer) {
        case DesktopOptions::Layer::aboveIcons: return "aboveIcons";
        case DesktopOptions::Layer::belowIcons: return "belowIcons";
    }
    return "aboveIcons";
}

std::optional<DesktopOptions::Layer> DesktopLayers::fromRaw(std::string_view text) {
    return caseNamed(allCases(), &rawValue, text);
}

const std::array<DesktopOptions::Layout, 2>& DesktopLayouts::allCases() {
    static constexpr std::array<DesktopOptions::Layout, 2> cases{DesktopOptions::Layout::autoFlow,
                                                                  DesktopOptions::Layout::custom};
    return cases;
}

std::string_view DesktopLayouts::rawValue(DesktopOptions::Layout layout) {
    switch (layout) {
        case DesktopOptions::Layout::autoFlow: return "autoFlow";
        case DesktopOptions::Layout::custom: return "custom";
    }
    return "autoFlow";
}

std::optional<DesktopOptions::Layout> DesktopLayouts::fromRaw(std::string_view text) {
    return caseNamed(allCases(), &rawValue, text);
}

// MARK: - Coding helpers

namespace {

// Shared by the required, optional and list readers, so they all reject an unknown text with the
// same error, naming the key and the text.
template <class E>
E caseFromText(std::string text, std::optional<E> (*fromRaw)(std::string_view), std::string_view key) {
    const auto found = fromRaw(text);
    if (!found) throw DecodingError("\"" + std::string(key) + "\" names no known case: " + text);
    return *found;
}

template <class E>
E requiredCase(const JSON& object, std::string_view key, std::optional<E> (*fromRaw)(std::string_view)) {
    return caseFromText(coding::requiredString(object, key), fromRaw, key);
}

// Only a missing or null key gives nothing. A text that is present but unknown still throws, so a
// caller's fallback never hides a bad value.
template <class E>
std::optional<E> optionalCase(const JSON& object, std::string_view key,
                              std::optional<E> (*fromRaw)(std::string_view)) {
    auto text = coding::optionalString(object, key);
    if (!text) return std::nullopt;
    return caseFromText(std::move(*text), fromRaw, key);
}

std::vector<WatcherKind> kindsIn(const JSON::Array& array, std::string_view key) {
    return coding::decodeEach(array, [key](const JSON& element) {
        auto text = element.stringValue();
        if (!text) throw DecodingError("\"" + std::string(key) + "\" holds a value that is not a text");
        return caseFromText(std::move(*text), &WatcherKinds::fromRaw, key);
    });
}

// The set drops duplicates and the stored order, which suits lists where only membership counts;
// watcherOrder uses kindsIn directly to keep its order.
std::set<WatcherKind> kindSetIn(const JSON::Array& array, std::string_view key) {
    const auto kinds = kindsIn(array, key);
    return {kinds.begin(), kinds.end()};
}

// Takes a vector or a set. A vector is written in its own order, a set in its sorted order, so
// equal sets give the same array.
template <class Kinds>
JSON kindArray(const Kinds& kinds) {
    JSON::Array array;
    array.reserve(kinds.size());
    for (WatcherKind kind : kinds) array.emplace_back(WatcherKinds::rawValue(kind));
    return JSON(std::move(array));
}

}  // namespace

// MARK: - DesktopOptions

JSON DesktopOptions::encode() const {
    JSON::Object object;
    object["enabled"] = JSON(enabled);
    object["layer"] = JSON(DesktopLayers::rawValue(layer));
    object["layout"] = JSON(DesktopLayouts::rawValue(layout));
    object["allScreens"] = JSON(allScreens);
    object["cardOpacity"] = coding::finiteNumber(cardOpacity, "cardOpacity");
    return JSON(std::move(object));
}

// Strict, unlike the top-level decode: a desktop object lacking one of these keys throws instead
// of keeping the default. A new key read with a required helper would therefore make records
// stored before it fail.
DesktopOptions DesktopOptions::decode(const JSON& json) {
    coding::requireObject(json, "desktop");
    DesktopOptions options;
    options.enabled = coding::requiredBool(json, "enabled");
    options.layer = requiredCase(json, "layer", &DesktopLayers::fromRaw);
    options.layout = requiredCase(json, "layout", &DesktopLayouts::fromRaw);
    options.allScreens = coding::requiredBool(json, "allScreens");
    options.cardOpacity = coding::requiredDouble(json, "cardOpacity");
    return options;
}

// MARK: - NotificationOptions

JSON NotificationOptions::encode() const {
    JSON::Object object;
    object["enabled"] = JSON(enabled);
    object["minimumSeverity"] = JSON(Severities::rawValue(minimumSeverity));
    object["watchers"] = kindArray(watchers);
    return JSON(std::move(object));
}

NotificationOptions NotificationOptions::decode(const JSON& json) {
    coding::requireObject(json, "notifications");
    NotificationOptions options;
    options.enabled = coding::requiredBool(json, "enabled");
    // The severity is stored as a number, not as a case name, so it is checked by
    // Severities::fromRaw instead of requiredCase.
    const auto severity = Severities::fromRaw(coding::requiredInt(json, "minimumSeverity"));
    if (!severity) throw DecodingError("\"minimumSeverity\" is not a severity (0-4)");
    options.minimumSeverity = *severity;
    options.watchers = kindSetIn(coding::requiredArray(json, "watchers"), "watchers");
    return options;
}

// MARK: - OvellinSettings

std::vector<WatcherKind> OvellinSettings::enabledWatchers() const {
    // Starts from the user's order, then appends the kinds it does not mention, so a kind added to
    // the program later still appears, at the end. With kinds A, B, C, D, order [C, A] and A
    // disabled, the list grows to [C, A, B, D] and ends as [C, B, D].
    std::vector<WatcherKind> order = watcherOrder;
    for (WatcherKind kind : WatcherKinds::allCases()) {
        if (std::find(watcherOrder.begin(), watcherOrder.end(), kind) == watcherOrder.end()) {
            order.push_back(kind);
        }
    }
    // Disabled kinds are removed last, so that they go whether they came from the stored order or
    // were appended above.
    std::erase_if(order, [&](WatcherKind kind) { return disabledWatchers.count(kind) != 0; });
    return order;
}

// The mode picks the one list that counts, and the other is ignored. An empty allow list in picked
// mode includes no repository; an empty deny list in all mode includes every one. Names are
// compared ignoring case, so the entry "Api" covers "api".
bool OvellinSettings::includesRepo(std::string_view name) const {
    const auto named = [&](const std::string& entry) { return Unicode::equalsIgnoringCase(entry, name); };
    switch (repoSelectionMode) {
        case RepoSelectionMode::picked:
            return std::any_of(repoAllowList.begin(), repoAllowList.end(), named);
        case RepoSelectionMode::all:
            return std::none_of(repoDenyList.begin(), repoDenyList.end(), named);
    }
    return false;
}

// The mode is written each time, so a record saved by this function no longer depends on the guess
// decode makes when the mode is missing.
JSON OvellinSettings::encode() const {
    JSON::Object object;
    object["org"] = JSON(org);
    object["watcherOrder"] = kindArray(watcherOrder);
    object["disabledWatchers"] = kindArray(disabledWatchers);
    object["repoSelectionMode"] = JSON(RepoSelectionModes::rawValue(repoSelectionMode));
    object["repoAllowList"] = coding::strings(repoAllowList);
    object["repoDenyList"] = coding::strings(repoDenyList);
    object["maxRepos"] = JSON(static_cast<long long>(maxRepos));
    object["rules"] = rules.encode();
    object["desktop"] = desktop.encode();
    object["notifications"] = notifications.encode();
    object["showInDock"] = JSON(showInDock);
    object["appearance"] = JSON(Appearances::rawValue(appearance));
    object["knownOrgs"] = coding::strings(knownOrgs);
    return JSON(std::move(object));
}

OvellinSettings OvellinSettings::decode(const JSON& json) {
    coding::requireObject(json, "settings");
    OvellinSettings settings;
    coding::readIfPresent(coding::optionalString(json, "org"), settings.org);
    if (const JSON::Array* kinds = coding::optionalArray(json, "watcherOrder")) {
        // A stored list replaces the default order as a whole; kinds it lacks are added back by
        // enabledWatchers, not here.
        settings.watcherOrder = kindsIn(*kinds, "watcherOrder");
    }
    if (const JSON::Array* kinds = coding::optionalArray(json, "disabledWatchers")) {
        settings.disabledWatchers = kindSetIn(*kinds, "disabledWatchers");
    }
    // The allow list has to be read before the mode, because the fallback for a missing mode
    // checks whether it is empty.
    coding::readIfPresent(coding::optionalStrings(json, "repoAllowList"), settings.repoAllowList);
    coding::readIfPresent(coding::optionalStrings(json, "repoDenyList"), settings.repoDenyList);
    // Without a stored mode, an allow list means the user picked repositories.
    settings.repoSelectionMode = optionalCase(json, "repoSelectionMode", &RepoSelectionModes::fromRaw)
                                     .value_or(settings.repoAllowList.empty() ? RepoSelectionMode::all
                                                                              : RepoSelectionMode::picked);
    // 100 is a floor, not a cap.
    if (const auto maxRepos = coding::optionalInt(json, "maxRepos")) {
        // A stored 20 becomes 100 and a stored 250 stays 250; without the key the default remains
        // and this limit is not applied. The template argument is spelled out because std::max
        // needs both values to have one type, and 100 is an int.
        settings.maxRepos = std::max<std::int64_t>(*maxRepos, 100);
    }
    // Rules fills its own missing keys with defaults, so a partial rules object is accepted, while
    // a partial desktop or notifications object below throws.
    if (const JSON* rules = coding::optionalValue(json, "rules")) settings.rules = Rules::decode(*rules);
    if (const JSON* desktop = coding::optionalValue(json, "desktop")) {
        settings.desktop = DesktopOptions::decode(*desktop);
    }
    if (const JSON* notifications = coding::optionalValue(json, "notifications")) {
        settings.notifications = NotificationOptions::decode(*notifications);
    }
    coding::readIfPresent(coding::optionalBool(json, "showInDock"), settings.showInDock);
    coding::readIfPresent(optionalCase(json, "appearance", &Appearances::fromRaw), settings.appearance);
    coding::readIfPresent(coding::optionalStrings(json, "knownOrgs"), settings.knownOrgs);
    return settings;
}

}  // namespace ovellin
