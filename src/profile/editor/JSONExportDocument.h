#pragma once

#include <QByteArray>
#include <QString>

namespace knackmap::editor {

// The member's data export as the server sent it, written unchanged to the file the member chose.
struct JSONExportDocument
{
    QByteArray data;

    static QString defaultFileName() { return QStringLiteral("knackmap-data-export.json"); }

    // Replaces the file in one step, so an interrupted write never leaves half a file. Returns the
    // error's description on failure, an empty text on success.
    QString writeTo(const QString &filePath) const;

    bool operator==(const JSONExportDocument &) const = default;
};

} // namespace knackmap::editor
