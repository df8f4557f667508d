#pragma once

#include <QString>

namespace e2e {

// Moves this process, and every process it starts from then on, into a network namespace of its own in
// which only a loopback interface exists, so that the test's fixed port is free whatever else runs on the
// machine, and nothing can leave it. Must run before any thread starts. As root the namespace is made
// directly, otherwise inside a user namespace of our own that keeps our user and group ids. Where the
// system allows neither, nothing changes and `reason` says why.
bool enterPrivateNetwork(QString *reason);

} // namespace e2e
