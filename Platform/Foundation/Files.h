// File helpers: atomic replacement, whole-file reads and a cross-process
// advisory lock for read-modify-write.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovellin::Files {

// Writes `contents` to a unique temporary file in the same directory,
// fsyncs it, then renames it over `path`; on any failure throws
// std::system_error and leaves the old file as it was. `mode` applies to the
// new file.
// The temporary file is locked (flock) until it has its final name.
void replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);
// The same with contents that `produce` hands to `write` piece by piece, so
// they never have to sit in memory whole. An exception from `produce` leaves
// the old file as it was and passes on.
using ContentProducer = std::function<void(const std::function<void(std::string_view)>& write)>;
void replaceAtomically(const std::filesystem::path& path, const ContentProducer& produce, unsigned mode = 0600);
// Removes the temporary files of replaceAtomically() in `directory` whose
// writer is gone (ended halfway, e.g. killed); a write under way, in this
// process or another, keeps its file. Never fails.
void removeAbandonedWrites(const std::filesystem::path& directory);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& path);
// The whole file, or nothing when there is none; throws std::system_error
// when it is there but cannot be read (no permission, no descriptor left,
// an I/O error), so that a caller never takes it for an empty one.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);
void removeIgnoringErrors(const std::filesystem::path& path);
// Creates the directory and its missing parents with `mode`; throws
// std::system_error on failure.
void createDirectories(const std::filesystem::path& path, unsigned mode = 0700);

// Holds an exclusive flock(2) on `lockFile` (created when missing) for its
// lifetime; blocks until the lock is granted. Works between processes; within
// one process pair it with a mutex, since flock locks belong to the open file.
class AdvisoryLock {
public:
    explicit AdvisoryLock(const std::filesystem::path& lockFile);
    ~AdvisoryLock();
    AdvisoryLock(const AdvisoryLock&) = delete;
    AdvisoryLock& operator=(const AdvisoryLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace ovellin::Files
