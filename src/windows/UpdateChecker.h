#pragma once

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include "windows/UpdateInfo.h"

class QNetworkAccessManager;

namespace knackmap::windows {

// How a check for updates ended.
struct UpdateCheckOutcome
{
    enum class Kind
    {
        updateAvailable,
        checkFailed,
        upToDate,
    };

    Kind kind = Kind::upToDate;
    std::optional<UpdateInfo> info; // with updateAvailable
    QString message;                // with checkFailed: the text for the alert

    static UpdateCheckOutcome updateAvailable(UpdateInfo info);
    static UpdateCheckOutcome checkFailed(QString message);
    static UpdateCheckOutcome upToDate();

    bool operator==(const UpdateCheckOutcome &) const = default;
};

// Where the feed is fetched from and how long the fetch may take.
struct UpdateFeedRequest
{
    QUrl feedURL;
    std::chrono::milliseconds timeout{60'000};
    QString currentVersion;
};

// The release check against the maker's plain-text update feed. Independent of the server's version policy:
// its own feed, its own comparison and its own fallback for the running version.
namespace UpdateChecker {

// The feed is one short line; anything longer is not a feed.
inline constexpr qint64 kMaximumFeedSize = 64 * 1024;
// Used when the running version is unknown or blank.
inline constexpr char kFallbackVersion[] = "1.1.2";

QUrl updateFeedURL();

// The running version, trimmed; may be empty when the application was given a blank version.
QString currentVersion();

// The numeric pieces of a version: split at ".", every piece read as a strict signed 64-bit decimal;
// pieces that fail are dropped, not counted as 0.
QList<qint64> versionNumbers(const QString &version);
bool isVersionNewerThan(const QString &candidate, const QString &current);

// The feed's address when it is http or https, else the download page on the product's web site.
std::optional<QUrl> resolvedDownloadURL(const UpdateInfo &info);
std::optional<QUrl> fallbackDownloadURL();

// The outcome for a body the server delivered with a 2xx status.
UpdateCheckOutcome outcomeForFeedBody(const QByteArray &body, const QString &currentVersion);

// Fetches and judges the feed. Never throws: every failure becomes checkFailed.
QCoro::Task<UpdateCheckOutcome> fetchUpdateInfo(QNetworkAccessManager &network, UpdateFeedRequest request);

} // namespace UpdateChecker

} // namespace knackmap::windows
