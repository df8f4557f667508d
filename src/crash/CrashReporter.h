#pragma once

#include <chrono>
#include <functional>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "crash/CrashReportUploader.h"

// Crash reporting for the whole process: the fatal-signal writer, reports of uncaught C++ exceptions
// (through std::set_terminate) and the upload of reports left by earlier runs. All state is static.
class CrashReporter
{
public:
    struct Options
    {
        QString directory; // empty: "PendingCrashes" in the application's data folder
        QUrl uploadUrl;    // empty: defaultUploadUrl()
        std::chrono::milliseconds uploadTimeout{12000};
        std::chrono::milliseconds imageRefreshDelay{2000};
    };

    struct ExceptionDescription
    {
        QString type;
        QString reason; // empty: none known
        QStringList callStack;
        QList<QPair<QString, QString>> userInfo;

        bool operator==(const ExceptionDescription &) const = default;
    };

    // Shows the outcome of an exception report; reportSaved says whether a report file was written.
    using AlertPresenter = std::function<void(CrashReporterUploadOutcome outcome, bool reportSaved)>;

    CrashReporter() = delete;

    // Main thread, after the QCoreApplication exists and its names are set. Calls after the first do
    // nothing. Without a usable private report folder, the signal writer stays uninstalled, no report is
    // written and a warning names the folder and the reason; uncaught exceptions still reach the previous
    // terminate handler.
    static void install();
    static void install(const Options &options);
    static void uninstall();
    static bool isInstalled();

    static QString pendingDirectory(); // empty until install has found a usable one
    static QString defaultPendingDirectory();
    static QUrl defaultUploadUrl();

    static void setPreReportHook(std::function<void()> hook);
    static void setAlertPresenter(AlertPresenter presenter);

    // Creates the folder (mode 0700) and checks that it is a real directory of ours, not a link and
    // not open to others; returns the path, or nothing when it cannot be used, with the reason in problem.
    static QString prepareReportsDirectory(const QString &path, QString *problem = nullptr);

    static ExceptionDescription describeCurrentException();
    static QString composeExceptionReport(const ExceptionDescription &exception);
    // Writes the report atomically into the pending folder, readable by its owner only; returns its
    // path, or nothing.
    static QString writeExceptionReport(const QString &text);
    // The terminate path: report, upload now, alert on the main thread. Returns the outcome.
    static CrashReporterUploadOutcome handleUncaughtException();

    static QString alertTitle();
    static QString alertText(CrashReporterUploadOutcome outcome, bool reportSaved);

    // Uploads the reports in the pending folder, leaving alone the ones this process wrote itself (those
    // are uploaded by the exception path). Blocking; install runs it on a worker thread.
    static void uploadPendingReports();
    // Stops the start-up upload (the current file's transfer is abandoned) and waits for its thread.
    static void stopPendingUploads();
};
