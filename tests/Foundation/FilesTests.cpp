/*
 * Runs the Files helpers against a real file system: atomic replacement, reading, removal,
 * directory creation, the sweep of abandoned temporary files and the advisory lock. Each test
 * works inside its own TemporaryDirectory, and where leftovers matter it compares the directory
 * listing as well as the contents. Behaviour between processes is driven with fork: exit statuses
 * and pipes carry the outcome back, since a gtest failure recorded in a child would not reach the
 * parent's result. Children leave through _exit, so they do not return into the parent's test
 * code.
 */
#include "Platform/Foundation/Files.h"

#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/Foundation/Number.h"
#include "TestSupport.h"

namespace ovellin {
namespace {

namespace fs = std::filesystem;
using ovellin::testing::TemporaryDirectory;

// The mask drops the file type bits and keeps the permissions plus setuid, setgid and sticky. If
// stat fails, the failure is recorded and the zeroed struct gives mode 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sorted because directory_iterator promises no order. Dot files are listed too, so a leftover
// hidden temporary file makes a comparison fail.
std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and returns its exit status (the child
// exits with what `body` returns).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit skips atexit handlers and does not flush stdio buffers copied from the parent, which
    // would otherwise print twice.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal maps to 128 plus the signal number, such as 134 for SIGABRT (6),
    // so a crash cannot pass for status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Files, ReplaceAtomicallyWritesTheNewContentsWithTheMode) {
    TemporaryDirectory dir;
    const fs::path file = dir / "state.json";
    Files::replaceAtomically(file, "first");
    EXPECT_EQ(Files::readAll(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);

    // The mode comes from this call, not from the file being replaced, which was 0600 until now.
    Files::replaceAtomically(file, std::string(3 << 20, 'x'), 0644);
    EXPECT_EQ(Files::readAll(file)->size(), 3u << 20);
    EXPECT_EQ(modeOf(file), 0644u);

    // An empty file reads back as an empty string, which is different from the nullopt that a
    // missing file gives.
    Files::replaceAtomically(file, "");
    EXPECT_EQ(Files::readAll(file), "");

    // Contents handed over in pieces.
    Files::replaceAtomically(file, [](const std::function<void(std::string_view)>& write) {
        // The string is a temporary that dies when the call returns, so write must be done with
        // the view by then.
        for (int i = 0; i < 3; ++i) write(std::string(1 << 20, static_cast<char>('a' + i)));
        write("!");
    });
    const auto pieces = Files::readAll(file);
    // Stops here if nothing was read, because the lines below dereference the optional.
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), (3u << 20) + 1);
    // Offset 2 * 2^20 - 1 holds the last 'b' and the next byte the first 'c', so a byte lost,
    // doubled or swapped where two pieces meet shows up.
    EXPECT_EQ(pieces->substr((2u << 20) - 1, 2), "bc");
    EXPECT_EQ(pieces->back(), '!');
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"state.json"}) << "no temporary file may stay behind";
}

