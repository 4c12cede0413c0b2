/*
 * Carries out the button intents on the shared store and supplies their localized titles. The free
 * perform passes the services to whichever intent the variant holds; that intent opens a store,
 * makes its one change and then asks for the reload.
 */
#include "OvellinWidgets/WidgetIntents.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin::widgets {

std::string WatcherConfigIntent::title() { return L10n::text("Choose watchers"); }
std::string WatcherConfigIntent::watcherTitle() { return L10n::text("Watcher"); }
std::string WatcherConfigIntent::secondaryTitle() { return L10n::text("Second watcher (extra large)"); }

std::string NextWatcherIntent::title() { return L10n::text("Show next watcher"); }
std::string NextWatcherIntent::keyTitle() { return L10n::text("Card"); }
std::string NextWatcherIntent::currentTitle() { return L10n::text("Current watcher"); }

void NextWatcherIntent::perform(const WidgetServices& services) const {
    const SharedStore store = services.openStore();
    const WatcherKind from = WatcherKinds::fromRaw(current).value_or(WatcherKind::myActions);
    // A read-modify-write under the lock the application takes as well.
    store.setWidgetChoice(store.nextWatcher(from), key);
    // Comes after the write, since timelines rebuilt earlier could still show the previous
    // watcher.
    services.reloadAllTimelines();
}

std::string SnoozeItemIntent::title() { return L10n::text("Snooze item"); }
std::string SnoozeItemIntent::itemIDTitle() { return L10n::text("Item"); }

void SnoozeItemIntent::perform(const WidgetServices& services) const {
    const SharedStore store = services.openStore();
    store.snooze(itemID, duration, services.now());
    services.reloadAllTimelines();
}

void perform(const WidgetIntent& intent, const WidgetServices& services) {
    // Compiles only while every alternative of the variant has a const perform that takes the
    // services, so a new intent needs one too.
    std::visit([&services](const auto& chosen) { chosen.perform(services); }, intent);
}

}  // namespace ovellin::widgets
