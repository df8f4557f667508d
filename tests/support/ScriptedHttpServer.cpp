/*
 * A loopback HTTP/1.1 server for tests that answers from scripts instead of real logic. Each
 * accepted socket gets a buffer; processBuffer cuts complete requests out of it, records them,
 * emits requestReceived and picks a reply through nextReply. The reply is written by answer right
 * away, after a delay, or when releaseHeld is called. Instead of answering, a reply can also
 * stall, drop the connection, send a short body or stream without end. A connection's busy flag
 * lets only one request be answered at a time; answer clears it and parses whatever arrived
 * meanwhile, so pipelined requests are answered in order.
 */
#include "ScriptedHttpServer.h"

#include <utility>

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

namespace {

// Any status not listed gets the word Status, so the status line stays well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Compared without case, as HTTP header names are.
bool hasHeaderNamed(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    return text(status, body, QByteArrayLiteral("application/json"));
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    // Content-Type goes in first; withHeader only appends, so a second Content-Type is sent
    // alongside it rather than replacing it.
    reply.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return reply;
}

ScriptedReply ScriptedReply::empty(int status)
{
    ScriptedReply reply;
    reply.status = status;
    return reply;
}

// No body; Location carries the encoded URL.
ScriptedReply ScriptedReply::redirect(int status, const QUrl &location)
{
    return empty(status).withHeader(QByteArrayLiteral("Location"), location.toEncoded());
}

// Nothing is written; answer aborts the connection.
ScriptedReply ScriptedReply::dropped()
{
    ScriptedReply reply;
    reply.action = Action::Drop;
    return reply;
}

ScriptedReply ScriptedReply::stalled()
{
    ScriptedReply reply;
    reply.action = Action::Stall;
    return reply;
}

ScriptedReply ScriptedReply::truncated()
{
    // Cut-off JSON; answer announces 100 bytes more than this and then closes the connection, so
    // the client gets a short body.
    ScriptedReply reply = json(200, QByteArrayLiteral("{\"status\":\"o"));
    reply.action = Action::Truncate;
    return reply;
}

ScriptedReply ScriptedReply::endless(const QByteArray &chunk)
{
    // The status and headers set here are never sent: stream writes its own fixed header and
    // repeats the chunk.
    ScriptedReply reply = json(200, chunk);
    reply.action = Action::Stream;
    return reply;
}

ScriptedReply ScriptedReply::withHeader(const QByteArray &name, const QByteArray &value) const
{
    // Returns a copy, so one base reply can be reused with different additions.
    ScriptedReply copy = *this;
    copy.headers.append({name, value});
    return copy;
}

ScriptedReply ScriptedReply::withDelay(std::chrono::milliseconds wait) const
{
    ScriptedReply copy = *this;
    copy.delay = wait;
    return copy;
}

ScriptedReply ScriptedReply::heldBack() const
{
    ScriptedReply copy = *this;
    copy.held = true;
    return copy;
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    // The first header of that name; empty both when it is absent and when its value is empty,
    // which only hasHeader tells apart.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return hasHeaderNamed(headers, name);
}

QJsonObject RecordedRequest::jsonObject() const
{
    // An empty object when the body is not a JSON object.
    return QJsonDocument::fromJson(body).object();
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    stop();
}

bool ScriptedHttpServer::start()
{
    // Port 0 lets the system pick a free port; port() reads it afterwards and is 0 before this
    // succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptedHttpServer::stop()
{
    m_server.close();
    // The map is cleared before the sockets are aborted, so delayed and held answers, which check
    // it, skip these sockets.
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        // Cutting the server's connections first keeps the disconnected handler from running for a
        // socket that is being torn down here.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

quint16 ScriptedHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl loopbackUrl(quint16 port, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(path);
    return url;
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    return loopbackUrl(port(), path);
}

void ScriptedHttpServer::script(const QByteArray &method, const QString &path,
                                const QList<ScriptedReply> &replies)
{
    // Replaces any earlier queue for the pair. An empty method matches every method, but only
    // where no exact method is scripted.
    m_scripts[{method, path}] = replies;
}

void ScriptedHttpServer::script(const QByteArray &method, const QString &path, const ScriptedReply &reply)
{
    script(method, path, QList<ScriptedReply>{reply});
}

void ScriptedHttpServer::setFallback(const ScriptedReply &reply)
{
    m_fallback = reply;
}

void ScriptedHttpServer::releaseHeld()
{
    // Taken out first: answering can parse the next pipelined request, and if that reply is held
    // too it goes into a fresh list, not into the one being walked.
    const QList<HeldAnswer> held = std::exchange(m_held, {});
    for (const HeldAnswer &answered : held) {
        // Sockets closed or dropped meanwhile are skipped.
        if (answered.socket && m_connections.contains(answered.socket.data()))
            answer(answered.socket.data(), answered.request, answered.reply);
    }
}

qsizetype ScriptedHttpServer::count(const QByteArray &method, const QString &path) const
{
    // An empty method counts every method. The path is compared decoded and without the query.
    return std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const RecordedRequest &request) {
        return (method.isEmpty() || request.method == method) && request.path == path;
    });
}

void ScriptedHttpServer::onNewConnection()
{
    // Every pending connection is taken in turn. Each socket is parented to the server, so it dies
    // with it.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Data arriving after a drop or truncation is ignored.
            if (!m_connections.contains(socket))
                return;
            m_connections[socket].buffer += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::processBuffer(QTcpSocket *socket)
{
    // Looped because several requests may already be buffered; the check is repeated because
    // answer can remove the socket.
    while (m_connections.contains(socket)) {
        Connection &connection = m_connections[socket];
        if (connection.busy)
            return;
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;

        // Lines are split on line feeds only; trimmed() then strips each carriage return.
        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        request.rawTarget = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a name before a colon are skipped. A non-numeric Content-Length gives
            // 0, and the last one wins.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        const qsizetype bodyStart = headerEnd + 4;
        // Body incomplete: wait for more data. The headers are parsed again on the next read.
        if (connection.buffer.size() < bodyStart + contentLength)
            return;
        request.body = connection.buffer.mid(bodyStart, contentLength);
        // The request is removed from the buffer, so whatever follows it stays for the next pass.
        connection.buffer.remove(0, bodyStart + contentLength);

        const qsizetype question = request.rawTarget.indexOf('?');
        request.hasQuery = question >= 0;
        const QByteArray rawPath = request.hasQuery ? request.rawTarget.left(question) : request.rawTarget;
        request.rawQuery = request.hasQuery ? request.rawTarget.mid(question + 1) : QByteArray();
        // The path is percent-decoded for matching, while the raw target and raw query are kept.
        request.path = QUrl::fromPercentEncoding(rawPath);
        request.query = QUrlQuery(QString::fromLatin1(request.rawQuery));

        m_requests.append(request);
        // Emitted before the reply is chosen, so a slot can still change the script for this very
        // request.
        Q_EMIT requestReceived(request);

        ScriptedReply reply = nextReply(request);
        // Set before any answer, so later requests on this connection wait until answer clears it.
        connection.busy = true;
        if (reply.held) {
            // Cleared so that releaseHeld answers it instead of holding it again.
            reply.held = false;
            m_held.append({QPointer<QTcpSocket>(socket), request, reply});
            return;
        }
        if (reply.delay.count() > 0) {
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(reply.delay, this, [this, guarded, request, reply] {
                // The connection may be gone by the time the timer fires.
                if (guarded && m_connections.contains(guarded.data()))
                    answer(guarded.data(), request, reply);
            });
            return;
        }
        answer(socket, request, reply);
    }
}

ScriptedReply ScriptedHttpServer::nextReply(const RecordedRequest &request)
{
    // An exact method is tried first, then the any-method script for the same path.
    auto it = m_scripts.find({request.method, request.path});
    if (it == m_scripts.end())
        it = m_scripts.find({QByteArray(), request.path});
    if (it == m_scripts.end() || it->second.isEmpty())
        return m_fallback;
    QList<ScriptedReply> &queue = it->second;
    // The last reply of a queue repeats. For example, a queue of 503 then 200 gives 503 once and
    // 200 every time after.
    return queue.size() > 1 ? queue.takeFirst() : queue.first();
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request,
                                const ScriptedReply &reply)
{
    switch (reply.action) {
    case ScriptedReply::Action::Stall:
        Q_EMIT requestStalled(request);
        // Stall emits requestStalled and never clears busy.
        return; // stays busy: nothing more is read from this connection
    case ScriptedReply::Action::Drop:
        m_connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    case ScriptedReply::Action::Stream:
        stream(socket, reply.body);
        return; // stays busy until the client goes away
    case ScriptedReply::Action::Respond:
    case ScriptedReply::Action::Truncate:
        break;
    }

    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    const bool truncate = reply.action == ScriptedReply::Action::Truncate;
    // For example, a 12-byte truncated body is announced as 112 bytes.
    const qsizetype announced = truncate ? reply.body.size() + 100 : reply.body.size();
    // A scripted Content-Length is sent as it stands, even when it does not match the body.
    if (!hasHeaderNamed(reply.headers, "Content-Length"))
        out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    out += "\r\n";
    // A HEAD reply keeps the Content-Length of the body but sends no body.
    if (request.method != "HEAD")
        out += reply.body;
    socket->write(out);

    if (truncate) {
        // Flushed so the short body goes out before the close; removed from the map so nothing
        // more is read.
        socket->flush();
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    m_connections[socket].busy = false;
    // Answers any request that arrived while this one was busy.
    processBuffer(socket);
}

void ScriptedHttpServer::stream(QTcpSocket *socket, const QByteArray &chunk)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Chunked framing: a size in hex, then the data. A 10-byte chunk is framed as a\r\n, the data
    // and \r\n. No closing zero-size chunk is ever sent.
    const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    // Topped up as the client reads, so that the server itself holds little.
    const auto topUp = [socket, framed] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
            socket->write(framed);
    };
    // Each bytesWritten tops the queue up again until 256 KiB are pending. With the socket as
    // context, the connection ends when the socket is deleted.
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace testsupport