TEST(Files, FailedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TemporaryDirectory dir;

    // The target is a directory: the rename fails.
    const fs::path occupied = dir / "occupied";
    fs::create_directory(occupied);
    // The file inside makes the directory non-empty and later proves that the failed replacement
    // left it alone.
    Files::replaceAtomically(occupied / "inside", "keep me");
    EXPECT_THROW(Files::replaceAtomically(occupied, "new"), std::system_error);
    EXPECT_EQ(Files::readAll(occupied / "inside"), "keep me");

    // The directory does not exist: no temporary file can be made.
    EXPECT_THROW(Files::replaceAtomically(dir / "missing" / "file", "x"), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // Writing fails half-way (the file size limit is hit): the old contents
    // stay, the temporary file goes, and the error is a std::system_error.
    const fs::path file = dir / "snoozes.json";
    Files::replaceAtomically(file, "old contents");
    // The limit is set in a child because it holds for the whole process, and an unprivileged
    // process cannot raise a lowered hard limit again. Status 0 means the expected exception, 1 no
    // exception, 2 that the limit could not be set.
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The file may grow to 4096 bytes, far below the 1 MiB written, so the write fails with
        // EFBIG partway. That error is only seen because SIGXFSZ is ignored; by default the signal
        // would kill the child first.
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        try {
            Files::replaceAtomically(file, std::string(1 << 20, 'n'));
        } catch (const std::system_error&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "the failed write must throw std::system_error";
    EXPECT_EQ(Files::readAll(file), "old contents");

    // The contents fail half-way: their error passes on, the old contents stay.
    EXPECT_THROW(Files::replaceAtomically(file,
                                          [](const std::function<void(std::string_view)>& write) {
                                              write("half of it");
                                              throw std::runtime_error("the encoder failed");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(Files::readAll(file), "old contents");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"occupied", "snoozes.json"}));
}

// A reader in another process sees either the old file or the new one,
// never a mixture or a partial file.
TEST(Files, ConcurrentReadersNeverSeeATornFile) {
    TemporaryDirectory dir;
    const fs::path file = dir / "snapshot.json";
    // The versions differ in letters, end markers and length (1048578 and 1049355 bytes), so a
    // truncated or mixed file equals neither of them.
    const std::string versionA = "A" + std::string(1 << 20, 'a') + "A";
    const std::string versionB = "B" + std::string((1 << 20) + 777, 'b') + "B";
    Files::replaceAtomically(file, versionA);

    // Carries no data: the parent closing its write end is the stop signal, which the writer sees
    // as end of file.
    int stopPipe[2];
    ASSERT_EQ(::pipe(stopPipe), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child closes its own copy of the write end first, since while that stayed open the read
    // below could not report end of file. The read end is non-blocking so that polling it does not
    // stall the replacements.
    if (writer == 0) {
        ::close(stopPipe[1]);
        ::fcntl(stopPipe[0], F_SETFL, O_NONBLOCK);
        // Replace until the reader closes the pipe (or a generous count).
        for (int i = 0; i < 1'000'000; ++i) {
            try {
                // Starts with versionB at i = 0, because the file already holds versionA.
                Files::replaceAtomically(file, i % 2 ? versionA : versionB);
            } catch (...) {
                ::_exit(3);
            }
            char byte;
            // While the parent still reads, the empty pipe gives -1 and the loop goes on; 0 comes
            // once the last write end is closed.
            if (::read(stopPipe[0], &byte, 1) == 0) ::_exit(0);  // reader is done
        }
        ::_exit(0);
    }
    ::close(stopPipe[0]);

    int reads = 0, sawA = 0, sawB = 0, torn = 0;
    // Reads at least 500 times and goes on until both versions were seen, so the test cannot pass
    // without a replacement happening in between. The cap of 200,000 ends the loop if the writer
    // got stuck.
    for (; reads < 200'000 && (reads < 500 || sawA == 0 || sawB == 0); ++reads) {
        // A nullopt equals neither string, so a moment in which the file is missing or unreadable
        // counts as torn too.
        const auto contents = Files::readAll(file);
        if (contents == versionA) ++sawA;
        else if (contents == versionB) ++sawB;
        else ++torn;
    }
    ::close(stopPipe[1]);
    // Waiting also ensures that no replacement is under way when the directory is listed below.
    int status = 0;
    ::waitpid(writer, &status, 0);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
    EXPECT_EQ(torn, 0) << "after " << reads << " reads";
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"snapshot.json"});
}

TEST(Files, TheSweepRemovesOnlyWritesWhoseWriterIsGone) {
    TemporaryDirectory dir;
    Files::replaceAtomically(dir / "settings.json", "{}");
    // A write killed halfway: its temporary file, locked by nobody.
    {
        // Named in the same pattern as the locked file below, so the lock is what tells the two
        // apart. The block closes the stream before the sweep runs.
        std::ofstream abandoned(dir / ".snoozes.json.tmp-Ab12Cd");
        abandoned << "{\"item";
    }
    // A write under way in another process: its file is locked until renamed.
    int ready[2], release[2];
    // Two pipes order the processes: ready reports that the child holds its lock, release lets the
    // child end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The descriptor is left open on purpose: the lock lasts until _exit closes it, which is
        // how a writer's end frees its file.
        const int fd = ::open((dir / ".state.json.tmp-Ef34Gh").c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        char c = locked ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char answer = 0;
    // Blocks until the child has reported, so the sweep cannot run before the lock is taken.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    Files::removeAbandonedWrites(dir.path());
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".state.json.tmp-Ef34Gh", "settings.json"}));

    // Once its writer is gone, that one goes too.
    (void)!::write(release[1], "x", 1);
    ::waitpid(writer, nullptr, 0);
    // The child has been waited for, so its descriptor is closed and its lock released; sweeping
    // earlier could still find the file locked.
    Files::removeAbandonedWrites(dir.path());
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"settings.json"}));
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(Files, ReadAllGivesNothingForWhatCannotBeRead) {
    TemporaryDirectory dir;
    EXPECT_EQ(Files::readAll(dir / "missing"), std::nullopt);
    EXPECT_EQ(Files::readAll(dir.path()), std::nullopt);
    // The length is given because the leading NUL would end a C string at once. The eight bytes
    // are NUL, 0x01, 0xFF, a space and "text".
    const std::string binary("\0\x01\xFF text", 8);
    Files::replaceAtomically(dir / "binary", binary);
    EXPECT_EQ(Files::readAll(dir / "binary"), binary);
}

