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

// In a child: whether a block of `size` is mapped on its own after one of
// `freedFirst` was allocated and freed.
bool mappedOnItsOwn(std::size_t freedFirst, std::size_t size) {
    const pid_t child = ::fork();
    if (child == 0) {
        setUpAllocator();
        std::free(written(freedFirst));
        const std::size_t before = ::mallinfo2().hblks;
        void* block = written(size);
        const bool mapped = ::mallinfo2().hblks == before + 1;
        std::free(block);
        std::_Exit(mapped ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
