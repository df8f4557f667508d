#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include "support/ScriptedHttpServer.h"

// The shared scripted server on 127.0.0.1, answering every request with the same reply (or never
// answering), with the requests recorded in the form the crash tests read them.
class LoopbackHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr) : QObject(parent)
    {
        m_server.start();
        setReply(200, R"({"ok":true})");
        connect(&m_server, &testsupport::ScriptedHttpServer::requestReceived, this,
                [this](const testsupport::RecordedRequest &received) {
                    Request request{received.method, received.rawTarget, {}, received.body};
                    for (const auto &[name, value] : received.headers)
                        request.headers.insert(name.toLower(), value);
                    m_requests.append(request);
                });
    }

    // status 0: keep the connection open and never answer.
    void setReply(int status, const QByteArray &body)
    {
        m_server.setFallback(status == 0 ? testsupport::ScriptedReply::stalled()
                                         : testsupport::ScriptedReply::json(status, body));
    }

    QUrl url(const QString &path = QStringLiteral("/crash_reports/crash_report.php")) const
    {
        return m_server.url(path);
    }

    const QList<Request> &requests() const { return m_requests; }

private:
    testsupport::ScriptedHttpServer m_server;
    QList<Request> m_requests;
};
