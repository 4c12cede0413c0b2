// What one card slot of a widget is set to show: the most urgent enabled
// watcher, or one fixed watcher. The configuration editor offers the
// choices in declaration order with their titles and subtitles.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/Model/Snapshot.h"

namespace ovellin::widgets {

// Every case but `automatic` (raw value "auto") shares its raw value with
// the WatcherKind of the same name; that raw value is the only link
// between the two types.
enum class WatcherChoice {
    automatic,
    myActions,
    myWaiting,
    globalAttention,
    whoIsWorking,
    activeRepos,
    activeDevs,
    flowHealth,
    delivery,
    security,
    ciHealth,
};

// How the configuration editor shows a choice.
struct DisplayRepresentation {
    std::string title;
    std::optional<std::string> subtitle;
    friend bool operator==(const DisplayRepresentation&, const DisplayRepresentation&) = default;
};

namespace WatcherChoices {

// Declaration order, the order both configuration parameters offer.
const std::array<WatcherChoice, 11>& allCases();
std::string_view rawValue(WatcherChoice choice);
// Exact, case-sensitive match of one of the eleven raw values.
std::optional<WatcherChoice> fromRaw(std::string_view text);
// The kind with the same raw value; nothing for `automatic`.
std::optional<WatcherKind> kind(WatcherChoice choice);
// The type's name in the editor: "Watcher".
std::string typeDisplayRepresentation();
// Built on first use (localized then) and kept for the life of the process.
const std::map<WatcherChoice, DisplayRepresentation>& caseDisplayRepresentations();

}  // namespace WatcherChoices

}  // namespace ovellin::widgets
