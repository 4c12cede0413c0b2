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

void replaceAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    replaceAtomically(
        path, [contents](const std::function<void(std::string_view)>& write) { write(contents); }, mode);
}

void replaceAtomically(const std::filesystem::path& path, const ContentProducer& produce, unsigned mode) {
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (directory / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail(errno, "cannot create a temporary file for " + path.string());
    temporary.assign(name.data());
    try {
        if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) fail(errno, "chmod " + temporary);
        produce([fd](std::string_view piece) { writeAll(fd, piece); });
        if (::fsync(fd) != 0) fail(errno, "fsync " + temporary);
    } catch (...) {
        closeKeepingErrno(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot replace " + path.string());
    }
    syncDirectory(directory);
}

std::optional<std::string> readAll(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void removeIgnoringErrors(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void createDirectories(const std::filesystem::path& path, unsigned mode) {
    if (path.empty()) return;
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || part == "/" ) continue;
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "cannot create directory " + current.string());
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
