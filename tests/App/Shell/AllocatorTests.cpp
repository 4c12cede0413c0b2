// The program's allocator settings, in a child process of their own (they
// change how the whole process allocates, and no other thread may allocate
// while the mapped blocks are counted): glibc still raises its size for
// mapping a block on its own to the largest such block freed, so the next
// answers and lists of that size reuse the heaps' room instead of being
// mapped, faulted in and unmapped each time.
#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Ovellin/Shell/AllocatorArenas.h"

namespace ovellin {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVELLIN_ALLOCATOR_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OVELLIN_ALLOCATOR_TEST_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A block written through, so the compiler keeps its allocation.
void* written(std::size_t size) {
    void* block = std::malloc(size);
    if (block) std::memset(block, 1, size);
    return block;
}

// How a probe (below) ended.
enum class ProbeEnd { yes, no, unfinished };

// Runs the probe with `question` in a fresh image of this program and waits
// up to `bound` for its answer; a probe still running then is killed. A
// fork of this process would bring its heap along, whose free room can
// serve a probed block without mapping it; the probe starts through
// posix_spawn with its environment prepared here, as a forked child of a
// process with threads may not allocate (setenv) before it execs.
ProbeEnd probe(const std::string& question, std::chrono::seconds bound = std::chrono::minutes(2)) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        // Its own case only: no shard of this run, no report file, no earlier question.
        if (variable.starts_with("GTEST_") || variable.starts_with("OVELLIN_ALLOCATOR_PROBE=")) continue;
        environment.emplace_back(variable);
    }
    environment.push_back("OVELLIN_ALLOCATOR_PROBE=" + question);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string name = "AllocatorProbe", filter = "--gtest_filter=Allocator.Probe";
    char* argv[] = {name.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "the probe did not start";
        return ProbeEnd::no;
    }
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd wait{ended, POLLIN, 0};
    const bool answered = ended >= 0 &&
                          ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) == 1;
    if (!answered) ::kill(child, SIGKILL);
    if (ended >= 0) ::close(ended);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!answered) return ProbeEnd::unfinished;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ProbeEnd::yes : ProbeEnd::no;
}

// Whether a block of `size` is mapped on its own after one of `freedFirst`
// was allocated and freed.
ProbeEnd mappedOnItsOwn(std::size_t freedFirst, std::size_t size) {
    return probe(std::to_string(freedFirst) + "," + std::to_string(size));
}

// Run by probe() alone: its answer is the exit status. "unanswered" never answers.
TEST(Allocator, Probe) {
    const char* question = std::getenv("OVELLIN_ALLOCATOR_PROBE");
    if (!question) GTEST_SKIP() << "run by the other cases";
    if (std::string_view(question) == "unanswered")
        for (;;) ::pause();
    const std::size_t freedFirst = std::strtoull(question, nullptr, 10);
    const std::size_t size = std::strtoull(std::strchr(question, ',') + 1, nullptr, 10);
    setUpAllocator();
    std::free(written(freedFirst));
    ::malloc_trim(0);  // nothing left at the heap's top to serve the block from
    const std::size_t before = ::mallinfo2().hblks;
    void* block = written(size);
    const bool mapped = ::mallinfo2().hblks == before + 1;
    std::free(block);
    std::_Exit(mapped ? 0 : 1);
}

TEST(Allocator, BlocksUpToTheLargestFreedComeFromTheHeaps) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator stands in for malloc";
    constexpr std::size_t kibibyte = 1024;
    EXPECT_EQ(mappedOnItsOwn(0, 300 * kibibyte), ProbeEnd::yes) << "nothing large freed yet";
    EXPECT_EQ(mappedOnItsOwn(16 * 1024 * kibibyte, 300 * kibibyte), ProbeEnd::no);
    EXPECT_EQ(mappedOnItsOwn(16 * 1024 * kibibyte, 8 * 1024 * kibibyte), ProbeEnd::no);
    EXPECT_EQ(mappedOnItsOwn(1024 * kibibyte, 8 * 1024 * kibibyte), ProbeEnd::yes) << "larger than any freed";
}

// A probe that never answers is ended, and the case goes on.
TEST(Allocator, AProbeThatDoesNotAnswerIsEnded) {
    EXPECT_EQ(probe("unanswered", std::chrono::seconds(5)), ProbeEnd::unfinished);
}

}  // namespace
}  // namespace ovellin
