// Counts heap bytes by interposing the C allocator of this executable; glibc's own entry points do the work.
#include "CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <malloc.h>

extern "C" {
// The allocator's own entry points, so each replacement below can forward to the real allocation
// without calling itself again.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

// Off by default; while false, allocations and frees pass straight through uncounted.
std::atomic<bool> g_counting{false};
// Counts usable bytes from malloc_usable_size, which can exceed the requested size, so figures run
// at or above what was asked for.
std::atomic<std::int64_t> g_current{0};
std::atomic<std::int64_t> g_peak{0};

void added(void *pointer)
{
    if (!pointer || !g_counting.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the old total, so the block's size is added again to get the total after
    // this allocation.
    const std::int64_t now =
        g_current.fetch_add(std::int64_t(malloc_usable_size(pointer)), std::memory_order_relaxed) +
        std::int64_t(malloc_usable_size(pointer));
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // Raises the peak only while now exceeds it; a failed exchange reloads peak, so a larger value
    // stored by another thread ends the loop.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void removed(void *pointer)
{
    if (pointer && g_counting.load(std::memory_order_relaxed))
        g_current.fetch_sub(std::int64_t(malloc_usable_size(pointer)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    void *pointer = __libc_malloc(size);
    added(pointer);
    return pointer;
}

void *calloc(size_t count, size_t size)
{
    void *pointer = __libc_calloc(count, size);
    added(pointer);
    return pointer;
}

void *realloc(void *pointer, size_t size)
{
    // The old block leaves the count before the call, since realloc may move or free it.
    removed(pointer);
    void *moved = __libc_realloc(pointer, size);
    // A failed realloc keeps the old block.
    added(moved ? moved : (size ? pointer : nullptr));
    return moved;
}

void free(void *pointer)
{
    removed(pointer);
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size)
{
    void *pointer = __libc_memalign(alignment, size);
    added(pointer);
    return pointer;
}

// Goes through memalign, as posix_memalign does too, so each aligned block is counted once.
void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    void *pointer = memalign(alignment, size);
    // On failure *result is left untouched and ENOMEM is returned.
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}

} // extern "C"

namespace heap {

void setCounting(bool on)
{
    g_counting.store(on, std::memory_order_relaxed);
}

std::int64_t currentBytes()
{
    return g_current.load(std::memory_order_relaxed);
}

std::int64_t peakBytes()
{
    return g_peak.load(std::memory_order_relaxed);
}

void resetPeak()
{
    // The new peak starts at current use, so bytes already live count towards it.
    g_peak.store(g_current.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace heap
