// The calls of malloc_trim in this test program, counted by the thread that
// made them: the program's calls reach glibc's through the definition in
// HeapTrims.cpp, which counts them first.
#pragma once
#include <cstddef>
#include <ostream>

namespace ovellin::testing {

struct HeapTrims {
    std::size_t onMainThread = 0;
    std::size_t onOtherThreads = 0;
    bool operator==(const HeapTrims&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const HeapTrims& trims) {
        return out << trims.onMainThread << " on the main thread, " << trims.onOtherThreads << " on others";
    }
};

// Every call since the program started.
HeapTrims heapTrims();

}  // namespace ovellin::testing
