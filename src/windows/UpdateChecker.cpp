#include "windows/UpdateChecker.h"

#include <charconv>
#include <memory>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include "KnackmapConfig.h"
#include "api/NetworkError.h"

namespace knackmap::windows {

UpdateCheckOutcome UpdateCheckOutcome::updateAvailable(UpdateInfo info)
{
    return {Kind::updateAvailable, std::move(info), {}};
}

UpdateCheckOutcome UpdateCheckOutcome::checkFailed(QString message)
{
    return {Kind::checkFailed, std::nullopt, std::move(message)};
}

UpdateCheckOutcome UpdateCheckOutcome::upToDate()
{
    return {Kind::upToDate, std::nullopt, {}};
}

namespace UpdateChecker {

namespace {

QString translate(const char *text)
{
    return QCoreApplication::translate("UpdateChecker", text);
}

// An optional single sign, then one or more ASCII digits, within the range of a signed 64-bit integer.
std::optional<qint64> strictInteger(QStringView piece)
{
    qsizetype digitsStart = 0;
    if (!piece.isEmpty() && (piece.front() == u'+' || piece.front() == u'-'))
        digitsStart = 1;
    if (piece.size() == digitsStart)
        return std::nullopt;
    for (qsizetype i = digitsStart; i < piece.size(); ++i) {
        if (piece.at(i) < u'0' || piece.at(i) > u'9')
            return std::nullopt;
    }
    // from_chars takes a "-" but no "+".
    const QByteArray ascii = piece.mid(piece.front() == u'+' ? 1 : 0).toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

// Tells once that a reply has ended: finished, or deleted unfinished (its manager went first). QCoro's
// wait for a reply hears `finished` alone, so a check whose reply was deleted would wait for ever.
class ReplyEnd : public QObject
{
    Q_OBJECT

public:
    explicit ReplyEnd(QNetworkReply *reply)
    {
        connect(reply, &QNetworkReply::finished, this, &ReplyEnd::ended);
        connect(reply, &QObject::destroyed, this, &ReplyEnd::ended);
    }

Q_SIGNALS:
    void ended();
};

} // namespace

QUrl updateFeedURL()
{
    return QUrl(QString::fromUtf8(knackmap::config::kMakerSiteUrl) + u"/updates/tradeloom.txt");
}

QString currentVersion()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QString::fromUtf8(knackmap::config::kVersion);
    if (version.isEmpty())
        version = QString::fromLatin1(kFallbackVersion);
    return version.trimmed();
}

QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (QStringView piece : QStringView(version).split(u'.')) {
        if (const std::optional<qint64> number = strictInteger(piece))
            numbers.append(*number);
    }
    return numbers;
}

bool isVersionNewerThan(const QString &candidate, const QString &current)
{
    QList<qint64> candidateNumbers = versionNumbers(candidate);
    QList<qint64> currentNumbers = versionNumbers(current);
    // Missing pieces count as zero: "2.0" and "2" are the same version.
    const qsizetype length = std::max(candidateNumbers.size(), currentNumbers.size());
    candidateNumbers.resize(length, 0);
    currentNumbers.resize(length, 0);
    return currentNumbers < candidateNumbers;
}

std::optional<QUrl> resolvedDownloadURL(const UpdateInfo &info)
{
    const QUrl url(info.downloadURL.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty())
        return url;
    return fallbackDownloadURL();
}

std::optional<QUrl> fallbackDownloadURL()
{
    // The product site's download page, which offers the build for each system.
    const QUrl url(QString::fromUtf8(knackmap::config::kProductSiteUrl) + u"/download");
    if (!url.isValid())
        return std::nullopt;
    return url;
}

UpdateCheckOutcome outcomeForFeedBody(const QByteArray &body, const QString &runningVersion)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return UpdateCheckOutcome::checkFailed(translate("Could not read the update information."));

    std::optional<UpdateInfo> info = UpdateInfo::parse(text.trimmed());
    if (!info)
        return UpdateCheckOutcome::checkFailed(translate("Invalid update feed format."));

    const QString current = runningVersion.isEmpty() ? QString::fromLatin1(kFallbackVersion) : runningVersion;
    if (isVersionNewerThan(info->version, current))
        return UpdateCheckOutcome::updateAvailable(std::move(*info));
    return UpdateCheckOutcome::upToDate();
}

QCoro::Task<UpdateCheckOutcome> fetchUpdateInfo(QNetworkAccessManager &network, UpdateFeedRequest request)
{
    // The reply is deleted later, not here: its signals may still be on the stack when the check ends.
    // The manager may also delete it first, when it goes away itself.
    struct ReplyHolder
    {
        QPointer<QNetworkReply> reply;
        ~ReplyHolder()
        {
            if (reply)
                reply->deleteLater();
        }
    };
    const ReplyHolder holder{network.get(QNetworkRequest(request.feedURL))};
    QNetworkReply *const reply = holder.reply;

    // Flags written by the watchers below; shared so that they outlive an early return.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge](qint64 received, qint64 total) {
                         if (received > kMaximumFeedSize || total > kMaximumFeedSize) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    if (request.timeout.count() >= 0)
        timer.start(request.timeout);

    ReplyEnd end(reply);
    if (!reply->isFinished())
        co_await qCoro(&end, &ReplyEnd::ended);
    timer.stop();
    if (!holder.reply)
        co_return UpdateCheckOutcome::checkFailed(NetworkError(NetworkError::Code::Cancelled).description());

    if (*timedOut)
        co_return UpdateCheckOutcome::checkFailed(NetworkError(NetworkError::Code::TimedOut).description());
    if (*tooLarge)
        co_return UpdateCheckOutcome::checkFailed(translate("Could not read the update information."));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            co_return UpdateCheckOutcome::checkFailed(NetworkError::fromReply(*reply).description());
        co_return UpdateCheckOutcome::checkFailed(translate("No response from the update server."));
    }
    const qint64 statusCode = status.toLongLong();
    if (statusCode < 200 || statusCode > 299) {
        co_return UpdateCheckOutcome::checkFailed(
            translate("The update server returned HTTP %1.").arg(statusCode));
    }
    // A 2xx whose body broke off is a transfer failure, not a feed.
    if (reply->error() != QNetworkReply::NoError)
        co_return UpdateCheckOutcome::checkFailed(NetworkError::fromReply(*reply).description());

    const QByteArray body = reply->readAll();
    if (body.size() > kMaximumFeedSize)
        co_return UpdateCheckOutcome::checkFailed(translate("Could not read the update information."));
    co_return outcomeForFeedBody(body, request.currentVersion);
}

} // namespace UpdateChecker

} // namespace knackmap::windows

#include "UpdateChecker.moc"
