/*
 * Keeps the program's shared data as JSON files under one per-user directory. A save serializes a
 * record and replaces its file; a load goes through readJSON() and usually decoded(), so missing
 * or malformed content becomes a default or nothing. Snapshots have one file per watcher kind and
 * are cleared together with the state and access result. Snoozes and widget choices are edited by
 * reading and rewriting their file under a lock that spans processes, while the watch generation
 * relies on a mutex within the process.
 */
#include "OvellinCore/Store/SharedStore.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinCore/Coding/StoredDate.h"
#include "Platform/Foundation/Files.h"

namespace ovellin {

namespace {

// A read-modify-write of a file that both processes write: an in-process
// mutex (flock locks belong to open files, not threads) and an advisory
// lock on a side file that the other process takes as well.
class CrossProcessGuard {
public:
    // The order of the members, not of this list, fixes the order of locking: mutex first, then
    // the file lock, released in reverse. Threads of this process thus queue on the mutex before
    // one of them asks for the file lock.
    CrossProcessGuard(std::mutex& mutex, const std::filesystem::path& lockFile)
        : inProcess_(mutex), betweenProcesses_(lockFile) {}

private:
    std::lock_guard<std::mutex> inProcess_;
    Files::AdvisoryLock betweenProcesses_;
};

// The settings about to be written, with the members of the stored file
// that this build does not know (a newer build wrote them), so that they
// survive the rewrite. Every member this build knows is always written, at
// the top and in the three records below it, so a stored member the new
// value lacks is one it does not know.
JSON keepingUnknownSettings(const JSON& written, const JSON& stored) {
    if (written.kind() != JSON::Kind::object || stored.kind() != JSON::Kind::object) return written;
    // For a top-level key in both, the written value stays. With {"org": "b"} written and {"org":
    // "a", "x": 1} stored, the result is {"org": "b", "x": 1}.
    JSON::Object merged = written.object();
    for (const auto& [key, value] : stored.object()) {
        const auto found = merged.find(key);
        if (found == merged.end()) {
            merged.emplace(key, value);
        } else if (key == "rules" || key == "desktop" || key == "notifications") {
            if (found->second.kind() != JSON::Kind::object || value.kind() != JSON::Kind::object) continue;
            JSON::Object record = found->second.object();
            // Relies on emplace leaving an existing member alone, so the new value wins where both
            // have one.
            for (const auto& [member, memberValue] : value.object()) record.emplace(member, memberValue);
            found->second = JSON(std::move(record));
        }
    }
    return JSON(std::move(merged));
}

std::mutex& snoozesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& widgetChoicesMutex() {
    static std::mutex mutex;
    return mutex;
}

// "/a/b.json" gives "/a/b.json.lock". The lock needs a file of its own because write() replaces
// the data file, and a lock on the replaced one would not stop a process that opens the new one.
std::filesystem::path lockFileFor(const std::filesystem::path& file) {
    return file.parent_path() / (file.filename().string() + ".lock");
}

std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    // A relative value is invalid for the XDG variables and is ignored.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteEnvironmentPath("HOME")) return home;
    // sysconf gives -1 when the system names no limit, hence the 16384-byte fallback.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // getpwuid_r can return 0 and still find no entry, leaving result null, so both are tested.
    // pw_dir points into buffer; the returned path holds its own copy.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir) {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

// The generation is a bare JSON integer in the unsigned 64-bit range.
std::optional<std::uint64_t> parseGeneration(std::string_view text) {
    try {
        const JSON value = JSON::parse(text);
        if (!value.isInteger()) return std::nullopt;
        return value.uint64Value();
    } catch (const JSONDecodingError&) {
        return std::nullopt;
    }
}

std::string generationText(std::uint64_t value) {
    return JSON(static_cast<unsigned long long>(value)).serialized();
}

// All or nothing: one slot with an unknown kind or a value that is not text discards every choice.
std::optional<std::map<std::string, WatcherKind>> decodeWidgetChoices(const JSON& json) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    std::map<std::string, WatcherKind> choices;
    for (const auto& [slot, value] : json.object()) {
        const auto name = value.stringValue();
        const auto kind = name ? WatcherKinds::fromRaw(*name) : std::nullopt;
        if (!kind) return std::nullopt;
        choices.emplace(slot, *kind);
    }
    return choices;
}

// Turns a failed decode into nothing, so callers need only one fallback for a missing file, broken
// JSON and a record of the wrong shape, while the decode() functions stay strict.
template <class T, class Decode>
std::optional<T> decoded(const std::optional<JSON>& json, Decode decode) {
    if (!json) return std::nullopt;
    try {
        return decode(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// MARK: - Session

JSON SharedStore::Session::encode() const {
    JSON::Object object;
    object.emplace("signedIn", JSON(signedIn));
    coding::put(object, "demo", demo);
    return JSON(std::move(object));
}

SharedStore::Session SharedStore::Session::decode(const JSON& json) {
    coding::requireObject(json, "Session");
    return Session{coding::requiredBool(json, "signedIn"), coding::optionalBool(json, "demo")};
}

// MARK: - Opening

std::mutex& SharedStore::lock() {
    // Shared by all stores in the process and not recursive: a method that holds it must not call
    // another that takes it, which is why watchGenerationLocked() exists beside watchGeneration().
    static std::mutex mutex;
    return mutex;
}

// XDG_DATA_HOME wins when it is set and absolute; otherwise its standard default below the home
// directory is used. Nothing is returned only when no home can be found either.
std::optional<std::filesystem::path> SharedStore::containerDirectory() {
    if (auto dataHome = absoluteEnvironmentPath("XDG_DATA_HOME")) return *dataHome / std::string(appGroup);
    if (auto home = homeDirectory()) return *home / ".local" / "share" / std::string(appGroup);
    return std::nullopt;
}

SharedStore SharedStore::shared() {
    if (auto container = containerDirectory()) {
        try {
            // Created here, before the constructor runs, because the constructor swallows the same
            // error and the fallback below would never be reached.
            Files::createDirectories(*container, 0700);
            return SharedStore(*container);
        } catch (const std::exception&) {
            // No container to be had: fall back below.
        }
    }
    const std::filesystem::path home = homeDirectory().value_or(std::filesystem::path());
    return SharedStore(home / "Library" / "Group Containers" / std::string(appGroup));
}

SharedStore::SharedStore(std::filesystem::path root) : root_(std::move(root)) {
    try {
        Files::createDirectories(root_, 0700);
        Files::createDirectories(root_ / "snapshots", 0700);
    } catch (const std::exception&) {
        // Reads give their defaults and writes report the problem.
    }
}

// MARK: - Reading and writing

void SharedStore::write(const JSON& value, std::string_view name) const {
    // Written as it is serialized: a large snapshot's text never sits in memory whole.
    Files::replaceAtomically(path(name), [&value](const std::function<void(std::string_view)>& write) {
        value.serialize(write, true);
    });
}

std::optional<JSON> SharedStore::readJSON(std::string_view name) const {
    const auto bytes = Files::readAll(path(name));
    if (!bytes) return std::nullopt;
    try {
        return JSON::parse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SharedStore::removeAbandonedWrites() const {
    Files::removeAbandonedWrites(root_);
    Files::removeAbandonedWrites(root_ / "snapshots");
}

std::string SharedStore::snapshotFile(WatcherKind kind) {
    return "snapshots/" + std::string(WatcherKinds::rawValue(kind)) + ".json";
}

// MARK: - Snapshots

std::optional<WatcherSnapshot> SharedStore::snapshot(WatcherKind kind) const {
    return decoded<WatcherSnapshot>(readJSON(snapshotFile(kind)), &WatcherSnapshot::decode);
}

std::map<WatcherKind, WatcherSnapshot> SharedStore::allSnapshots() const {
    std::map<WatcherKind, WatcherSnapshot> result;
    for (const WatcherKind kind : WatcherKinds::allCases()) {
        if (auto found = snapshot(kind)) result.emplace(kind, std::move(*found));
    }
    return result;
}

void SharedStore::save(const WatcherSnapshot& snapshot) const { write(snapshot, snapshotFile(snapshot.kind)); }

// Removes the state and access files as well; settings, session, snoozes and widget choices stay.
// Takes no lock, so the overload below can call it while holding lock().
void SharedStore::clearSnapshots() const {
    for (const WatcherKind kind : WatcherKinds::allCases()) Files::removeIgnoringErrors(path(snapshotFile(kind)));
    Files::removeIgnoringErrors(path(stateFile));
    Files::removeIgnoringErrors(path(accessFile));
}

void SharedStore::clearSnapshots(const OrgAccess& retaining) const {
    // The guard is gone before a write error reaches the caller.
    std::lock_guard guard(lock());
    // Clearing comes first because it also deletes the access file that save() writes.
    clearSnapshots();
    save(retaining);
}

// MARK: - Access result, settings and state

std::optional<OrgAccess> SharedStore::access() const {
    return decoded<OrgAccess>(readJSON(accessFile), &OrgAccess::decode);
}

void SharedStore::save(const OrgAccess& access) const { write(access, accessFile); }

OvellinSettings SharedStore::settings() const {
    // Falls back as a whole: one unreadable value gives all default settings, not a mix.
    return decoded<OvellinSettings>(readJSON(settingsFile), &OvellinSettings::decode).value_or(OvellinSettings());
}

void SharedStore::save(const OvellinSettings& settings) const {
    JSON value = settings.encode();
    // The stored file is read first, because its unknown members would be lost once write()
    // replaces it. If it cannot be parsed, only the known members are written.
    if (const std::optional<JSON> stored = readJSON(settingsFile)) value = keepingUnknownSettings(value, *stored);
    write(value, settingsFile);
}

WatcherState SharedStore::state() const {
    return decoded<WatcherState>(readJSON(stateFile), &WatcherState::decode).value_or(WatcherState());
}

void SharedStore::save(const WatcherState& state) const { write(state, stateFile); }

// MARK: - Watch generation

std::uint64_t SharedStore::watchGeneration() const {
    std::lock_guard guard(lock());
    return watchGenerationLocked();
}

// The caller must hold lock(). A missing or malformed number counts as 0.
std::uint64_t SharedStore::watchGenerationLocked() const {
    const auto text = Files::readAll(path(watchGenerationFile));
    if (!text) return 0;
    return parseGeneration(*text).value_or(0);
}

bool SharedStore::bumpWatchGeneration() const {
    std::lock_guard guard(lock());
    const auto text = Files::readAll(path(watchGenerationFile));
    // Without a usable number the count starts at 1, which still differs from the 0 that
    // watchGeneration() reports in that case; a stored 7 becomes 8.
    const auto stored = text ? parseGeneration(*text) : std::nullopt;
    const std::uint64_t next = stored ? *stored + 1 : 1;  // unsigned: the maximum wraps to 0
    try {
        Files::replaceAtomically(path(watchGenerationFile), generationText(next));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// MARK: - Session

bool SharedStore::isSignedIn() const {
    const auto session = decoded<Session>(readJSON(sessionFile), &Session::decode);
    return session && session->signedIn;
}

bool SharedStore::isDemo() const {
    const auto session = decoded<Session>(readJSON(sessionFile), &Session::decode);
    return session && session->demo.value_or(false);
}

void SharedStore::setSignedIn(bool signedIn) const {
    try {
        // The second member is demo, so signing in or out also ends demo mode. A failed write is
        // not reported to the caller.
        write(Session{signedIn, false}, sessionFile);
    } catch (const std::exception&) {
    }
}

void SharedStore::startDemo(Date now) const {
    // Old snapshots go first, so that the samples are not mixed with earlier results left on disk.
    clearSnapshots();
    for (const auto& [kind, snapshot] : DemoData::snapshots(now)) {
        try {
            save(snapshot);
        } catch (const std::exception&) {
            // The other samples are still written.
        }
    }
    try {
        write(Session{false, true}, sessionFile);
    } catch (const std::exception&) {
    }
}

// MARK: - Credential digest

std::optional<std::string> SharedStore::credentialDigest() const {
    const auto json = readJSON(credentialDigestFile);
    return json ? json->stringValue() : std::nullopt;
}

void SharedStore::saveCredentialDigest(const std::string& digest) const {
    write(JSON(digest), credentialDigestFile);
}

void SharedStore::clearCredentialDigest() const { Files::removeIgnoringErrors(path(credentialDigestFile)); }

// MARK: - Widget choices

std::map<std::string, WatcherKind> SharedStore::widgetChoices() const {
    const auto json = readJSON(widgetChoicesFile);
    if (!json) return {};
    return decodeWidgetChoices(*json).value_or(std::map<std::string, WatcherKind>());
}

void SharedStore::setWidgetChoice(WatcherKind kind, const std::string& slot) const {
    // Held from the read to the write; otherwise two processes could both read the old map, and
    // the later write would drop the other's slot.
    const CrossProcessGuard guard(widgetChoicesMutex(), lockFileFor(path(widgetChoicesFile)));
    auto choices = widgetChoices();
    choices.insert_or_assign(slot, kind);
    JSON::Object object;
    for (const auto& [key, value] : choices) object.emplace(key, JSON(WatcherKinds::rawValue(value)));
    write(JSON(std::move(object)), widgetChoicesFile);
}

// Steps through the enabled watchers in the user's order and wraps round: with delivery, security
// and ciHealth enabled, ciHealth gives delivery. A kind that is not enabled leads to the first
// one; with none enabled the argument comes back.
WatcherKind SharedStore::nextWatcher(WatcherKind after) const {
    const auto enabled = settings().enabledWatchers();
    if (enabled.empty()) return after;
    const auto found = std::find(enabled.begin(), enabled.end(), after);
    if (found == enabled.end()) return enabled.front();
    const auto next = std::next(found);
    return next == enabled.end() ? enabled.front() : *next;
}

// MARK: - Snoozes

std::map<std::string, Date> SharedStore::snoozes(Date now) const {
    auto entries = decoded<std::map<std::string, Date>>(readJSON(snoozesFile), [](const JSON& json) {
                       return StoredDate::decodeMap(json, "snoozes");
                   }).value_or(std::map<std::string, Date>());
    // A snooze ending exactly now is over. Only the returned map is filtered; the file keeps
    // expired entries until the next snooze() or clearSnoozes().
    std::erase_if(entries, [now](const auto& entry) { return entry.second <= now; });
    return entries;
}

std::set<std::string> SharedStore::activeSnoozeIDs(Date now) const {
    std::set<std::string> ids;
    for (const auto& [id, until] : snoozes(now)) ids.insert(id);
    return ids;
}

void SharedStore::snooze(const std::string& itemID, double seconds, Date now) const {
    const CrossProcessGuard guard(snoozesMutex(), lockFileFor(path(snoozesFile)));
    auto entries = snoozes(now);  // expired entries are dropped
    // Replaces an earlier end time, so snoozing again can shorten as well as extend: at 10:00,
    // 3600 s gives 11:00 even if 12:00 was stored.
    entries.insert_or_assign(itemID, addingSeconds(now, seconds));
    write(StoredDate::encodeMap(entries), snoozesFile);
}

void SharedStore::clearSnoozes() const {
    // Takes the same guard as snooze(), so a snooze under way cannot write the old entries back
    // after the clearing.
    const CrossProcessGuard guard(snoozesMutex(), lockFileFor(path(snoozesFile)));
    write(JSON(JSON::Object()), snoozesFile);
}

// MARK: - Settings comparisons

bool sameWatchScope(const OvellinSettings& a, const OvellinSettings& b) {
    // The repository lists are compared as vectors, so the same names in another order count as a
    // change.
    if (a.org != b.org || a.repoSelectionMode != b.repoSelectionMode || a.repoAllowList != b.repoAllowList ||
        a.repoDenyList != b.repoDenyList || a.maxRepos != b.maxRepos || !(a.rules == b.rules)) {
        return false;
    }
    // Compared as sets, so reordering the watchers leaves the scope the same, while enabling or
    // disabling one changes it.
    const auto enabledA = a.enabledWatchers();
    const auto enabledB = b.enabledWatchers();
    return std::set<WatcherKind>(enabledA.begin(), enabledA.end()) ==
           std::set<WatcherKind>(enabledB.begin(), enabledB.end());
}

bool sameAlertConfig(const OvellinSettings& a, const OvellinSettings& b) {
    return sameWatchScope(a, b) && a.notifications.enabled == b.notifications.enabled &&
           a.notifications.minimumSeverity == b.notifications.minimumSeverity &&
           a.notifications.watchers == b.notifications.watchers;
}

}  // namespace ovellin
