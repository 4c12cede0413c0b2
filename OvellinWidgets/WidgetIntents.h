// The widget's configuration (one choice per card slot) and the two button
// intents that change the shared store from a widget: show the next
// watcher in a card slot, snooze an item for a day. The host performs the
// button intents off its main thread; each changes one file of the store,
// under the store's lock shared with the application, and then asks for
// every timeline to be reloaded.
#pragma once
#include <string>
#include <variant>

#include "OvellinWidgets/WatcherChoice.h"
#include "OvellinWidgets/WidgetServices.h"

namespace ovellin::widgets {

// Edited by the user in the host's widget editor, one per placed widget.
struct WatcherConfigIntent {
    WatcherChoice watcher = WatcherChoice::automatic;
    WatcherChoice secondary = WatcherChoice::globalAttention;

    // "Choose watchers", and the titles of `watcher` and `secondary`.
    static std::string title();
    static std::string watcherTitle();
    static std::string secondaryTitle();

    friend bool operator==(const WatcherConfigIntent&, const WatcherConfigIntent&) = default;
};

// Switches one card slot to the next enabled watcher and keeps that choice
// under the slot's key in "widget-choices.json".
struct NextWatcherIntent {
    static constexpr bool isDiscoverable = false;

    std::string key;      // the widget slot key of the card
    std::string current;  // raw value of the kind the card shows now

    NextWatcherIntent(std::string keyValue, std::string currentValue)
        : key(std::move(keyValue)), current(std::move(currentValue)) {}

    // "Show next watcher", "Card", "Current watcher".
    static std::string title();
    static std::string keyTitle();
    static std::string currentTitle();

    // Stores the next watcher after `current` (after myActions when
    // `current` names no kind), then reloads every timeline. A failed write
    // is thrown unchanged and nothing is reloaded.
    void perform(const WidgetServices& services) const;

    friend bool operator==(const NextWatcherIntent&, const NextWatcherIntent&) = default;
};

// Snoozes one item for a day in "snoozes.json".
struct SnoozeItemIntent {
    static constexpr bool isDiscoverable = false;
    static constexpr double duration = 86400;

    std::string itemID;

    explicit SnoozeItemIntent(std::string itemIDValue) : itemID(std::move(itemIDValue)) {}

    // "Snooze item", "Item".
    static std::string title();
    static std::string itemIDTitle();

    // Snoozes the item until now + one day (a second snooze restarts the
    // day), then reloads every timeline. A failed write is thrown unchanged
    // and nothing is reloaded.
    void perform(const WidgetServices& services) const;

    friend bool operator==(const SnoozeItemIntent&, const SnoozeItemIntent&) = default;
};

// What a widget's button hands to its host.
using WidgetIntent = std::variant<NextWatcherIntent, SnoozeItemIntent>;

// Performs either intent.
void perform(const WidgetIntent& intent, const WidgetServices& services);

}  // namespace ovellin::widgets
