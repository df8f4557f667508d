/*
 * Picks a standard folder for a location, falling back to the home folder when it is unset or
 * missing.
 */
#include "platform/UserFolders.h"

#include <QDir>
#include <QFileInfo>

namespace UserFolders {

QString existingFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

} // namespace UserFolders
