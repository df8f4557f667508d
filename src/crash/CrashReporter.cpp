/*
 * Reports crashes for the whole process and uploads reports left by earlier runs. install prepares
 * a private folder, hands its path and the running identity to the signal writer, installs
 * terminateHandler and starts a low-priority worker that uploads pending reports;
 * stopPendingUploads, registered as a post routine, interrupts and joins that worker before the
 * application object goes. An uncaught exception runs terminateHandler and then
 * handleUncaughtException, which runs the hook, describes, composes, writes and uploads a report
 * at once, and alerts on the main thread. All state lives in one ReporterState; the names this
 * process wrote are kept under a mutex so the worker's scan skips them.
 */
#include "crash/CrashReporter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <cxxabi.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "KnackmapConfig.h"
#include "crash/CrashSignalWriter.h"
#include "platform/Concurrency.h"

namespace {

constexpr int kMaxCallStackFrames = 128;

// install and uninstall set these fields; the worker reads the upload settings only after install
// has set them and started it, and it reads ownReports through isOwnReport, so that set alone
// needs a lock.
struct ReporterState
{
    bool installed = false;
    QString pendingDirectory;
    QUrl uploadUrl;
    std::chrono::milliseconds uploadTimeout{12000};
    // Whatever std::set_terminate returned at install; terminateHandler chains to it and uninstall
    // puts it back.
    std::terminate_handler previousTerminateHandler = nullptr;
    std::function<void()> preReportHook;
    CrashReporter::AlertPresenter alertPresenter;
    // Owned here once started; stopPendingUploads deletes it and sets this back to null.
    QThread *pendingUploadThread = nullptr;

    std::mutex ownReportsMutex;
    QSet<QString> ownReports; // file names written by this process; the start-up scan leaves them alone
};

// A function-local static is built on first use, so install and the terminate handler reach it
// whatever order static objects are constructed in.
ReporterState &state()
{
    static ReporterState instance;
    return instance;
}

// False without an application object, so no alert is shown before QCoreApplication exists or
// after it is gone.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The skip predicate for the start-up scan; it runs on the worker thread, hence the lock shared
// with writeExceptionReport.
bool isOwnReport(const QString &fileName)
{
    std::lock_guard lock(state().ownReportsMutex);
    return state().ownReports.contains(fileName);
}

// Writes and uploads a report once, then chains to the previous handler, and aborts if that
// handler returns or there was none.
[[noreturn]] void terminateHandler()
{
    // An exception thrown while reporting would call this handler again; report only once per thread.
    static thread_local bool reporting = false;
    // The flag is set before reporting starts, so a terminate raised from inside the report goes
    // straight to chaining.
    if (!reporting) {
        reporting = true;
        // Anything thrown by the report is swallowed so the chain and the abort still run.
        try {
            CrashReporter::handleUncaughtException();
        } catch (...) {
        }
    }
    if (const std::terminate_handler previous = state().previousTerminateHandler)
        previous();
    std::abort();
}

// Rebuilds the signal writer's image list twice: when the event loop first runs the zero-delay
// timer, and again delay later, so the list also covers images loaded after install. Each step
// checks isInstalled, so an uninstall in between stops it.
void refreshImagesLater(std::chrono::milliseconds delay)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [delay] {
        if (!CrashReporter::isInstalled())
            return;
        crash_signal_refresh_images();
        QTimer::singleShot(delay, QCoreApplication::instance(), [] {
            if (CrashReporter::isInstalled())
                crash_signal_refresh_images();
        });
    });
}

void startPendingUploads()
{
    // Without an application object no post routine could stop the thread, so none is started.
    if (QCoreApplication::instance() == nullptr)
        return;
    QThread *thread = QThread::create([] {
        // The worker first takes its own alternate signal stack, so a fault in it can be handled
        // on a stack of its own.
        crash_signal_prepare_thread();
        CrashReporter::uploadPendingReports();
    });
    thread->setObjectName(QStringLiteral("CrashReportUpload"));
    state().pendingUploadThread = thread;
    // Runs before the application object goes away, so the worker never outlives it.
    qAddPostRoutine(&CrashReporter::stopPendingUploads);
    thread->start(QThread::LowPriority);
}

