/*
 * Writes the bytes through QSaveFile, which writes to a temporary file and replaces the target
 * only on commit().
 */
#include "profile/editor/JSONExportDocument.h"

#include <QSaveFile>

namespace knackmap::editor {

QString JSONExportDocument::writeTo(const QString &filePath) const
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // On a short write, the temporary file is dropped and the old file stays.
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace knackmap::editor
