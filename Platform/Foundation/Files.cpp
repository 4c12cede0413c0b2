/*
 * Replaces whole files, reads them, creates directories and takes locks through POSIX calls. A
 * replacement fills a locked temporary beside the target, flushes it, renames it over the target
 * and then syncs the directory, in that order. The same flock tells removeAbandonedWrites which
 * temporaries still have a writer. Replacing a file does not take an AdvisoryLock, so a caller
 * that reads, changes and replaces one has to hold it around all three steps.
 */
#include "Platform/Foundation/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ovellin::Files {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Lets a cleanup path close the descriptor without losing the errno of the failure that led there.
int closeKeepingErrno(int fd) {
    const int saved = errno;
    const int result = ::close(fd);
    errno = saved;
    return result;
}

void writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        // write may take less than it was given: of 10 bytes it may accept 4, and the next round
        // offers the remaining 6.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Makes the rename itself durable. Some file systems refuse fsync on a
// directory; the file is already in place then, so that is not an error.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace {

constexpr std::string_view temporaryMark = ".tmp-";

// A new temporary file beside `path`, locked for as long as the returned
// descriptor (or a duplicate of it) stays open. A sweep that found the
// file unlocked in the instant before the lock may have removed it; a
// fresh one is made then.
int lockedTemporary(const std::filesystem::path& directory, const std::filesystem::path& path, std::string& temporary) {
    for (;;) {
        // The temporary sits in the target's directory because rename cannot cross file systems.
        // The leading dot and the mark are what removeAbandonedWrites looks for; "a.json" gives
        // ".a.json.tmp-" and six characters that mkostemp picks.
        temporary = (directory / ("." + path.filename().string() + std::string(temporaryMark) + "XXXXXX")).string();
        // mkostemp writes the chosen name into its argument, so it needs a writable buffer that
        // ends in a null character.
        std::vector<char> name(temporary.begin(), temporary.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) fail(errno, "cannot create a temporary file for " + path.string());
        temporary.assign(name.data());
        struct stat info {};
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail(error, "cannot lock " + temporary);
        }
        // A link count of 0 means the name is gone although the descriptor still works; the later
        // rename would then find no file.
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        ::close(fd);
    }
}

}  // namespace

void replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    replaceAtomically(
        path, [contents](const std::function<void(std::string_view)>& write) { write(contents); }, mode);
}

void replaceAtomically(const std::filesystem::path& path, const ContentProducer& produce, unsigned mode) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary;
    const int fd = lockedTemporary(directory, path, temporary);
    // Holds the lock until the file has its final name, so that no sweep of
    // abandoned writes takes it for one.
    int held = -1;
    try {
        // Sets the mode on the descriptor, before any content is written, and is not narrowed by
        // the umask as a creation mode would be.
        if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) fail(errno, "chmod " + temporary);
        produce([fd](std::string_view piece) { writeAll(fd, piece); });
        // Has to precede the rename; otherwise a crash could leave the final name pointing at
        // incomplete contents.
        if (::fsync(fd) != 0) fail(errno, "fsync " + temporary);
        // The duplicate shares the open file and therefore its flock, so fd can be closed and
        // checked for errors while the lock stays held.
        held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (held < 0) fail(errno, "dup " + temporary);
    } catch (...) {
        closeKeepingErrno(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // close can still report a failed write, and at this point the old file is untouched.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(held);
        fail(error, "close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(held);
        fail(error, "cannot replace " + path.string());
    }
    ::close(held);
    syncDirectory(directory);
}

void removeAbandonedWrites(const std::filesystem::path& directory) {
    std::error_code error;
    // A directory that cannot be opened or read further sets the error, which ends the sweep
    // quietly.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".") || name.find(temporaryMark) == std::string::npos) continue;
        // The flags keep the sweep from following a symbolic link or blocking on a FIFO that
        // happens to bear such a name.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A write under way holds its lock until the file has its final name.
        struct stat locked {};
        struct stat named {};
        // The lock attempt fails at once while a writer holds the file. Comparing inode and device
        // then confirms that the name still refers to the file that was locked, not to one that
        // took its place.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) &&
            ::lstat(it->path().c_str(), &named) == 0 && named.st_ino == locked.st_ino &&
            named.st_dev == locked.st_dev) {
            ::unlink(it->path().c_str());
        }
        ::close(fd);
    }
}

std::optional<std::string> readAll(const std::filesystem::path& path) {
    try {
        return readIfPresent(path);
    } catch (const std::system_error&) {
        // Makes a missing file and an unreadable one look the same; callers that must tell them
        // apart use readIfPresent.
        return std::nullopt;
    }
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno, "cannot open " + path.string());
    }
    std::string out;
    struct stat info {};
    // The size is just a hint for the allocation. The loop reads until read returns 0, so a file
    // that grows or reports no size is still read to its end.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail(error, "cannot read " + path.string());
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void removeIgnoringErrors(const std::filesystem::path& path) {
    std::error_code ignored;
    // Removes a directory with everything in it, not just a single file.
    std::filesystem::remove_all(path, ignored);
}

void createDirectories(const std::filesystem::path& path, unsigned mode) {
    if (path.empty()) return;
    std::filesystem::path current;
    // Builds the path up one part at a time: "/a/b" is tried as "/", "/a" and "/a/b", so each
    // parent exists before its child.
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || part == "/" ) continue;
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "cannot create directory " + current.string());
            // A directory that already exists keeps the mode it has.
            continue;
        }
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
            const int error = errno;
            // Another process may have created it in the meantime.
            if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            fail(error, "cannot create directory " + current.string());
        }
        // The umask may have narrowed the mode.
        if (::chmod(current.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
            fail(errno, "cannot set the mode of " + current.string());
        }
    }
}

AdvisoryLock::AdvisoryLock(const std::filesystem::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(errno, "cannot open lock file " + lockFile.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // The destructor does not run when a constructor throws, so the descriptor is closed here,
        // after errno is saved from being overwritten by close.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail(error, "cannot lock " + lockFile.string());
    }
}

AdvisoryLock::~AdvisoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace ovellin::Files
