#pragma once

#include <chrono>

namespace testsupport {

// The longest a test waits for something that must happen, or lets a timeout of the code under test run
// when the test ends that wait by an event of its own: only a net that lets a broken test end. A passing
// run never comes near it, also under the sanitizers with every core busy. A failing QTRY waits three
// times as long before it reports; that still ends before QtTest's watchdog
// (KNACKMAP_TEST_FUNCTION_TIMEOUT_MS in cmake/KnackmapHelpers.cmake), so a stuck wait fails with its own
// message.
inline constexpr std::chrono::milliseconds kEventNet{120'000};
inline constexpr int kEventNetMs = int(kEventNet.count());

} // namespace testsupport
