#include "crash/CrashReportUploader.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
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
#include "crash/CrashSignalWriter.h"
#include "platform/network/SendOnceBody.h"

namespace {

constexpr qsizetype kMaxReplySize = 64 * 1024;
constexpr int kHeaderLinesScanned = 12;
constexpr std::chrono::milliseconds kWaitSlice{50};
// How long an abandoned transfer may take to wind down before the waiting thread leaves it behind.
constexpr std::chrono::milliseconds kWindDown{500};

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

CrashReportFile CrashReportUploader::readReportFile(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    CrashReportFile file;
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const qsizetype wanted = static_cast<qsizetype>(std::min<qint64>(status.st_size, kMaxReportSize));
        QByteArray bytes(wanted, '\0');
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
        if (!bytes.isEmpty())
            file.bytes = bytes;
        file.size = done < wanted ? done : status.st_size;
    }
    ::close(fd);
    return file;
}

QString CrashReportUploader::reportText(const CrashReportFile &file)
{
    if (!file.isTruncated())
        return QString::fromUtf8(file.bytes);
    // Cut before a character that the size limit split, so that the text ends cleanly.
    qsizetype end = file.bytes.size();
    for (qsizetype back = 1; back <= 3 && end - back >= 0; ++back) {
        const auto byte = static_cast<unsigned char>(file.bytes.at(end - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead byte
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back)
            end -= back;
        break;
    }
    return QString::fromUtf8(file.bytes.left(end)) +
           u"\n\n[Report truncated: the first %1 of %2 bytes were sent.]\n"_qs.arg(end).arg(file.size);
}

namespace {

struct TransferResult
{
    int httpStatus = 0; // 0: no complete answer
    QByteArray body;
};

// Puts one report on the wire and waits for the answer, on the calling thread's own event loop. The only
// place where a report leaves the process.
TransferResult postReport(const QNetworkRequest &request, const QByteArray &body,
                          std::chrono::milliseconds timeout)
{
    QNetworkAccessManager network;
    QEventLoop loop;
    // Sent once: a dropped connection fails the upload instead of Qt posting the report again.
    QNetworkReply *reply = SendOnceBody::send(network, request, QByteArrayLiteral("POST"), body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    if (!reply->isFinished())
        loop.exec();

    TransferResult result;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError &&
        reply->bytesAvailable() <= kMaxReplySize) {
        result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
    }
    if (!reply->isFinished())
        reply->abort();
    delete reply;
    return result;
}

// Runs postReport on a thread of its own and blocks the calling thread meanwhile without dispatching its
// events: this also runs inside std::terminate, where the failing application must not go on running.
// Gives up after the timeout, or early when the calling thread is asked to stop.
TransferResult transferOnOwnThread(const QNetworkRequest &request, const QByteArray &body,
                                   std::chrono::milliseconds timeout)
{
    auto result = std::make_shared<TransferResult>();
    std::unique_ptr<QThread> transfer(QThread::create([result, request, body, timeout] {
        crash_signal_prepare_thread();
        *result = postReport(request, body, timeout);
    }));
    transfer->setObjectName(QStringLiteral("CrashReportTransfer"));
    transfer->start();

    QThread *const waiting = QThread::currentThread();
    const QDeadlineTimer deadline(timeout);
    while (!transfer->wait(QDeadlineTimer(std::min<qint64>(kWaitSlice.count(), deadline.remainingTime())))) {
        if (!deadline.hasExpired() && !waiting->isInterruptionRequested())
            continue;
        // Ends the transfer's event loop; the abandoned request is aborted on the way out.
        transfer->quit();
        if (!transfer->wait(QDeadlineTimer(kWindDown))) {
            // Still busy: let it finish on its own; its result is never read.
            static_cast<void>(transfer.release());
            return {};
        }
        break;
    }
    return *result;
}

} // namespace

CrashReporterUploadOutcome CrashReportUploader::uploadReport(const QString &path, const QUrl &endpoint,
                                                             std::chrono::milliseconds timeout)
{
    const CrashReportFile file = readReportFile(path);
    if (file.bytes.isEmpty() || !endpoint.isValid())
        return CrashReporterUploadOutcome::notSent;

    const QString report = reportText(file);
    const CrashReportIdentity identity = parseReportHeader(report);

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("User-Agent", userAgent(identity));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    const TransferResult result = transferOnOwnThread(request, uploadBody(identity, report), timeout);
    const CrashReporterUploadOutcome outcome = parseUploadReply(result.httpStatus, result.body);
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
