/*
 * Decides whether the outcome of a refresh or an alert take may still be kept. The two engine
 * checks read engine fields, so they need the engine's mutex held, and their answer can go stale
 * once given. persistIfCurrent therefore tests the store again under the store's lock, just before
 * it writes.
 */
#include "OvellinCore/Engine/GuardedWrites.h"

#include <mutex>

#include "OvellinCore/Engine/WatchEngine.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

bool persistIfCurrent(const SharedStore& store, const JSON& value, std::string_view name,
                      std::uint64_t expectedGeneration, const std::optional<OvellinSettings>& settings, bool strict) {
    std::lock_guard guard(SharedStore::lock());
    if (store.watchGenerationLocked() != expectedGeneration) return false;
    if (store.isDemo()) return false;
    if (settings) {
        const OvellinSettings stored = store.settings();
        // Strict serves the alert record; refresh results need only an unchanged watch scope.
        if (!(strict ? sameAlertConfig(stored, *settings) : sameWatchScope(stored, *settings))) return false;
        if (const auto access = store.access();
            access && access->isBlocking() && Unicode::equalsIgnoringCase(access->org, settings->org)) {
            return false;
        }
    }
    store.write(value, name);
    return true;
}

bool WatchEngine::resultIsCurrent(std::uint64_t revision, std::uint64_t generation,
                                  const OvellinSettings& settings) const {
    if (invalidated_) return false;
    if (settingsRevision_ != revision) return false;
    if (accessBlocked_) return false;
    // Either generation may have moved while a load ran with the mutex released.
    if (watchGeneration_ != generation) return false;
    if (store_.watchGeneration() != generation) return false;
    if (store_.isDemo()) return false;
    if (!validatesPersistedSettings_) return true;
    return sameWatchScope(store_.settings(), settings);
}

bool WatchEngine::alertsAreCurrent() const {
    if (invalidated_) return false;
    if (accessBlocked_) return false;
    if (store_.watchGeneration() != watchGeneration_) return false;
    if (store_.isDemo()) return false;
    if (!validatesPersistedSettings_) return true;
    // Compares with the engine's present settings, as no run with fixed values is involved.
    return sameAlertConfig(store_.settings(), settings_);
}

}  // namespace ovellin
