#pragma once

#include <chrono>
#include <map>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

class QTcpSocket;

namespace testsupport {

// http://127.0.0.1:<port> followed by the given path.
QUrl loopbackUrl(quint16 port, const QString &path = {});

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One scripted answer of the server.
struct ScriptedReply
{
    enum class Action
    {
        Respond,  // status line, headers and body
        Drop,     // close the connection without answering
        Stall,    // read the request and never answer
        Truncate, // send the headers and part of the announced body, then close
        Stream,   // a chunked body that repeats `body` until the client goes away
    };

    Action action = Action::Respond;
    int status = 200;
    HeaderList headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool held = false;

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply text(int status, const QByteArray &body,
                              const QByteArray &contentType = QByteArrayLiteral("text/plain"));
    static ScriptedReply empty(int status);
    // A 3xx with a Location header.
    static ScriptedReply redirect(int status, const QUrl &location);
    static ScriptedReply dropped();
    static ScriptedReply stalled();
    static ScriptedReply truncated();
    // A 200 whose chunked body never ends: `chunk` again and again.
    static ScriptedReply endless(const QByteArray &chunk);

    ScriptedReply withHeader(const QByteArray &name, const QByteArray &value) const;
    ScriptedReply withDelay(std::chrono::milliseconds wait) const;
    // Kept back until the server's releaseHeld(): the test acts while the request is known to be under
    // way, however long that takes.
    ScriptedReply heldBack() const;
};

// What the server received.
struct RecordedRequest
{
    QByteArray method;
    QString path;          // decoded path without the query
    QByteArray rawTarget;  // the request target as sent (path and query, percent-encoded)
    QByteArray rawQuery;   // the query as sent, without "?"; empty when there was none
    bool hasQuery = false; // a "?" was present
    QUrlQuery query;
    HeaderList headers; // in the order received, names as sent
    QByteArray body;

    // First value of a header, names compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The body parsed as a JSON object; empty when it is none.
    QJsonObject jsonObject() const;
};

// An HTTP/1.1 server on 127.0.0.1 with a free port whose answers are scripted per method and path. Each
// request takes the next scripted reply of its method and path; the last one repeats. Requests without a
// script get the fallback (404 with an empty body unless set). Every request is recorded.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool start();
    // Stops listening and closes every open connection.
    void stop();

    quint16 port() const;
    // http://127.0.0.1:<port> followed by the given path.
    QUrl url(const QString &path = {}) const;

    // Replaces the replies for this method and path. An empty method matches every method.
    void script(const QByteArray &method, const QString &path, const QList<ScriptedReply> &replies);
    void script(const QByteArray &method, const QString &path, const ScriptedReply &reply);
    void setFallback(const ScriptedReply &reply);
    // Sends the answers held back so far.
    void releaseHeld();

    QList<RecordedRequest> requests() const { return m_requests; }
    qsizetype count(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const testsupport::RecordedRequest &request);
    // The request was read and is left unanswered, as scripted.
    void requestStalled(const testsupport::RecordedRequest &request);

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false; // an answer is pending or the connection stalls
    };
    struct HeldAnswer
    {
        QPointer<QTcpSocket> socket;
        RecordedRequest request;
        ScriptedReply reply;
    };

    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    ScriptedReply nextReply(const RecordedRequest &request);
    void answer(QTcpSocket *socket, const RecordedRequest &request, const ScriptedReply &reply);
    void stream(QTcpSocket *socket, const QByteArray &chunk);

    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    std::map<std::pair<QByteArray, QString>, QList<ScriptedReply>> m_scripts;
    ScriptedReply m_fallback = ScriptedReply::empty(404);
    QList<RecordedRequest> m_requests;
    QList<HeldAnswer> m_held;
};

} // namespace testsupport

// Usable in QtTest data tables.
Q_DECLARE_METATYPE(testsupport::ScriptedReply)
