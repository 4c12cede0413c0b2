/*
 * Limits malloc to two arenas; without M_ARENA_MAX nothing is changed.
 */
#include "Ovellin/Shell/AllocatorArenas.h"

#include <malloc.h>

namespace ovellin {

void setUpAllocator() {
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace ovellin
