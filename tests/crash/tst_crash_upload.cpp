/*
 * Tests the crash-report uploader against a local HTTP server: how it reads the server's reply,
 * how it reads a report's header, and what it sends and does with the file afterwards.
 * `uploadReport` reads one report file and posts it as JSON. It deletes the file only when the
 * server confirms receipt, and keeps it for a later try otherwise. `uploadPendingReports` runs the
 * same upload for each eligible file in a folder and can be stopped through thread interruption.
 * `CrashReporter::prepareReportsDirectory` decides whether a folder may hold reports and tightens
 * its permissions.
 */
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "LoopbackHttpServer.h"
#include "crash/CrashReportUploader.h"
#include "crash/CrashReporter.h"
#include "support/EventNet.h"
#include "support/RefusingPort.h"

// Registering both types lets `QTest::addColumn` and `QFETCH` carry them as data-driven columns.
Q_DECLARE_METATYPE(CrashReporterUploadOutcome)
Q_DECLARE_METATYPE(CrashReportIdentity)

using namespace std::chrono_literals;

namespace {

// Sample report whose App, Version, OS and Reporter lines supply the identity and user agent that
// the upload tests expect.
const QByteArray kSignalReport = "Crash Report\n============\nReporter: 2\nApp: Knackmap\nVersion: 1.9.0\n"
                                 "OS: Debian GNU/Linux 12\nTimestamp (Unix): 1700000000\n"
                                 "Signal: SIGSEGV (Segmentation Violation) (11)\n";

// Fails the current test if the file cannot be opened or is written short.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestCrashUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a 2xx status with a JSON object whose "ok" is the boolean true counts as received.
    // Strings such as "true", arrays, malformed or empty bodies, and 302 or 500 statuses all give
    // notSent.
    void parseReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CrashReporterUploadOutcome>("expected");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true})") << CrashReporterUploadOutcome::received;
        QTest::newRow("ok, not emailed")
            << 200 << QByteArray(R"({"ok":true,"emailed":false})") << CrashReporterUploadOutcome::received;
        QTest::newRow("emailed as text")
            << 200 << QByteArray(R"({"ok":true,"emailed":"true"})") << CrashReporterUploadOutcome::received;
        // Emailed needs "emailed" to be the boolean true as well. The string "true" in the row
        // above still yields only received.
        QTest::newRow("created and emailed")
            << 201 << QByteArray(R"({"ok":true,"emailed":true})") << CrashReporterUploadOutcome::emailed;
        QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true"})")
                                    << CrashReporterUploadOutcome::notSent;
        QTest::newRow("ok false, emailed")
            << 200 << QByteArray(R"({"ok":false,"emailed":true})") << CrashReporterUploadOutcome::notSent;
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"ok":true})") << CrashReporterUploadOutcome::notSent;
        QTest::newRow("redirect") << 302 << QByteArray(R"({"ok":true})")
                                  << CrashReporterUploadOutcome::notSent;
        QTest::newRow("array") << 200 << QByteArray("[true]") << CrashReporterUploadOutcome::notSent;
        QTest::newRow("malformed") << 200 << QByteArray(R"({"ok":tru)")
                                   << CrashReporterUploadOutcome::notSent;
        QTest::newRow("empty") << 200 << QByteArray("") << CrashReporterUploadOutcome::notSent;
    }

    void parseReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(CrashReporterUploadOutcome, expected);
        QCOMPARE(CrashReportUploader::parseUploadReply(status, body), expected);
    }

    void parseReportHeader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CrashReportIdentity>("expected");
        // Each field falls back to its default when no matching header line is found.
        const CrashReportIdentity defaults{u"Running"_qs, u"9.9"_qs, u"Host OS"_qs};
        QTest::newRow("signal report")
            << QString::fromUtf8(kSignalReport)
            << CrashReportIdentity{u"Knackmap"_qs, u"1.9.0"_qs, u"Debian GNU/Linux 12"_qs};
        QTest::newRow("not a report") << u"garbage\nmore"_qs << defaults;
        QTest::newRow("empty") << QString() << defaults;
        // Lines are read in order and a later match overwrites an earlier one.
        QTest::newRow("later line wins")
            << u"App: First\nApp: Second\n"_qs << CrashReportIdentity{u"Second"_qs, u"9.9"_qs, u"Host OS"_qs};
        // Eleven newlines put "App: Late" on line twelve, which is still read. With twelve
        // newlines in the next row it lands on line thirteen, past the header scan, so the
        // defaults stay.
        QTest::newRow("twelfth line counts") << QString(u"\n"_qs.repeated(11) + u"App: Late"_qs)
                                             << CrashReportIdentity{u"Late"_qs, u"9.9"_qs, u"Host OS"_qs};
        QTest::newRow("thirteenth line ignored")
            << QString(u"\n"_qs.repeated(12) + u"App: Late"_qs) << defaults;
        // "app:" fails the case-sensitive prefix and "Version:2" lacks the space after the colon,
        // so both keep their defaults. "OS: " matches and replaces the default with an empty
        // value.
        QTest::newRow("prefix is case-sensitive") << u"app: lower\nVersion:2\nOS: \n"_qs
                                                  << CrashReportIdentity{u"Running"_qs, u"9.9"_qs, QString()};
    }

    void parseReportHeader()
    {
        QFETCH(QString, text);
        QFETCH(CrashReportIdentity, expected);
        const CrashReportIdentity defaults{u"Running"_qs, u"9.9"_qs, u"Host OS"_qs};
        QCOMPARE(CrashReportUploader::parseReportHeader(text, defaults), expected);
    }

    // The server answers (or hangs up) at once: the upload's timeout is only a net.
    void upload_data()
    {
        QTest::addColumn<int>("status"); // kDropped: the server hangs up
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<CrashReporterUploadOutcome>("expected");
        QTest::newRow("accepted") << 200 << QByteArray(R"({"ok":true})")
                                  << CrashReporterUploadOutcome::received;
        QTest::newRow("emailed") << 201 << QByteArray(R"({"ok":true,"emailed":true})")
                                 << CrashReporterUploadOutcome::emailed;
        QTest::newRow("refused") << 500 << QByteArray(R"({"ok":true})")
                                 << CrashReporterUploadOutcome::notSent;
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":"true"})")
                                << CrashReporterUploadOutcome::notSent;
        QTest::newRow("malformed reply")
            << 200 << QByteArray("<html>") << CrashReporterUploadOutcome::notSent;
        // Qt would send the report again by itself on the dropped connection; it must arrive once.
        QTest::newRow("dropped") << LoopbackHttpServer::kDropped << QByteArray()
                                 << CrashReporterUploadOutcome::notSent;
    }

    void upload()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(CrashReporterUploadOutcome, expected);
        // A fresh server per row keeps request counts independent across rows.
        LoopbackHttpServer server;
        server.setReply(status, reply);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"crash-1-1700000000.crash"_qs);
        // Appends a valid two-byte UTF-8 sequence and a byte that is not valid UTF-8, to check how
        // the report is decoded before being sent.
        const QByteArray report = kSignalReport + "caf\xc3\xa9 \xff\n";
        writeFile(path, report);

        QCOMPARE(CrashReportUploader::uploadReport(path, server.url(), testsupport::kEventNet), expected);
        // The file must be gone exactly when the outcome is received or emailed, and kept on
        // notSent.
        QCOMPARE(QFileInfo::exists(path), expected == CrashReporterUploadOutcome::notSent);

        // Exactly one request, even in the dropped row, so the uploader must not let a retry
        // resend the report.
        QCOMPARE(server.requests().size(), 1);
        const LoopbackHttpServer::Request request = server.requests().first();
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.path, "/crash_reports/crash_report.php");
        QCOMPARE(request.headers.value("content-type"), "application/json");
        // The user agent is built from the report's App, Version and Reporter lines, not from the
        // running program.
        QCOMPARE(request.headers.value("user-agent"), "Knackmap/1.9.0 CrashReporter/2");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // `QJsonObject::keys` returns keys sorted, so this checks the exact set of five fields
        // with nothing extra.
        QCOMPARE(body.keys(),
                 (QStringList{u"app"_qs, u"crashlog"_qs, u"os"_qs, u"reporter"_qs, u"version"_qs}));
        QCOMPARE(body.value(u"reporter").toString(), u"2");
        QCOMPARE(body.value(u"app").toString(), u"Knackmap");
        QCOMPARE(body.value(u"version").toString(), u"1.9.0");
        QCOMPARE(body.value(u"os").toString(), u"Debian GNU/Linux 12");
        // `QString::fromUtf8` turns the invalid byte into a replacement character, so the crashlog
        // must match that decoding. The next check confirms the byte was not carried over as a
        // Latin-1 character.
        QCOMPARE(body.value(u"crashlog").toString(), QString::fromUtf8(report));
        QVERIFY(!body.value(u"crashlog").toString().contains(u"\xff"));
    }

    // A server that never answers: the upload gives up at its timeout and keeps the file. How far the
    // request got by then is up to how busy the machine is; it is never sent twice.
    void unansweredUploadEndsAtItsTimeout()
    {
        LoopbackHttpServer server;
        // Status 0 makes the server accept the connection but never answer.
        server.setReply(0, {});
        QTemporaryDir dir;
        const QString path = dir.filePath(u"crash-1-1700000000.crash"_qs);
        writeFile(path, kSignalReport);
        QCOMPARE(CrashReportUploader::uploadReport(path, server.url(), 300ms),
                 CrashReporterUploadOutcome::notSent);
        QVERIFY(QFileInfo::exists(path));
        // Zero requests is allowed too, since the timeout may expire before the request is fully
        // received.
        QVERIFY(server.requests().size() <= 1);
    }

    void unreachableServerKeepsTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.crash"_qs);
        writeFile(path, kSignalReport);
        // The upload is pointed at this closed port, so the connection fails instead of timing out
        // on a silent peer.
        testsupport::RefusingPort closed;
        QVERIFY(closed.isValid());
        const QUrl url = closed.url(u"/crash_reports/crash_report.php"_qs);
        QCOMPARE(CrashReportUploader::uploadReport(path, url, testsupport::kEventNet),
                 CrashReporterUploadOutcome::notSent);
        QVERIFY(QFileInfo::exists(path));
    }

    void onlyRegularFilesOfBoundedSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("link to a report") << "link";
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("missing") << "missing";
    }

    // Each row leaves `x.crash` as an empty file, a symbolic link, a directory, a FIFO, or absent.
    // All must be rejected before any connection is made.
    void onlyRegularFilesOfBoundedSize()
    {
        QFETCH(QString, kind);
        LoopbackHttpServer server;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.crash"_qs);
        const QString target = dir.filePath(u"target.txt"_qs);
        writeFile(target, kSignalReport);
        if (kind == u"empty")
            writeFile(path, QByteArray());
        else if (kind == u"link")
            QVERIFY(QFile::link(target, path));
        else if (kind == u"directory")
            QVERIFY(QDir(dir.path()).mkdir(u"x.crash"_qs));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QCOMPARE(CrashReportUploader::uploadReport(path, server.url(), testsupport::kEventNet),
                 CrashReporterUploadOutcome::notSent);
        // No request at all shows the check happens before connecting, not after reading the file.
        QVERIFY(server.requests().isEmpty());
        // `QFileInfo::exists` follows links, so `isSymLink` also covers the link itself. Rejected
        // entries are left in place, and the link's target survives too.
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), kind != u"missing");
        QVERIFY(QFileInfo::exists(target));
    }

    void oversizedReportIsSentTruncated_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("refused") << 500;
    }

    void oversizedReportIsSentTruncated()
    {
        QFETCH(int, status);
        LoopbackHttpServer server;
        server.setReply(status, R"({"ok":true})");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"crash-1-1700000000.crash"_qs);
        // A two-byte character straddles the limit, so a cut right at it would split the character.
        const qint64 limit = CrashReportUploader::kMaxReportSize;
        QByteArray report = kSignalReport;
        report += QByteArray(limit - 1 - report.size(), 'x');
        report += "\xc3\xa9";
        report += QByteArray(3 * limit, 'y');
        writeFile(path, report);

        // Only status 200 with an "ok" of true counts, so a 500 reply keeps the oversized file for
        // the next start.
        const CrashReporterUploadOutcome expected =
            status == 200 ? CrashReporterUploadOutcome::received : CrashReporterUploadOutcome::notSent;
        QCOMPARE(CrashReportUploader::uploadReport(path, server.url(), testsupport::kEventNet), expected);
        QCOMPARE(server.requests().size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
        QCOMPARE(body.value(u"version").toString(), u"1.9.0");
        const QString log = body.value(u"crashlog").toString();
        // The sent log must keep just the first limit-1 bytes, dropping the split character whole.
        // A note follows with the kept count (limit-1) and the full size (4*limit+1).
        const QString kept = QString::fromUtf8(report.left(limit - 1));
        QVERIFY(log.startsWith(kept));
        QCOMPARE(log.mid(kept.size()),
                 u"\n\n[Report truncated: the first %1 of %2 bytes were sent.]\n"_qs.arg(limit - 1).arg(
                     report.size()));
        // Sent like any other report: deleted once the server took it, kept for the next start otherwise.
        QCOMPARE(QFileInfo::exists(path), status != 200);
    }

    void stopRequestEndsAStalledUpload()
    {
        LoopbackHttpServer server;
        server.setReply(0, {});
        QTemporaryDir dir;
        const QString path = dir.filePath(u"crash-1-1700000000.crash"_qs);
        writeFile(path, kSignalReport);
        // The start-up scan's thread is asked to stop when the application quits: far sooner than the
        // upload's own timeout, which is longer than the wait for the thread.
        std::unique_ptr<QThread> scan(QThread::create([&] {
            // The upload's timeout is four times the wait below, so the thread can only finish in
            // time if the upload notices the interruption request.
            CrashReportUploader::uploadPendingReports(dir.path(), server.url(), 4 * testsupport::kEventNet);
        }));
        scan->start();
        // Waiting until the server has the request makes sure the interruption arrives while the
        // upload is stalled, not before it starts.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, testsupport::kEventNetMs);
        scan->requestInterruption();
        QVERIFY(scan->wait(QDeadlineTimer(testsupport::kEventNet)));
        // An interrupted upload counts as not sent, so the report stays on disk.
        QVERIFY(QFileInfo::exists(path));
    }

    void pendingScanSendsOnlyCrashFiles()
    {
        LoopbackHttpServer server;
        QTemporaryDir dir;
        writeFile(dir.filePath(u"crash-10-1700000000.crash"_qs), kSignalReport);
        // This file has no report header, yet any name ending in the lowercase ".crash" suffix is
        // sent.
        writeFile(dir.filePath(u"exception-11-1700000001.crash"_qs), "not a report at all");
        writeFile(dir.filePath(u"upper.CRASH"_qs), kSignalReport);
        writeFile(dir.filePath(u"notes.txt"_qs), kSignalReport);
        writeFile(dir.filePath(u"mine.crash"_qs), kSignalReport);
        writeFile(dir.filePath(u"crash.crash.tmp"_qs), kSignalReport);

        // The callback returns true for names to leave alone, so "mine.crash" is skipped even
        // though its suffix matches.
        CrashReportUploader::uploadPendingReports(dir.path(), server.url(), testsupport::kEventNet,
                                                  [](const QString &name) { return name == u"mine.crash"; });

        // Only the two files starting with "crash-" and "exception-" are sent. The ".CRASH" suffix
        // fails the case-sensitive match, and ".txt" and ".crash.tmp" do not end in ".crash".
        QCOMPARE(server.requests().size(), 2);
        QStringList logs;
        for (const LoopbackHttpServer::Request &request : server.requests())
            logs << QJsonDocument::fromJson(request.body).object().value(u"crashlog").toString();
        QVERIFY(logs.contains(u"not a report at all"));
        // A file that is no report goes under the running application's own name.
        const QJsonObject foreign =
            QJsonDocument::fromJson(server.requests().at(logs.indexOf(u"not a report at all")).body).object();
        // With no App line to read, the header parser falls back to `runningIdentity()`.
        QCOMPARE(foreign.value(u"app").toString(), CrashReportUploader::runningIdentity().appName);
        // Sent files are deleted and every skipped file is still there, listed here in name order.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"crash.crash.tmp"_qs, u"mine.crash"_qs, u"notes.txt"_qs, u"upper.CRASH"_qs}));
    }

    void pendingScanOfMissingDirectory()
    {
        LoopbackHttpServer server;
        // A folder that does not exist is treated as holding no reports: the scan returns without
        // any request.
        CrashReportUploader::uploadPendingReports(u"/nonexistent/PendingCrashes"_qs, server.url(),
                                                  testsupport::kEventNet);
        QVERIFY(server.requests().isEmpty());
    }

    void reportsDirectory_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // empty: usable
        QTest::newRow("new") << "new"
                             << "";
        QTest::newRow("existing, open to others") << "open"
                                                  << "";
        QTest::newRow("link to a directory") << "link"
                                             << "it is a symbolic link";
        QTest::newRow("regular file") << "file"
                                      << "it is not a folder";
        QTest::newRow("relative") << "relative"
                                  << "it is not an absolute path";
        QTest::newRow("owned by another user") << "foreign"
                                               << "it belongs to another user";
    }

    void reportsDirectory()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir scratch;
        // The nested path does not exist yet, so the "new" row checks that missing parent folders
        // are created.
        QString path = scratch.filePath(u"Data/Knackmap/PendingCrashes"_qs);
        if (kind == u"open") {
            QVERIFY(QDir().mkpath(path));
            // The value 0x7777 sets every Qt permission flag, leaving the folder open to all. The
            // checks below expect it to be accepted and then narrowed to 0700.
            QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7777)));
        } else if (kind == u"link") {
            QVERIFY(QDir().mkpath(scratch.filePath(u"elsewhere"_qs)));
            QVERIFY(QDir().mkpath(scratch.filePath(u"Data/Knackmap"_qs)));
            // The parent must exist first because `QFile::link` does not create folders. The link
            // itself then sits at the reports path.
            QVERIFY(QFile::link(scratch.filePath(u"elsewhere"_qs), path));
        } else if (kind == u"file") {
            QVERIFY(QDir().mkpath(scratch.filePath(u"Data/Knackmap"_qs)));
            writeFile(path, "x");
        } else if (kind == u"relative") {
            path = u"Data/PendingCrashes"_qs;
        } else if (kind == u"foreign") {
            // Changing a folder's owner needs super-user rights, so other users skip this row.
            if (::geteuid() != 0)
                QSKIP("Only the super-user can give a folder to another user.");
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }

        QString why;
        // `why` receives the reason text on refusal and stays empty when the folder is usable.
        const QString prepared = CrashReporter::prepareReportsDirectory(path, &why);
        QCOMPARE(prepared.isEmpty(), !problem.isEmpty());
        QCOMPARE(why, problem);
        // The same folder is refused again on the next try.
        QCOMPARE(CrashReporter::prepareReportsDirectory(path).isEmpty(), !problem.isEmpty());
        if (problem.isEmpty()) {
            QCOMPARE(prepared, path);
            struct stat status
            {
            };
            // `lstat` does not follow links, so this confirms a real directory sits at the path.
            // It must end with owner-only access even in the "open" row.
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
            QVERIFY(S_ISDIR(status.st_mode));
            QCOMPARE(status.st_mode & 0777, 0700u);
        }
    }
};

// Runs the tests under a `QCoreApplication`, whose event loop the uploads need without any GUI.
QTEST_GUILESS_MAIN(TestCrashUpload)
#include "tst_crash_upload.moc"
