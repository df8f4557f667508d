#pragma once

#include <QStandardPaths>
#include <QString>

// Where file dialogs start: the member's own folders as the desktop names them (XDG user directories).
namespace UserFolders {

// The folder for the location (pictures, documents…) when it exists, else the home folder. A dialog
// pointed at a folder that does not exist takes its name for a file name or opens in the process's
// working directory.
QString existingFolder(QStandardPaths::StandardLocation location);

} // namespace UserFolders
