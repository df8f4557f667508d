/*
 * Keeps one centre for the process, made on first use and never deleted, and maps a posted name to
 * its signal.
 */
#include "platform/NotificationCenter.h"

#include <QString>

NotificationCenter &NotificationCenter::instance()
{
    static NotificationCenter *centre = new NotificationCenter;
    return *centre;
}

bool NotificationCenter::post(const QString &name)
{
    if (name == QLatin1String(kSavedMapRegionsDidChange)) {
        postSavedMapRegionsDidChange();
        return true;
    }
    return false;
}
