#include "crash/CrashReportUploader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include "KnackmapConfig.h"

namespace {

constexpr qsizetype kMaxReplySize = 64 * 1024;
constexpr int kHeaderLinesScanned = 12;

} // namespace

CrashReportIdentity CrashReportUploader::runningIdentity()
{
    return {QString::fromUtf8(knackmap::config::kApplicationName),
            QString::fromUtf8(knackmap::config::kVersion),
            QSysInfo::prettyProductName() + u" (" + QSysInfo::kernelType() + u' ' +
                QSysInfo::kernelVersion() + u')'};
}

CrashReportIdentity CrashReportUploader::parseReportHeader(const QString &text,
                                                           const CrashReportIdentity &defaults)
{
    CrashReportIdentity identity = defaults;
    const QStringView all(text);
    qsizetype start = 0;
    for (int line = 0; line < kHeaderLinesScanned && start <= all.size(); ++line) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        const QStringView current = all.mid(start, end - start);
        if (current.startsWith(u"App: "))
            identity.appName = current.mid(5).toString();
        else if (current.startsWith(u"Version: "))
            identity.version = current.mid(9).toString();
        else if (current.startsWith(u"OS: "))
            identity.osText = current.mid(4).toString();
        start = end + 1;
    }
    return identity;
}

QByteArray CrashReportUploader::uploadBody(const CrashReportIdentity &identity, const QString &report)
{
    const QJsonObject body{
        {QStringLiteral("reporter"), QStringLiteral("2")},
        {QStringLiteral("app"), identity.appName},
        {QStringLiteral("version"), identity.version},
        {QStringLiteral("os"), identity.osText},
        {QStringLiteral("crashlog"), report},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray CrashReportUploader::userAgent(const CrashReportIdentity &identity)
{
    // A header value must not carry line breaks, whatever an old report's header holds.
    QString agent = identity.appName + u'/' + identity.version + u" CrashReporter/2";
    for (QChar &c : agent) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return agent.toUtf8();
}

CrashReporterUploadOutcome CrashReportUploader::parseUploadReply(int httpStatus, const QByteArray &body)
{
    if (httpStatus < 200 || httpStatus > 299 || body.isNull())
        return CrashReporterUploadOutcome::notSent;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return CrashReporterUploadOutcome::notSent;
    const QJsonObject reply = document.object();
    const QJsonValue ok = reply.value(u"ok");
    if (!ok.isBool() || !ok.toBool())
        return CrashReporterUploadOutcome::notSent;
    const QJsonValue emailed = reply.value(u"emailed");
    return emailed.isBool() && emailed.toBool() ? CrashReporterUploadOutcome::emailed
                                                : CrashReporterUploadOutcome::received;
}

QByteArray CrashReportUploader::readReportFile(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        status.st_size <= kMaxReportSize) {
        bytes.resize(static_cast<qsizetype>(status.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        // A file that shrank while being read is sent as far as it got.
        bytes.truncate(done);
        if (bytes.isEmpty())
            bytes = QByteArray();
    }
    ::close(fd);
    return bytes;
}

CrashReporterUploadOutcome CrashReportUploader::uploadReport(const QString &path, const QUrl &endpoint,
                                                             std::chrono::milliseconds timeout)
{
    const QByteArray bytes = readReportFile(path);
    if (bytes.isEmpty() || !endpoint.isValid())
        return CrashReporterUploadOutcome::notSent;

    const QString report = QString::fromUtf8(bytes);
    const CrashReportIdentity identity = parseReportHeader(report);

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("User-Agent", userAgent(identity));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkAccessManager network;
    QEventLoop loop;
    QNetworkReply *reply = network.post(request, uploadBody(identity, report));
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);

    // The start-up scan runs on a worker thread that is asked to stop when the application quits.
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&loop] {
        if (QThread::currentThread()->isInterruptionRequested())
            loop.quit();
    });
    stopCheck.start(std::chrono::milliseconds(50));

    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    CrashReporterUploadOutcome outcome = CrashReporterUploadOutcome::notSent;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError &&
        reply->bytesAvailable() <= kMaxReplySize) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome = parseUploadReply(status, reply->readAll());
    }
    if (!reply->isFinished())
        reply->abort();
    delete reply;

    if (outcome != CrashReporterUploadOutcome::notSent)
        QFile::remove(path);
    return outcome;
}

void CrashReportUploader::uploadPendingReports(const QString &directory, const QUrl &endpoint,
                                               std::chrono::milliseconds timeout,
                                               const std::function<bool(const QString &)> &skip)
{
    const QDir dir(directory);
    if (directory.isEmpty() || !dir.exists())
        return;
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (QThread::currentThread()->isInterruptionRequested())
            return;
        if (QFileInfo(name).suffix() != u"crash" || (skip && skip(name)))
            continue;
        uploadReport(dir.filePath(name), endpoint, timeout);
    }
}
