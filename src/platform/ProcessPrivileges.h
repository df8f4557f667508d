#pragma once

namespace knackmap::platform {

// True when the process runs with the super-user's effective identity.
bool isRunningAsRoot();

} // namespace knackmap::platform
