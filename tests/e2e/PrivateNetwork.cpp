/*
 * Puts the process into a network namespace of its own. It first tries unsharing the network
 * alone. If that is refused, it unshares a new user namespace together with it and maps the
 * effective user and group ids onto themselves. Either way it then brings the loopback interface
 * up. The two helpers write a proc file in a single call and build a message from the current
 * errno.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

namespace e2e {

namespace {

bool writeFile(const char *path, const QByteArray &content)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A partial write is a failure just like -1, because the whole value has to land in one call
    // for the kernel to take it.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written;
}

QString failure(const char *what)
{
    // Joins the step's name and errno's text with a colon, so it is meaningful only while errno
    // still holds the failing call's code.
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// A new network namespace starts with its loopback interface down.
bool bringLoopbackUp(QString *reason)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *reason = failure("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the others. The && below skips the set
    // call when the read already failed.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up)
        *reason = failure("bringing lo up");
    ::close(fd);
    return up;
}

} // namespace

bool enterPrivateNetwork(QString *reason)
{
    // Read before unshare, because inside a fresh user namespace the ids stay unmapped until
    // uid_map and gid_map are written.
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    if (::unshare(CLONE_NEWNET) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *reason = failure("no private network namespace");
            return false;
        }
        // setgroups must be denied before gid_map may be written. Each map line is "inside outside
        // count", so "1000 1000 1" maps id 1000 to itself.
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
            !writeFile("/proc/self/gid_map", gid + ' ' + gid + " 1")) {
            *reason = failure("mapping the user namespace");
            return false;
        }
    }
    return bringLoopbackUp(reason);
}

} // namespace e2e
