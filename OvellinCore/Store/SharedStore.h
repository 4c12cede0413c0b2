// The file store through which the application, its watch engine and the
// widget host share state: one JSON document per file under one root
// directory (the app group's container). Reads never fail (a missing or bad
// file reads as the operation's default); every write replaces its file
// atomically, so the other process sees the old file or the new one, never
// half of one.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Model/WatcherState.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class SharedStore {
public:
    // The app group shared by the application and the widget host.
    static constexpr std::string_view appGroup = "Z3T9Q7W1KD.app.ovellin";

    // The one lock of this process (never shared with the other process).
    // Held by watchGeneration(), bumpWatchGeneration() and
    // clearSnapshots(const OrgAccess&), and by the watch engine around each
    // guarded write and while it checks the stored generation before it
    // adopts new settings. Not recursive: code that holds it reads the
    // generation with watchGenerationLocked().
    static std::mutex& lock();

    // "session.json": the sign-in and sample-data flags.
    struct Session {
        bool signedIn = false;
        std::optional<bool> demo;

        JSON encode() const;
        // "signedIn" is required, "demo" optional. Throws DecodingError.
        static Session decode(const JSON& json);
    };

    // The store of both deliverables: $XDG_DATA_HOME/<appGroup> (by default
    // ~/.local/share/<appGroup>); when that directory cannot be had,
    // ~/Library/Group Containers/<appGroup>.
    static SharedStore shared();
    // The app group's container directory, when the environment names a
    // home for it (not created here).
    static std::optional<std::filesystem::path> containerDirectory();

    // A store at any directory. Creates `root` (mode 0700) and its
    // "snapshots" directory when missing; a failure to create them is
    // ignored (writes then fail, reads give defaults).
    explicit SharedStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The one writer: writes `value` pretty-printed with sorted keys to
    // `name` (relative to root), replacing the file atomically. Throws the
    // file system's error (std::system_error); the old file stays.
    void write(const JSON& value, std::string_view name) const;
    // Encodes with the record's own coding first (EncodingError leaves the
    // file untouched).
    template <class Record>
    void write(const Record& record, std::string_view name) const {
        write(record.encode(), name);
    }

    // Removes what writes that were ended halfway (the process killed)
    // left behind: their temporary files, never a file another write is
    // still making. For the one running copy of the application at launch.
    void removeAbandonedWrites() const;

    // MARK: Snapshots

    std::optional<WatcherSnapshot> snapshot(WatcherKind kind) const;
    // Every kind whose file reads, keyed by the kind of the file name.
    std::map<WatcherKind, WatcherSnapshot> allSnapshots() const;
    // Writes "snapshots/<the snapshot's kind>.json".
    void save(const WatcherSnapshot& snapshot) const;
    // Deletes the ten snapshot files, "state.json" and "access.json",
    // ignoring every failure.
    void clearSnapshots() const;
    // Holding lock(): clearSnapshots(), then writes `retaining` to
    // "access.json". The lock is released before a write error is thrown.
    void clearSnapshots(const OrgAccess& retaining) const;

    // MARK: Access result, settings and state

    std::optional<OrgAccess> access() const;
    void save(const OrgAccess& access) const;
    // The default settings on any failure.
    OvellinSettings settings() const;
    // Keeps what the stored file holds beyond this build's own keys (a
    // newer build wrote them), at the top and in "rules", "desktop" and
    // "notifications".
    void save(const OvellinSettings& settings) const;
    // An empty state on any failure.
    WatcherState state() const;
    void save(const WatcherState& state) const;

    // MARK: Watch generation

    // Holding lock(): the stored generation, 0 on any failure.
    std::uint64_t watchGeneration() const;
    // The same for a caller that already holds lock().
    std::uint64_t watchGenerationLocked() const;
    // Holding lock() throughout: writes the stored generation plus one
    // (wrapping to 0 after the maximum; 1 when the file does not read).
    // Returns whether the write succeeded.
    bool bumpWatchGeneration() const;

    // MARK: Session

    bool isSignedIn() const;
    bool isDemo() const;
    // Writes signedIn and demo false, so signing in or out ends sample-data
    // mode. A write error is ignored.
    void setSignedIn(bool signedIn) const;
    // Replaces the snapshots with the sample ones generated at `now` and
    // turns sample-data mode on. Failures are skipped; takes no lock.
    void startDemo(Date now) const;

    // MARK: Credential digest

    std::optional<std::string> credentialDigest() const;
    void saveCredentialDigest(const std::string& digest) const;
    void clearCredentialDigest() const;

    // MARK: Widget choices (written by the widget host)

    // Slot key → watcher; empty when any value names no kind.
    std::map<std::string, WatcherKind> widgetChoices() const;
    // Read-modify-write under a lock shared with the other process, so
    // neither loses the other's change.
    void setWidgetChoice(WatcherKind kind, const std::string& slot) const;
    // The watcher after `kind` in the user's enabled order, wrapping; the
    // first enabled one when `kind` is not enabled; `kind` itself when none is.
    WatcherKind nextWatcher(WatcherKind after) const;

    // MARK: Snoozes (written by both processes)

    // Item identifier → until-date, for the snoozes that end after `now`.
    std::map<std::string, Date> snoozes(Date now) const;
    std::set<std::string> activeSnoozeIDs(Date now) const;
    // Drops expired entries and snoozes the item until now + seconds, under
    // a lock shared with the other process.
    void snooze(const std::string& itemID, double seconds, Date now) const;
    void clearSnoozes() const;

    // MARK: File names

    static std::string snapshotFile(WatcherKind kind);
    static constexpr std::string_view accessFile = "access.json";
    static constexpr std::string_view settingsFile = "settings.json";
    static constexpr std::string_view watchGenerationFile = "watch-generation.json";
    static constexpr std::string_view sessionFile = "session.json";
    static constexpr std::string_view credentialDigestFile = "credential-digest.json";
    static constexpr std::string_view widgetChoicesFile = "widget-choices.json";
    static constexpr std::string_view snoozesFile = "snoozes.json";
    static constexpr std::string_view stateFile = "state.json";

private:
    std::optional<JSON> readJSON(std::string_view name) const;
    std::filesystem::path path(std::string_view name) const { return root_ / std::string(name); }

    std::filesystem::path root_;
};

// Guards of the watch engine (operations of the settings record that only
// the engine needs).
// Both settings watch the same things: org, repository selection, maxRepos,
// rules and the set of enabled watchers (their order does not matter).
bool sameWatchScope(const OvellinSettings& a, const OvellinSettings& b);
// The same watch scope and the same notification switch, minimum severity
// and set of notified watchers.
bool sameAlertConfig(const OvellinSettings& a, const OvellinSettings& b);

}  // namespace ovellin
