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

// A report file as read for its upload: at most its first kMaxReportSize bytes.
struct CrashReportFile
{
    QByteArray bytes; // null when the file does not qualify
    qint64 size = 0;  // the whole file's size

    bool isTruncated() const { return size > bytes.size(); }
};

// Sends saved crash reports to the maker's crash-upload endpoint. Every call blocks its thread until the
// reply arrives or the timeout passes, without running that thread's events: the transfer runs on a
// thread of its own with its own network manager. It needs a QCoreApplication but may run on any thread.
class CrashReportUploader
{
public:
    // A larger report is sent as its first kMaxReportSize bytes (cut at a character boundary) followed
    // by a line that says so; a signal report stays well below this.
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
    // empty or unreadable is neither sent nor touched. Returns early with notSent when the calling thread
    // is asked to stop.
    static CrashReporterUploadOutcome uploadReport(const QString &path, const QUrl &endpoint,
                                                   std::chrono::milliseconds timeout);
    // Uploads every "*.crash" entry of the directory, one after another, except the file names for which
    // skip answers true when their turn comes; stops early when the current thread is asked to stop.
    static void uploadPendingReports(const QString &directory, const QUrl &endpoint,
                                     std::chrono::milliseconds timeout,
                                     const std::function<bool(const QString &)> &skip = {});

    // Reads the first kMaxReportSize bytes of a regular, non-empty file without following a symbolic
    // link.
    static CrashReportFile readReportFile(const QString &path);
    // The text that is sent for a report file: its bytes as UTF-8, and a closing line when it was cut.
    static QString reportText(const CrashReportFile &file);
};
