#pragma once

// The C library keeps freed heap memory for reuse; after a large list was built or dropped most of it will
// not be needed again soon.
namespace HeapRelease {

// Gives the heap's free memory back to the system (every thread's arena). Takes a few milliseconds; call
// it off the GUI thread.
void releaseFreeMemory();

} // namespace HeapRelease
