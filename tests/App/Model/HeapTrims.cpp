#include "tests/App/Model/HeapTrims.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<std::size_t> trimsOnMainThread{0};
std::atomic<std::size_t> trimsOnOtherThreads{0};

}  // namespace

// Defined in the program, so it stands in for glibc's, which it calls.
extern "C" int malloc_trim(std::size_t pad) noexcept {
    using Trim = int (*)(std::size_t);
    static const auto glibc = reinterpret_cast<Trim>(::dlsym(RTLD_NEXT, "malloc_trim"));
    (::gettid() == ::getpid() ? trimsOnMainThread : trimsOnOtherThreads).fetch_add(1);
    return glibc ? glibc(pad) : 0;
}

namespace ovellin::testing {

HeapTrims heapTrims() { return {trimsOnMainThread.load(), trimsOnOtherThreads.load()}; }

}  // namespace ovellin::testing
