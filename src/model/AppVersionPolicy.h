#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

class QJsonValue;

// The server's word on which application versions it still serves.
struct AppVersionPolicy
{
    std::optional<QString> minimumSupported;
    std::optional<QString> latest;
    std::optional<QUrl> downloadURL;
    std::optional<QString> message;

    // An unparsable "download_url" fails.
    static AppVersionPolicy fromJson(const QJsonValue &value);

    // True when the running version is below a non-blank minimum.
    bool requiresUpdate(const QString &currentVersion) const;

    // -1 when the first version is lower, 0 when the same, 1 when higher; missing pieces count as 0.
    static int compareVersions(const QString &first, const QString &second);
    // The numeric pieces of a dotted version: "10.4.1-beta" gives 10, 4, 1. A piece too large for 64 bits
    // is the largest value, so that it stays above every version that can be installed.
    static QList<qint64> versionComponents(const QString &version);

    bool operator==(const AppVersionPolicy &) const = default;
};