QString demangled(const char *name)
{
    if (name == nullptr)
        return QStringLiteral("Unknown");
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed by the deleter; on a nonzero status the raw
    // name is kept, so "St13runtime_error" becomes "std::runtime_error" but an unknown mangling
    // stays as it is.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

} // namespace

void CrashReporter::install()
{
    install(Options{});
}

void CrashReporter::install(const Options &options)
{
    ReporterState &s = state();
    // The flag is set first and never undone on failure, so even an install without a usable
    // folder makes later calls do nothing until uninstall.
    if (s.installed)
        return;
    s.installed = true;

    const QString wanted = options.directory.isEmpty() ? defaultPendingDirectory() : options.directory;
    // Preset so that a missing data folder, for which no check runs, still gives the warning a
    // reason.
    QString problem = QStringLiteral("no data folder is known");
    if (!wanted.isEmpty())
        s.pendingDirectory = prepareReportsDirectory(wanted, &problem);
    // An empty pendingDirectory is what every later step takes to mean reports are off.
    if (s.pendingDirectory.isEmpty()) {
        qWarning("Crash reports are off: the reports folder \"%s\" cannot be used: %s.",
                 qUtf8Printable(wanted), qUtf8Printable(problem));
    }
    s.uploadUrl = options.uploadUrl.isEmpty() ? defaultUploadUrl() : options.uploadUrl;
    s.uploadTimeout = options.uploadTimeout;

    if (!s.pendingDirectory.isEmpty()) {
        const CrashReportIdentity identity = CrashReportUploader::runningIdentity();
        // The folder goes in the file-system encoding and the identity as UTF-8; the writer
        // formats path and header into its own buffers now, so the handler only copies prepared
        // bytes.
        crash_signal_prepare(QFile::encodeName(s.pendingDirectory).constData(),
                             identity.appName.toUtf8().constData(), identity.version.toUtf8().constData(),
                             identity.osText.toUtf8().constData());
        crash_signal_install();
        // The threads that run work get their own alternate signal stacks as they take it.
        Concurrency::setThreadPreparation(crash_signal_prepare_thread);
    }

    // Installed even without a folder: writeExceptionReport then returns nothing, the outcome is
    // notSent, and the previous handler still runs.
    s.previousTerminateHandler = std::set_terminate(terminateHandler);

    if (!s.pendingDirectory.isEmpty()) {
        startPendingUploads();
        if (QCoreApplication::instance() != nullptr)
            refreshImagesLater(options.imageRefreshDelay);
    }
}

void CrashReporter::uninstall()
{
    ReporterState &s = state();
    // Undoes install in reverse order: terminate handler, thread preparation, then the signal
    // handlers. The folder and URL are kept.
    if (!s.installed)
        return;
    s.installed = false;
    std::set_terminate(s.previousTerminateHandler);
    s.previousTerminateHandler = nullptr;
    Concurrency::setThreadPreparation(nullptr);
    crash_signal_uninstall();
}

bool CrashReporter::isInstalled()
{
    return state().installed;
}

QString CrashReporter::pendingDirectory()
{
    return state().pendingDirectory;
}

QString CrashReporter::defaultPendingDirectory()
{
    // AppDataLocation can be empty; the empty result then makes install warn that no data folder
    // is known.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base.isEmpty() ? QString() : base + u"/PendingCrashes";
}

QUrl CrashReporter::defaultUploadUrl()
{
    return QUrl(QString::fromUtf8(knackmap::config::kMakerSiteUrl) + u"/crash_reports/crash_report.php");
}

void CrashReporter::setPreReportHook(std::function<void()> hook)
{
    state().preReportHook = std::move(hook);
}

void CrashReporter::setAlertPresenter(AlertPresenter presenter)
{
    state().alertPresenter = std::move(presenter);
}

