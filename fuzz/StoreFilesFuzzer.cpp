// The shared store's files as the application and the widget host read them
// at start-up: whatever a file holds (the input, under the name its first
// byte picks), every read gives a value or the default and never throws,
// and what was read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

#include "OvellinCore/Coding/StoredDate.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Files.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace ovellin;

// One store for the whole run, in a directory of this process.
const SharedStore& storeFuzzStore() {
    static const std::filesystem::path root = [] {
        // On Linux /dev/shm is held in memory, so rewriting a file for each input costs no disk
        // writes.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The process id keeps targets that run side by side out of each other's files.
        const std::filesystem::path dir = base / ("ovellin-fuzz-store-" + std::to_string(::getpid()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        return dir;
    }();
    // Built after root, which it takes its directory from. Nothing clears the directory between
    // inputs, so files of earlier inputs are still there for later reads.
    static const SharedStore store(root);
    return store;
}

// A fixed clock, so the same input always gives the same expired and active snoozes.
const Date storeFuzzNow = dateFromSeconds(1750000000);

// Runs one read and returns its result by value. FUZZ_CHECK(false, ...) must not come back from
// the handler, since there is no value to return after it.
template <class Read>
auto storeFuzzNoThrow(Read read, const char* what) {
    try {
        return read();
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string(what) + " threw: " + e.what());
    }
}

// Puts the bytes in one file, then runs the reads that belong to it. The case numbers below are
// positions in names, so a new name needs its own case, and inserting one shifts which file
// existing corpus inputs reach.
void storeFuzzFile(const SharedStore& store, std::size_t which, std::string_view bytes) {
    const std::string_view names[] = {SharedStore::settingsFile,      SharedStore::stateFile,
                                      SharedStore::accessFile,        SharedStore::snoozesFile,
                                      SharedStore::widgetChoicesFile, SharedStore::watchGenerationFile,
                                      SharedStore::sessionFile,       SharedStore::credentialDigestFile};
    const auto kinds = WatcherKinds::allCases();
    const std::size_t count = std::size(names) + kinds.size();
    // Indices past the names stand for one snapshot file per watcher kind. With five kinds, for
    // example, count would be 13 and a byte of 22 would give 9, the second kind.
    which %= count;
    const std::string name = which < std::size(names) ? std::string(names[which])
                                                      : SharedStore::snapshotFile(kinds[which - std::size(names)]);
    // Written past the store's own encoders, so the content can be anything, also an empty file.
    Files::replaceAtomically(store.root() / name, std::string(bytes));

    switch (which) {
    case 0: {
        // Only this first read is wrapped; an exception from the save or the second read leaves
        // the target and fails the run that way. Values are compared, not bytes, as the input may
        // be spelled differently from what the store writes.
        const OvellinSettings settings = storeFuzzNoThrow([&] { return store.settings(); }, "settings()");
        store.save(settings);
        FUZZ_CHECK(store.settings() == settings, "settings changed on the way through the store");
        break;
    }
    case 1: {
        const WatcherState state = storeFuzzNoThrow([&] { return store.state(); }, "state()");
        store.save(state);
        FUZZ_CHECK(store.state() == state, "watcher state changed on the way through the store");
        break;
    }
    case 2: {
        const auto access = storeFuzzNoThrow([&] { return store.access(); }, "access()");
        // Nothing read means nothing to write back.
        if (access) {
            store.save(*access);
            FUZZ_CHECK(store.access() == access, "access changed on the way through the store");
        }
        break;
    }
    case 3: {
        const auto snoozes = storeFuzzNoThrow([&] { return store.snoozes(storeFuzzNow); }, "snoozes()");
        // Strictly later than now: a snooze that ends exactly now counts as expired.
        for (const auto& [id, until] : snoozes) FUZZ_CHECK(until > storeFuzzNow, "an expired snooze was read: " + id);
        // The second read uses the same fixed time, so no entry can expire between the two.
        store.write(StoredDate::encodeMap(snoozes), SharedStore::snoozesFile);
        FUZZ_CHECK(store.snoozes(storeFuzzNow) == snoozes, "snoozes changed on the way through the store");
        (void)store.activeSnoozeIDs(storeFuzzNow);
        break;
    }
    case 4: {
        const auto choices = storeFuzzNoThrow([&] { return store.widgetChoices(); }, "widgetChoices()");
        // The object is rebuilt from the choices that were accepted, so the second read has to
        // accept every entry.
        JSON::Object object;
        for (const auto& [slot, kind] : choices) object.emplace(slot, JSON(WatcherKinds::rawValue(kind)));
        store.write(JSON(std::move(object)), SharedStore::widgetChoicesFile);
        FUZZ_CHECK(store.widgetChoices() == choices, "widget choices changed on the way through the store");
        for (WatcherKind kind : WatcherKinds::allCases()) (void)store.nextWatcher(kind);
        break;
    }
    case 5: {
        // Must be read before the bump, to compare against: 41 here has to read as 42 afterwards.
        const std::uint64_t generation = storeFuzzNoThrow([&] { return store.watchGeneration(); }, "watchGeneration()");
        FUZZ_CHECK(store.bumpWatchGeneration());
        // 0 is also what an unreadable file gives, and then the bump writes 1.
        if (generation != 0) FUZZ_CHECK(store.watchGeneration() == generation + 1, std::to_string(generation));
        else FUZZ_CHECK(store.watchGeneration() <= 1);
        break;
    }
    // This case and the next only read: the results are dropped and nothing is written back.
    case 6:
        (void)storeFuzzNoThrow([&] { return store.isSignedIn(); }, "isSignedIn()");
        (void)storeFuzzNoThrow([&] { return store.isDemo(); }, "isDemo()");
        break;
    case 7: (void)storeFuzzNoThrow([&] { return store.credentialDigest(); }, "credentialDigest()"); break;
    default: {
        const WatcherKind kind = kinds[which - std::size(names)];
        const auto snapshot = storeFuzzNoThrow([&] { return store.snapshot(kind); }, "snapshot()");
        (void)storeFuzzNoThrow([&] { return store.allSnapshots(); }, "allSnapshots()");
        if (snapshot) {
            try {
                // save is given no kind, only the snapshot. Being unable to write a value that was
                // just read is a failure of its own, with its own message.
                store.save(*snapshot);
            } catch (const EncodingError& e) {
                FUZZ_CHECK(false, std::string("a snapshot that was read cannot be written: ") + e.what());
            }
            // Asks for the kind the snapshot itself names, which need not be the kind of the file
            // it was read from.
            const auto back = store.snapshot(snapshot->kind);
            FUZZ_CHECK(back && back->encode() == snapshot->encode(), "a snapshot changed on the way through the store");
        }
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no file to pick.
    if (size == 0) return 0;
    const SharedStore& store = storeFuzzStore();
    // The byte 3 followed by {} puts {} in the snoozes file; a single byte writes an empty file.
    storeFuzzFile(store, data[0], ovellin::fuzz::bytes(data + 1, size - 1));
    return 0;
}
