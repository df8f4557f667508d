#pragma once

// A deliberate stack overflow for the crash tests, in a library of its own that links nothing of the crash
// reporter, so that it is compiled the way the application's libraries are.
namespace stackoverflow {

// Recurses until the stack is gone; a frame of 4 KiB each time.
int recurseWithoutEnd(int depth);
// Calls recurseWithoutEnd; it never returns.
void exhaustStack();

} // namespace stackoverflow
