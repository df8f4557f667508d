/*
 * Compares the effective user id with zero, the super-user's id.
 */
#include "platform/ProcessPrivileges.h"

#include <unistd.h>

namespace knackmap::platform {

bool isRunningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace knackmap::platform