TEST(Files, RemoveIgnoringErrors) {
    TemporaryDirectory dir;
    Files::removeIgnoringErrors(dir / "missing");
    Files::replaceAtomically(dir / "file", "x");
    Files::removeIgnoringErrors(dir / "file");
    EXPECT_FALSE(fs::exists(dir / "file"));
    Files::createDirectories(dir / "tree" / "deep");
    Files::replaceAtomically(dir / "tree" / "deep" / "f", "x");
    Files::removeIgnoringErrors(dir / "tree");
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(Files, CreateDirectoriesSetsTheModeDespiteTheUmask) {
    TemporaryDirectory dir;
    // This mask would turn a plain mkdir with 0750 into 0700, so finding 0750 shows that the mode
    // is set regardless of it. The umask belongs to the whole process and is put back before the
    // checks.
    const mode_t oldMask = ::umask(0077);
    const fs::path nested = dir / "a" / "b" / "c";
    Files::createDirectories(nested, 0750);
    Files::createDirectories(dir / "private");
    ::umask(oldMask);

    EXPECT_EQ(modeOf(dir / "a"), 0750u);
    EXPECT_EQ(modeOf(dir / "a" / "b"), 0750u);
    EXPECT_EQ(modeOf(nested), 0750u);
    EXPECT_EQ(modeOf(dir / "private"), 0700u);
    EXPECT_EQ(modeOf(dir.path()), 0700u) << "an existing parent keeps its mode";

    // Existing directories are fine, also with a trailing slash.
    Files::createDirectories(nested);
    Files::createDirectories(dir.path().string() + "/a/b/");
    // The calls above asked for the default 0700, yet the existing directory keeps its 0750.
    EXPECT_EQ(modeOf(nested), 0750u);

    // A file in the way is an error.
    Files::replaceAtomically(dir / "file", "x");
    EXPECT_THROW(Files::createDirectories(dir / "file" / "sub"), std::system_error);
    EXPECT_THROW(Files::createDirectories(dir / "file"), std::system_error);
}

TEST(Files, AdvisoryLockExcludesOtherProcesses) {
    TemporaryDirectory dir;
    const fs::path lockFile = dir / "snoozes.json.lock";
    // The child opens the file anew, because a descriptor inherited through fork would share the
    // parent's lock instead of competing for it. LOCK_NB makes a held lock fail at once rather
    // than block the test.
    auto otherProcessCanLock = [&] {
        return inChild([&] {
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return 2;
            return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
        }) == 0;
    };
    {
        Files::AdvisoryLock lock(lockFile);
        EXPECT_TRUE(fs::exists(lockFile));
        EXPECT_EQ(modeOf(lockFile), 0600u);
        EXPECT_FALSE(otherProcessCanLock());
    }
    EXPECT_TRUE(otherProcessCanLock());
}

// Several processes increment one counter file by read-modify-write under
// the lock; no increment may be lost.
TEST(Files, AdvisoryLockSerialisesReadModifyWriteAcrossProcesses) {
    TemporaryDirectory dir;
    const fs::path counter = dir / "counter";
    // A separate file, because each replacement renames a new file over the counter; a lock on the
    // counter itself would stay with the old one.
    const fs::path lockFile = dir / "counter.lock";
    Files::replaceAtomically(counter, "0");
    constexpr int processes = 4;
    constexpr int increments = 50;

    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int i = 0; i < increments; ++i) {
                    // Held from the read to the end of the replacement and released after each
                    // round, so the processes can take turns. Without it two could read 7 and both
                    // write 8.
                    Files::AdvisoryLock lock(lockFile);
                    // An unreadable counter becomes an empty string, which does not parse, so the
                    // child reports status 2 instead of starting again from zero.
                    const auto value = Number::parseInt(Files::readAll(counter).value_or(""));
                    if (!value) ::_exit(2);
                    Files::replaceAtomically(counter, Number::integer(*value + 1));
                }
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 processes with 50 increments each must give exactly 200.
    EXPECT_EQ(Files::readAll(counter), Number::integer(processes * increments));
}

TEST(Files, AdvisoryLockFailsOnAnUnusablePath) {
    TemporaryDirectory dir;
    EXPECT_THROW(Files::AdvisoryLock(dir / "missing" / "x.lock"), std::system_error);
}

}  // namespace
}  // namespace ovellin
