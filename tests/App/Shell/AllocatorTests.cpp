// The program's allocator settings, in a child process of their own (they
// change how the whole process allocates, and no other thread may allocate
// while the mapped blocks are counted): a block of 256 KiB or more is still
// mapped on its own, so given back when freed, after a larger one was freed.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

// Whether a block of `size` is mapped on its own after one of `freedFirst`
// was allocated and freed, in a fresh image of this program (the probe
// below): a fork of this process would bring its heap along, whose free
// room can serve the block without mapping it.
bool mappedOnItsOwn(std::size_t freedFirst, std::size_t size) {
    const std::string probe = std::to_string(freedFirst) + "," + std::to_string(size);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("OVELLIN_ALLOCATOR_PROBE", probe.c_str(), 1);
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
        ::unsetenv("GTEST_OUTPUT");
        ::execl("/proc/self/exe", "AllocatorProbe", "--gtest_filter=Allocator.Probe", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Run by mappedOnItsOwn() alone: its answer is the exit status.
TEST(Allocator, Probe) {
    const char* probe = std::getenv("OVELLIN_ALLOCATOR_PROBE");
    if (!probe) GTEST_SKIP() << "run by LargeBlocksStayMappedOnTheirOwnAfterALargerOneIsFreed";
    const std::size_t freedFirst = std::strtoull(probe, nullptr, 10);
    const std::size_t size = std::strtoull(std::strchr(probe, ',') + 1, nullptr, 10);
    setUpAllocator();
    std::free(written(freedFirst));
    ::malloc_trim(0);  // nothing left at the heap's top to serve the block from
    const std::size_t before = ::mallinfo2().hblks;
    void* block = written(size);
    const bool mapped = ::mallinfo2().hblks == before + 1;
    std::free(block);
    std::_Exit(mapped ? 0 : 1);
}

TEST(Allocator, LargeBlocksStayMappedOnTheirOwnAfterALargerOneIsFreed) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator stands in for malloc";
    constexpr std::size_t kibibyte = 1024;
    EXPECT_TRUE(mappedOnItsOwn(16 * 1024 * kibibyte, 300 * kibibyte));
    EXPECT_TRUE(mappedOnItsOwn(16 * 1024 * kibibyte, 256 * kibibyte));
    EXPECT_FALSE(mappedOnItsOwn(16 * 1024 * kibibyte, 200 * kibibyte));
}

}  // namespace
}  // namespace ovellin
