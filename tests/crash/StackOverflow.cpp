#include "StackOverflow.h"

#include <cstdio>

namespace stackoverflow {

namespace {
volatile int g_neverTrue = 0;
}

__attribute__((noinline)) int recurseWithoutEnd(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (g_neverTrue != 0)
        return frame[0];
    return recurseWithoutEnd(depth + 1) + frame[0];
}

__attribute__((noinline)) void exhaustStack()
{
    // Not a tail call: this function's frame stays below the recursion's.
    const int result = recurseWithoutEnd(0);
    std::printf("%d\n", result);
}

} // namespace stackoverflow