QString CrashReporter::prepareReportsDirectory(const QString &path, QString *problem)
{
    // Writes the reason when asked for one and yields the empty path, so each failed check is one
    // return.
    const auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return QString();
    };
    const auto systemError = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    if (problem)
        problem->clear();

    const QFileInfo info(path);
    if (!info.isAbsolute())
        return refuse(QStringLiteral("it is not an absolute path"));
    // Parents are made with default modes; only the last component is created as 0700 below.
    QDir().mkpath(info.absolutePath());
    const QByteArray nativePath = QFile::encodeName(info.absoluteFilePath());
    // Created owner-only from the start; EEXIST lets an existing entry go on to the checks below.
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(u"it cannot be created (" + systemError(errno) + u')');
    struct stat status
    {
    };
    // lstat, not stat, so a symbolic link at the path is seen as a link and refused instead of
    // followed.
    if (::lstat(nativePath.constData(), &status) != 0)
        return refuse(u"it cannot be examined (" + systemError(errno) + u')');
    if (S_ISLNK(status.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(status.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (status.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to another user"));
    // Any group or other bit sets off a chmod: 0755 becomes 0700, while 0700 is left alone.
    if ((status.st_mode & 077) != 0 && ::chmod(nativePath.constData(), 0700) != 0)
        return refuse(u"it cannot be closed to other users (" + systemError(errno) + u')');
    return info.absoluteFilePath();
}

CrashReporter::ExceptionDescription CrashReporter::describeCurrentException()
{
    // The type is the demangled name of the in-flight exception and the reason comes only from
    // std::exception::what. With no current exception terminate was called directly, so the type
    // is "std::terminate" and the reason stays empty.
    ExceptionDescription description;
    const std::exception_ptr current = std::current_exception();
    if (current) {
        description.type = demangled(abi::__cxa_current_exception_type() != nullptr
                                         ? abi::__cxa_current_exception_type()->name()
                                         : nullptr);
        try {
            // Rethrowing is the only way to reach what(); other types fall to the empty catch.
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            description.reason = QString::fromUtf8(e.what());
        } catch (...) {
        }
    } else {
        description.type = QStringLiteral("std::terminate");
    }

    // The stack is taken here on the terminating thread, so it includes the reporter's own frames
    // on top.
    void *frames[kMaxCallStackFrames];
    const int count = ::backtrace(frames, kMaxCallStackFrames);
    if (count > 0) {
        // backtrace_symbols returns one malloc'd block for all strings, freed once; when it fails
        // each frame is printed as 16 zero-padded hex digits, 0x401000 as 0x0000000000401000.
        std::unique_ptr<char *, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
        for (int i = 0; i < count; ++i) {
            description.callStack.append(
                symbols ? QString::fromUtf8(symbols.get()[i])
                        : QStringLiteral("0x%1").arg(quintptr(frames[i]), 16, 16, QLatin1Char('0')));
        }
    }
    return description;
}

QString CrashReporter::composeExceptionReport(const ExceptionDescription &exception)
{
    const CrashReportIdentity identity = CrashReportUploader::runningIdentity();
    // Same opening lines as the signal writer's header, with App on the fourth and OS on the sixth
    // line, inside the 12 lines parseReportHeader scans; the Signal line carries NSException where
    // a signal report names its signal.
    QString text = u"Crash Report\n============\nReporter: 2"_qs;
    text += u"\nApp: " + identity.appName + u"\nVersion: " + identity.version + u"\nOS: " + identity.osText;
    text += u"\nTimestamp: " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    text += u"\nSignal: NSException\n\nException Type: " + exception.type;
    text += u"\nException Reason: " + (exception.reason.isEmpty() ? u"Unknown"_qs : exception.reason);
    text += u"\n\nCall Stack:\n" + exception.callStack.join(u'\n');
    // The user-info section appears only when there are pairs, one "key: value" line each.
    if (!exception.userInfo.isEmpty()) {
        text += u"\n\nUser Info:\n";
        for (const auto &[key, value] : exception.userInfo)
            text += key + u": " + value + u'\n';
    }
    return text;
}

QString CrashReporter::writeExceptionReport(const QString &text)
{
    ReporterState &s = state();
    // No folder means no file; handleUncaughtException takes the empty path as no report saved.
    if (s.pendingDirectory.isEmpty())
        return {};
    const QByteArray bytes = text.toUtf8();
    const QString stem = u"exception-" + QString::number(QCoreApplication::applicationPid()) + u'-' +
                         QString::number(QDateTime::currentSecsSinceEpoch());
    const QDir dir(s.pendingDirectory);

    // Held from choosing the name until it is recorded, so two threads cannot pick one name, and
    // the scan's skip check, which takes the same lock, never sees a committed file before it is
    // listed as this process's own.
    std::lock_guard lock(s.ownReportsMutex);
    // Two exceptions within one second must not overwrite each other's report.
    QString name = stem + u".crash";
    // Tries the stem with ".crash", then "-2", "-3" and so on: with exception-42-100.crash taken,
    // the next is exception-42-100-2.crash.
    for (int n = 2; s.ownReports.contains(name) || QFileInfo::exists(dir.filePath(name)); ++n)
        name = stem + u'-' + QString::number(n) + u".crash";

    // Owner-only before the first byte goes in; the rename keeps the mode.
    QSaveFile file(dir.filePath(name));
    // On any failure the save file is never committed and is discarded, and the empty path is
    // returned.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit())
        return {};
    s.ownReports.insert(name);
    return dir.filePath(name);
}

CrashReporterUploadOutcome CrashReporter::handleUncaughtException()
{
    ReporterState &s = state();
    if (s.preReportHook)
        s.preReportHook();

    const QString path = writeExceptionReport(composeExceptionReport(describeCurrentException()));
    // The upload runs on the terminating thread and blocks it for at most uploadTimeout.
    const CrashReporterUploadOutcome outcome =
        path.isEmpty() ? CrashReporterUploadOutcome::notSent
                       : CrashReportUploader::uploadReport(path, s.uploadUrl, s.uploadTimeout);

    // reportSaved follows the path: false when no file could be written.
    if (onMainThread() && s.alertPresenter)
        s.alertPresenter(outcome, !path.isEmpty());
    return outcome;
}

QString CrashReporter::alertTitle()
{
    return QCoreApplication::translate("CrashReporter", "Application Error");
}

QString CrashReporter::alertText(CrashReporterUploadOutcome outcome, bool reportSaved)
{
    const QString address = QString::fromUtf8(knackmap::config::kSupportEmail);
    // emailed and received have texts of their own; notSent falls through to two texts chosen by
    // whether a report file was saved.
    switch (outcome) {
    case CrashReporterUploadOutcome::emailed:
        return QCoreApplication::translate(
                   "CrashReporter",
                   "The application encountered an unexpected error.\n\nThe developer team at Harnwick has "
                   "been "
                   "automatically notified of this crash and will work on a fix as soon as possible.\n\nAn "
                   "update of the app will be available very soon.\n\nSend an email to %1 to be notified "
                   "asap.")
            .arg(address);
    case CrashReporterUploadOutcome::received:
        return QCoreApplication::translate(
                   "CrashReporter", "The application encountered an unexpected error.\n\nThe crash report "
                                    "was received and saved by Harnwick.\n\nSend an email to %1 if you "
                                    "need help sooner.")
            .arg(address);
    case CrashReporterUploadOutcome::notSent:
        break;
    }
    if (!reportSaved) {
        return QCoreApplication::translate(
                   "CrashReporter", "The application encountered an unexpected error.\n\nNo crash report "
                                    "could be saved.\n\nSend an email to %1 if you need help.")
            .arg(address);
    }
    return QCoreApplication::translate(
               "CrashReporter", "The application encountered an unexpected error.\n\nA crash report was "
                                "saved on this computer and will be sent to Harnwick the next time the app "
                                "starts.\n\nSend an email to %1 if you need help sooner.")
        .arg(address);
}

void CrashReporter::uploadPendingReports()
{
    const ReporterState &s = state();
    // Runs on the worker thread that install starts, with isOwnReport as the skip predicate.
    CrashReportUploader::uploadPendingReports(s.pendingDirectory, s.uploadUrl, s.uploadTimeout, isOwnReport);
}

void CrashReporter::stopPendingUploads()
{
    ReporterState &s = state();
    // Null after a first call, so the post routine and an explicit call can both run;
    // requestInterruption is what the uploader's stop checks see, and wait joins before the
    // delete.
    if (QThread *thread = s.pendingUploadThread) {
        thread->requestInterruption();
        thread->wait();
        delete thread;
        s.pendingUploadThread = nullptr;
    }
}
