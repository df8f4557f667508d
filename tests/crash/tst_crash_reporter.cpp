/*
 * Tests the crash reporter in this process and through the helper process. initTestCase installs
 * it once, uploading to a loopback server, with hooks that record each alert in m_alerts and count
 * pre-report calls in m_hookCalls. QtTest runs the slots in declaration order against that single
 * install, so files and server requests left by one slot feed the counts of the next. Each slot
 * therefore reads counts before acting and removes the files it leaves. The child-process slots
 * use their own directory and server, so they do not touch that shared state.
 */
#include <stdexcept>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "KnackmapConfig.h"
#include "LoopbackHttpServer.h"
#include "crash/CrashReporter.h"
#include "crash/CrashSignalWriter.h"
#include "support/EventNet.h"

Q_DECLARE_METATYPE(CrashReporterUploadOutcome)

using namespace std::chrono_literals;

namespace {

// One call to the alert presenter that initTestCase sets, kept so a test can check what was
// announced.
struct Alert
{
    CrashReporterUploadOutcome outcome;
    bool saved;
};

// The report travels as the "crashlog" string of a JSON body. A body that is not a JSON object
// gives an empty string, which then fails the callers' contains() checks.
QString reportIn(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"crashlog").toString();
}

} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        m_directory = m_scratch.filePath(u"PendingCrashes"_qs);
        QVERIFY(QDir().mkpath(m_directory));
        // Left by an earlier run: goes out at start-up, silently.
        QFile earlier(m_directory + u"/crash-4242-1700000000.crash");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("Crash Report\n============\nReporter: 2\nApp: Knackmap\nVersion: 1.0\nOS: Old\n");
        earlier.close();

        // Every alert the reporter presents is recorded here, so uncaughtException can check its
        // count, outcome and saved flag.
        CrashReporter::setAlertPresenter([this](CrashReporterUploadOutcome outcome, bool saved) {
            m_alerts.append({outcome, saved});
        });
        CrashReporter::setPreReportHook([this] { ++m_hookCalls; });
        CrashReporter::Options options;
        options.directory = m_directory;
        options.uploadUrl = m_server.url();
        // Every server here answers or hangs up at once: the timeout is only a net. The uploader's own
        // timeout is tested in tst_crash_upload.
        options.uploadTimeout = testsupport::kEventNet;
        options.imageRefreshDelay = 20ms;
        // This is the only install with this directory. secondInstallChangesNothing relies on it,
        // and cleanupTestCase undoes it.
        CrashReporter::install(options);
    }

    void cleanupTestCase()
    {
        // Uploads still running are stopped before uninstall. The check afterwards confirms that
        // the signal writer was removed as well.
        CrashReporter::stopPendingUploads();
        CrashReporter::uninstall();
        QVERIFY(!crash_signal_is_installed());
    }

    void installUploadsEarlierReports()
    {
        QVERIFY(CrashReporter::isInstalled());
        QVERIFY(crash_signal_is_installed());
        QVERIFY(crash_signal_has_alternate_stack());
        QCOMPARE(CrashReporter::pendingDirectory(), m_directory);
        // The single request is the earlier run's report placed by initTestCase; nothing from this
        // process has been sent yet. The User-Agent names app version 1.0 and reporter version 2.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, testsupport::kEventNetMs);
        QCOMPARE(m_server.requests().first().headers.value("user-agent"), "Knackmap/1.0 CrashReporter/2");
        // Once sent, the earlier report is deleted, which leaves the folder empty.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_directory).isEmpty(), testsupport::kEventNetMs);
        // The signal writer already holds a report path in the same folder, starting with crash-,
        // ready for a crash of this process.
        QVERIFY(QByteArray(crash_signal_report_path())
                    .startsWith(QByteArray(QFile::encodeName(m_directory) + "/crash-")));
    }

    void secondInstallChangesNothing()
    {
        // A second install with another directory must keep the first install's state: same
        // folder, same terminate handler. It must also never create the other directory.
        const std::terminate_handler before = std::get_terminate();
        CrashReporter::Options other;
        other.directory = m_scratch.filePath(u"Other"_qs);
        CrashReporter::install(other);
        QCOMPARE(CrashReporter::pendingDirectory(), m_directory);
        QVERIFY(std::get_terminate() == before);
        QVERIFY(!QFileInfo::exists(other.directory));
    }

    void composeReport_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("withUserInfo");
        QTest::newRow("with reason") << u"disk full"_qs << false;
        QTest::newRow("without reason") << QString() << false;
        QTest::newRow("with user info") << u"bad"_qs << true;
    }

    // The expected text is matched whole, from its first line to its last. It covers the header
    // lines, a UTC ISO timestamp, the fixed Signal line, the type and reason, the call stack lines
    // in order, and a User Info block with one "key: value" line each, present only for the
    // user-info row.
    void composeReport()
    {
        QFETCH(QString, reason);
        QFETCH(bool, withUserInfo);
        CrashReporter::ExceptionDescription exception;
        exception.type = u"std::runtime_error"_qs;
        exception.reason = reason;
        exception.callStack = {u"frame one"_qs, u"frame two"_qs};
        if (withUserInfo)
            exception.userInfo = {{u"file"_qs, u"a.json"_qs}, {u"line"_qs, u"3"_qs}};
        const QString text = CrashReporter::composeExceptionReport(exception);
        const QRegularExpression layout(
            uR"(^Crash Report\n============\nReporter: 2\nApp: Knackmap\nVersion: [^\n]+\nOS: [^\n]+\n)"
            uR"(Timestamp: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\nSignal: NSException\n\n)"
            uR"(Exception Type: std::runtime_error\nException Reason: ([^\n]+)\n\nCall Stack:\nframe one\nframe two)"
            uR"((\n\nUser Info:\nfile: a\.json\nline: 3\n)?$)"_qs);
        const QRegularExpressionMatch match = layout.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // An empty reason is written as "Unknown".
        QCOMPARE(match.captured(1), reason.isEmpty() ? u"Unknown"_qs : reason);
        QCOMPARE(match.hasCaptured(2), withUserInfo);
    }

    // Three reports written within the same second must not overwrite each other. Each is named
    // exception-<pid>-<number>, and the pattern allows an extra -<n> suffix to keep them apart.
    void exceptionsInOneSecondGetDistinctFiles()
    {
        const QString first = CrashReporter::writeExceptionReport(u"first"_qs);
        const QString second = CrashReporter::writeExceptionReport(u"second"_qs);
        const QString third = CrashReporter::writeExceptionReport(u"third"_qs);
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
        QCOMPARE(QSet<QString>({first, second, third}).size(), 3);
        const QRegularExpression name(u"/exception-"_qs +
                                      QString::number(QCoreApplication::applicationPid()) +
                                      uR"(-\d+(-\d+)?\.crash$)"_qs);
        for (const QString &path : {first, second, third}) {
            QVERIFY2(name.match(path).hasMatch(), qPrintable(path));
            // Each file is removed so that later slots start with only their own reports in the
            // folder.
            QVERIFY(QFile::remove(path));
        }
    }

    void startUpScanLeavesThisProcessReportsAlone()
    {
        m_server.setReply(200, R"({"ok":true})");
        const qsizetype requestsBefore = m_server.requests().size();
        // This report carries this process's pid. The foreign file below carries pid 77 and the
        // crash- prefix.
        const QString own = CrashReporter::writeExceptionReport(u"Crash Report\nmine"_qs);
        const QString foreign = m_directory + u"/crash-77-1700000000.crash";
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Crash Report\nearlier run");
        file.close();

        // The upload finishes before this call returns, since the request count is checked right
        // after it without waiting. Only the foreign report is sent; this process's own report is
        // left in place.
        CrashReporter::uploadPendingReports();
        QCOMPARE(m_server.requests().size(), requestsBefore + 1);
        QCOMPARE(reportIn(m_server.requests().last()), u"Crash Report\nearlier run");
        // The foreign report is deleted once the server accepted it. The own report is removed by
        // hand.
        QVERIFY(!QFileInfo::exists(foreign));
        QVERIFY(QFile::remove(own));
    }

    // Each server answer maps to one outcome: a 200 with "emailed": true gives emailed, a plain
    // 200 gives received, and a 503 or a dropped connection gives notSent.
    void uncaughtException_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<CrashReporterUploadOutcome>("expected");
        QTest::newRow("received") << 200 << QByteArray(R"({"ok":true})")
                                  << CrashReporterUploadOutcome::received;
        QTest::newRow("emailed") << 200 << QByteArray(R"({"ok":true,"emailed":true})")
                                 << CrashReporterUploadOutcome::emailed;
        QTest::newRow("refused") << 503 << QByteArray() << CrashReporterUploadOutcome::notSent;
        QTest::newRow("hung up") << LoopbackHttpServer::kDropped << QByteArray()
                                 << CrashReporterUploadOutcome::notSent;
    }

    void uncaughtException()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(CrashReporterUploadOutcome, expected);
        // The answer comes a little later, so that an event loop run while waiting would show.
        m_server.setReply(status, reply, 50ms);
        m_alerts.clear();
        const qsizetype requestsBefore = m_server.requests().size();
        const int hooksBefore = m_hookCalls;

        // The failing process must not go on running its own work while the report goes out.
        int ticks = 0;
        // The timer ticks every 10 ms while the answer takes at least 50 ms. Any event processing
        // inside handleUncaughtException would therefore add about five ticks, and the count must
        // stay 0.
        QTimer applicationTimer;
        connect(&applicationTimer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        applicationTimer.start(10ms);
        int ticksDuringUpload = -1;
        CrashReporterUploadOutcome outcome = CrashReporterUploadOutcome::notSent;
        // handleUncaughtException is called inside a catch block, where this out_of_range is the
        // current exception. Its type and message must appear as Exception Type and Exception
        // Reason in the uploaded report.
        try {
            throw std::out_of_range("index 7 of 3");
        } catch (...) {
            const int ticksBefore = ticks;
            outcome = CrashReporter::handleUncaughtException();
            ticksDuringUpload = ticks - ticksBefore;
        }
        QCOMPARE(ticksDuringUpload, 0);
        QCOMPARE(outcome, expected);
        // The pre-report hook runs exactly once for each handled exception.
        QCOMPARE(m_hookCalls, hooksBefore + 1);
        QCOMPARE(m_server.requests().size(), requestsBefore + 1);
        const QString report = reportIn(m_server.requests().last());
        QVERIFY(report.contains(u"\nException Type: std::out_of_range\nException Reason: index 7 of 3\n"));
        QVERIFY(report.contains(u"\n\nCall Stack:\n"));

        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().outcome, expected);
        // Whatever the upload's outcome, the alert says a report was saved.
        QVERIFY(m_alerts.first().saved);
        const QStringList left = QDir(m_directory).entryList(QDir::Files);
        // A report that was sent is deleted, and one that was not stays for a later start. It is
        // removed here so the next row starts with an empty folder.
        QCOMPARE(left.size(), expected == CrashReporterUploadOutcome::notSent ? 1 : 0);
        for (const QString &name : left)
            QFile::remove(QDir(m_directory).filePath(name));
    }

    void exceptionReportsAreOwnerOnly()
    {
        // Whatever the process's umask, a report is readable by its owner only, like a signal report.
        const mode_t previous = ::umask(0);
        const QString path = CrashReporter::writeExceptionReport(u"Crash Report\nprivate"_qs);
        ::umask(previous);
        QVERIFY(!path.isEmpty());
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        // The 07777 mask compares the permission bits together with setuid, setgid and sticky, so
        // only owner read and write may be set.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QVERIFY(QFile::remove(path));
    }

    // Each row gives the sentence that differs by outcome. The notSent row without a saved file
    // must say that no report could be saved.
    void alertTexts_data()
    {
        QTest::addColumn<CrashReporterUploadOutcome>("outcome");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("middle");
        QTest::newRow("not sent")
            << CrashReporterUploadOutcome::notSent << true
            << u"A crash report was saved on this computer and will be sent to Harnwick the next "
               "time the app starts."_qs;
        QTest::newRow("nothing saved")
            << CrashReporterUploadOutcome::notSent << false << u"No crash report could be saved."_qs;
        QTest::newRow("received") << CrashReporterUploadOutcome::received << true
                                  << u"The crash report was received and saved by Harnwick."_qs;
        QTest::newRow("emailed") << CrashReporterUploadOutcome::emailed << true
                                 << u"The developer team at Harnwick has been automatically notified"_qs;
    }

    void alertTexts()
    {
        QFETCH(CrashReporterUploadOutcome, outcome);
        QFETCH(bool, saved);
        QFETCH(QString, middle);
        const QString text = CrashReporter::alertText(outcome, saved);
        // Every text starts with the same opening sentence and names the support address from the
        // build configuration. The title is the same for all outcomes.
        QVERIFY(text.startsWith(u"The application encountered an unexpected error.\n\n"));
        QVERIFY2(text.contains(middle), qPrintable(text));
        QVERIFY(text.contains(u"Send an email to " + QString::fromUtf8(knackmap::config::kSupportEmail)));
        QCOMPARE(CrashReporter::alertTitle(), u"Application Error");
    }

    // Each row runs the helper in one of its throw modes. The last row has the server answer 500,
    // so the report must stay on disk.
    void uncaughtExceptionInChild_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("status");
        QTest::newRow("main thread, accepted") << "throw-main"
                                               << "std::runtime_error" << 200;
        QTest::newRow("worker thread, accepted") << "throw-thread"
                                                 << "std::logic_error" << 200;
        QTest::newRow("job nobody waits for, accepted") << "throw-job"
                                                        << "std::logic_error" << 200;
        QTest::newRow("main thread, refused") << "throw-main"
                                              << "std::runtime_error" << 500;
    }

    // The child gets its own folder and server, so nothing here depends on the install made by
    // initTestCase.
    void uncaughtExceptionInChild()
    {
        QFETCH(QString, mode);
        QFETCH(QString, type);
        QFETCH(int, status);
        LoopbackHttpServer server;
        server.setReply(status, R"({"ok":true})");
        QTemporaryDir scratch;
        const QString directory = scratch.filePath(u"PendingCrashes"_qs);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With leak detection off, a sanitizer build of the helper ends with the helper's own exit
        // status.
        environment.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=0"_qs);
        child.setProcessEnvironment(environment);
        QSignalSpy finished(&child, &QProcess::finished);
        // The helper takes, in this order, its mode, its report folder and its upload URL.
        child.start(QString::fromUtf8(CRASH_CHILD_PATH), {mode, directory, server.url().toString()});
        QVERIFY(finished.wait(testsupport::kEventNetMs));

        // The previous terminate handler ran last: it ends the child with status 3.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 3);
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(errors.contains("pre-report hook\n"), errors.constData());
        // The hook's line comes before the previous handler's line. So the report was made first,
        // and only then was control passed on.
        QVERIFY(errors.indexOf("pre-report hook") < errors.indexOf("previous terminate handler"));

        // There is exactly one upload, whether the server accepted it or refused it.
        QCOMPARE(server.requests().size(), 1);
        const QString report = reportIn(server.requests().first());
        QVERIFY2(report.contains(u"\nException Type: "_qs + type + u"\nException Reason: boom"_qs),
                 qPrintable(report));
        const QStringList left = QDir(directory).entryList(QDir::Files);
        // An accepted report is deleted. A refused one stays as a single exception-* file,
        // readable and writable by its owner only.
        if (status == 200) {
            QVERIFY(left.isEmpty());
        } else {
            QCOMPARE(left.size(), 1);
            QVERIFY(left.first().startsWith(u"exception-"));
            struct stat info
            {
            };
            QCOMPARE(::lstat(QFile::encodeName(QDir(directory).filePath(left.first())).constData(), &info),
                     0);
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
        }
    }

    void childWithoutUsableDirectoryWritesNothing()
    {
        QTemporaryDir scratch;
        const QString directory = scratch.filePath(u"PendingCrashes"_qs);
        // PendingCrashes is made a symbolic link to the scratch directory, which exists and is a
        // directory. The link itself is the only thing that makes the folder unusable.
        QVERIFY(QFile::link(scratch.path(), directory));
        QProcess child;
        child.start(QString::fromUtf8(CRASH_CHILD_PATH), {u"status"_qs, directory});
        QVERIFY(child.waitForFinished(testsupport::kEventNetMs));
        // In status mode the helper prints whether the signal writer is installed and the pending
        // folder. writer=0 and an empty folder mean reporting is off.
        QCOMPARE(child.readAllStandardOutput(), "writer=0 directory=\n");
        // Reporting is off, and the warning says which folder and why.
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(errors.contains(u"Crash reports are off: the reports folder \""_qs + directory +
                                 u"\" cannot be used: it is a symbolic link."_qs),
                 qPrintable(errors));
    }

private:
    // The scratch directory holds the shared reports folder for the whole test case and is removed
    // with this object.
    QTemporaryDir m_scratch;
    QString m_directory;
    // The upload target of the install made in initTestCase. A slot sets its reply before causing
    // an upload, and that reply holds for later slots.
    LoopbackHttpServer m_server;
    // Filled by the presenter set in initTestCase. uncaughtException clears it before each row.
    QList<Alert> m_alerts;
    // Counts pre-report hook calls over the whole run, so a slot compares it against the value it
    // read first.
    int m_hookCalls = 0;
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crash_reporter.moc"
