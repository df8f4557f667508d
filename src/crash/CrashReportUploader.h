#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QUrl>

enum class CrashReporterUploadOutcome : std::uint8_t
{
    notSent = 0,
    received = 1,
    emailed = 2,
};

// Application, version and OS text of a saved report, as its header names them.
struct CrashReportIdentity
{
    QString appName;
    QString version;
    QString osText;

    bool operator==(const CrashReportIdentity &) const = default;
};

// Sends saved crash reports to the maker's crash-upload endpoint. Every call blocks its thread until the
// reply arrives or the timeout passes, running a private event loop meanwhile; it needs a
// QCoreApplication but may run on any thread.
class CrashReportUploader
{
public:
    // Larger files are not ours: a signal report is bounded well below this.
    static constexpr qint64 kMaxReportSize = 1024 * 1024;

    CrashReportUploader() = delete;

    // The identity of the running application, used where a report's header is silent.
    static CrashReportIdentity runningIdentity();
    // Scans the first 12 lines for "App: ", "Version: " and "OS: ".
    static CrashReportIdentity parseReportHeader(const QString &text, const CrashReportIdentity &defaults);
    static CrashReportIdentity parseReportHeader(const QString &text)
    {
        return parseReportHeader(text, runningIdentity());
    }

    static QByteArray uploadBody(const CrashReportIdentity &identity, const QString &report);
    static QByteArray userAgent(const CrashReportIdentity &identity);
    // 2xx with a JSON object whose "ok" is true; "emailed" true makes it emailed.
    static CrashReporterUploadOutcome parseUploadReply(int httpStatus, const QByteArray &body);

    // Uploads one report; deletes it only when the server took it. A file that is not a regular file, is
    // empty, unreadable or too large is neither sent nor touched.
    static CrashReporterUploadOutcome uploadReport(const QString &path, const QUrl &endpoint,
                                                   std::chrono::milliseconds timeout);
    // Uploads every "*.crash" entry of the directory, one after another, except the file names for which
    // skip answers true when their turn comes; stops early when the current thread is asked to stop.
    static void uploadPendingReports(const QString &directory, const QUrl &endpoint,
                                     std::chrono::milliseconds timeout,
                                     const std::function<bool(const QString &)> &skip = {});

    // Reads a regular file of at most kMaxReportSize bytes without following a symbolic link. Returns a
    // null array when the file does not qualify.
    static QByteArray readReportFile(const QString &path);
};
