// The content of the show-all window: every item of one watcher, with a
// header (the kind, its headline, how many items and how old the result
// is), the card's error, key figures and notes, and a search field that
// filters the rows by the words in their texts. Each row opens its item and
// has a menu to open it, copy its link or snooze it. It reads the model in
// the view environment (AppModelKey) each time it is built and keeps only
// the search text; the host supplies `close` and redraws it every minute.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct FocusedWatcherView {
    // The least room the content asks for.
    static constexpr double minWidth = 520;
    static constexpr double minHeight = 360;
    // More items than this bring the search row even without search text.
    static constexpr std::size_t searchRowThreshold = 8;
    // Seconds between two redraws of the ages, with or without a refresh.
    static constexpr double timelineInterval = 60;
    // Seconds the typing in the search field pauses before a screen reader
    // hears how many items it leaves.
    static constexpr double countAnnouncementDelay = 0.8;

    WatcherKind kind;
    // Closes the window; no control of the view calls it (the window closes
    // on Escape and by its close button).
    std::function<void()> close;

    explicit FocusedWatcherView(WatcherKind kindValue, std::function<void()> closeValue = {})
        : kind(kindValue), close(std::move(closeValue)) {}

    view::View body(view::ViewContext& context) const;

    // The search text with spaces and tabs taken off both ends (line breaks
    // stay), lower-cased.
    static std::string query(std::string_view search);
    // The items of the kind's visible snapshot that match `search` (as
    // typed), in their order; every item for an empty query, none without
    // a snapshot.
    static std::vector<WatchItem> filteredItems(const AppModel& model, WatcherKind kind, std::string_view search);
    // Whether one of the item's texts (title, subtitle, person, repository,
    // detail lines, tags), lower-cased, contains `query` (already trimmed
    // and lower-cased).
    static bool matchesSearch(const WatchItem& item, std::string_view query);
};

}  // namespace ovellin
