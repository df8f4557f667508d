#include "platform/HeapRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapRelease {

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // Set, the threshold also stays where it is. Above the blocks a long reply arrives in (Qt's read buffer
    // holds up to 1 MiB): thousands of them come and go while a list arrives, and each one mapped on its own
    // would be fresh pages to fault in and clear.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void keepFewArenas()
{
#if defined(__GLIBC__)
    constexpr int kArenas = 4;
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace HeapRelease
