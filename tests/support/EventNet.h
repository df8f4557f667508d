#pragma once

#include <chrono>

namespace testsupport {

// The longest a test waits for something that must happen, or lets a timeout of the code under test run
// when the test ends that wait by an event of its own: only a net that lets a broken test end. A passing
// run never comes near it, however busy the machine; it stays below QtTest's watchdog
// (QTEST_FUNCTION_TIMEOUT, 300 s) so that a wait that runs into it fails with its own message.
inline constexpr std::chrono::milliseconds kEventNet{120'000};
inline constexpr int kEventNetMs = int(kEventNet.count());

} // namespace testsupport
