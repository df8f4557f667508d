#pragma once

// The C library keeps freed heap memory for reuse; after a large list was built or dropped most of it will
// not be needed again soon.
namespace HeapRelease {

// Has every large block (4 MiB or more: a long list's storage, an index's column, a cluster index's
// arrays) mapped on its own, so that it goes back to the system as soon as it is freed. Left to itself, the
// C library raises that threshold after the first large block is freed, and later ones are carved from the
// heap, where a refresh or a rebuilt index then leaves them free but held, beside the ones that replace
// them. Call once at start, before any thread.
void keepLargeBlocksApart();
// The size from which keepLargeBlocksApart maps a block on its own.
constexpr int kLargeBlockBytes = 4 * 1024 * 1024;

// Has the threads share a few heaps (arenas) instead of one each, as many as the cores: memory that one
// thread's work freed (the decoders of one list) then serves the next work on other threads (a refresh's),
// instead of staying resident beside new memory taken for it. Four keep the list's decoders from waiting
// for each other. Call once at start, before any thread.
void keepFewArenas();

// Gives the heap's free memory back to the system (every thread's arena). Takes a few milliseconds; call
// it off the GUI thread.
void releaseFreeMemory();

} // namespace HeapRelease
