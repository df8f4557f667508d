#pragma once

#include <cstdint>

// Heap use as seen through malloc and friends (which Qt's containers and operator new both end in).
namespace heap {

// Counting costs time, so it is on only while memory is measured. Blocks freed while counting that were
// allocated before it started make the current figure low, never the peak above what was really used.
void setCounting(bool on);

std::int64_t currentBytes();
std::int64_t peakBytes();
// Starts a new peak measurement from the current use.
void resetPeak();

} // namespace heap
