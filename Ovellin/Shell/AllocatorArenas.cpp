#include "Ovellin/Shell/AllocatorArenas.h"

#include <malloc.h>

namespace ovellin {

void setUpAllocator() {
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 2);
#endif
#ifdef M_MMAP_THRESHOLD
    // Setting it also turns off glibc's raising of it (and of the trim threshold).
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace ovellin
