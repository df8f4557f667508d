#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QThread>
#include <QUrl>

#include "support/ScriptedHttpServer.h"

// The shared scripted server on 127.0.0.1, answering every request with the same reply (or never
// answering), with the requests recorded in the form the crash tests read them. It runs on a thread of
// its own, so it answers while the test's thread is blocked in an upload.
class LoopbackHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    LoopbackHttpServer()
    {
        m_thread.setObjectName(QStringLiteral("LoopbackHttpServer"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        onServerThread([this] {
            m_server = std::make_unique<testsupport::ScriptedHttpServer>();
            m_server->start();
            m_url = m_server->url();
            QObject::connect(m_server.get(), &testsupport::ScriptedHttpServer::requestReceived,
                             m_server.get(), [this](const testsupport::RecordedRequest &received) {
                                 Request request{received.method, received.rawTarget, {}, received.body};
                                 for (const auto &[name, value] : received.headers)
                                     request.headers.insert(name.toLower(), value);
                                 const std::lock_guard lock(m_mutex);
                                 m_requests.append(request);
                             });
        });
        setReply(200, R"({"ok":true})");
    }

    ~LoopbackHttpServer()
    {
        onServerThread([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // status 0: keep the connection open and never answer; kDropped: read the request, then close the
    // connection without an answer. A delay holds the answer back that long.
    static constexpr int kDropped = -1;
    void setReply(int status, const QByteArray &body, std::chrono::milliseconds delay = {})
    {
        const testsupport::ScriptedReply reply =
            status == 0          ? testsupport::ScriptedReply::stalled()
            : status == kDropped ? testsupport::ScriptedReply::dropped()
                                 : testsupport::ScriptedReply::json(status, body).withDelay(delay);
        onServerThread([this, reply] { m_server->setFallback(reply); });
    }

    QUrl url(const QString &path = QStringLiteral("/crash_reports/crash_report.php")) const
    {
        QUrl url = m_url;
        url.setPath(path);
        return url;
    }

    QList<Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    template <typename Function>
    void onServerThread(Function function)
    {
        QMetaObject::invokeMethod(m_context, function, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    std::unique_ptr<testsupport::ScriptedHttpServer> m_server;
    QUrl m_url;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
};
