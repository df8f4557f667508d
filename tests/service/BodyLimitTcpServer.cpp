#include "BodyLimitTcpServer.h"

#include <algorithm>
#include <limits>

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>

namespace knackmap::sample {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// What a refused connection still reads per turn, only to drop it.
constexpr qint64 kDrainChunk = 64 * 1024;

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

BodyLimitTcpServer::BodyLimitTcpServer(qint64 maxBodyBytes, RefusalFormatter formatter,
                                       std::chrono::milliseconds linger, QObject *parent)
    : QTcpServer(parent), m_maxBodyBytes(maxBodyBytes), m_formatter(std::move(formatter)), m_linger(linger)
{}

void BodyLimitTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server takes the socket, so this runs first on every arrival.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_framing.remove(socket); });
    addPendingConnection(socket);
}

void BodyLimitTcpServer::inspect(QTcpSocket *socket)
{
    // The HTTP server reads everything there is on each arrival, so what is unread here is what has
    // arrived since the last call.
    QByteArray pending = socket->peek(socket->bytesAvailable());
    while (!pending.isEmpty()) {
        Framing &framing = m_framing[socket];
        if (framing.bodyLeft > 0) {
            const qint64 passing = std::min<qint64>(framing.bodyLeft, pending.size());
            framing.bodyLeft -= passing;
            pending.remove(0, qsizetype(passing));
            continue;
        }
        // The blank line may have begun in what came before: the search starts three bytes back.
        const qsizetype searchFrom = std::max<qsizetype>(0, framing.head.size() - 3);
        framing.head += pending;
        const qsizetype end = framing.head.indexOf("\r\n\r\n", searchFrom);
        // The head counts up to its blank line. The limit holds however the head arrives: all at once,
        // or in pieces where an unfinished head already as long as the limit cannot end within it.
        if (end < 0 ? framing.head.size() >= kMaxHeadBytes : end + 4 > kMaxHeadBytes) {
            refuse(socket, 431, QStringLiteral("The request head is too large."));
            return;
        }
        if (end < 0)
            return;
        pending = framing.head.mid(end + 4);
        const QByteArray head = framing.head.left(end);
        framing.head.clear();
        qint64 bodyLength = 0;
        QString message;
        if (const int status = checkHead(head, &bodyLength, &message); status != 0) {
            refuse(socket, status, message);
            return;
        }
        framing.bodyLeft = bodyLength;
    }
}

int BodyLimitTcpServer::checkHead(const QByteArray &head, qint64 *bodyLength, QString *message) const
{
    bool hasLength = false;
    qint64 length = 0;
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray method = lines.value(0).left(lines.value(0).indexOf(' '));
    // The first line is the request line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            *message = QStringLiteral("A request body needs a Content-Length.");
            return 411;
        }
        if (name != "content-length")
            continue;
        if (!isDigits(value)) {
            *message = QStringLiteral("The Content-Length is not a number.");
            return 400;
        }
        // Eighteen digits always fit; more are far beyond any limit.
        const qint64 declared = value.size() > 18 ? std::numeric_limits<qint64>::max() : value.toLongLong();
        if (hasLength && declared != length) {
            *message = QStringLiteral("The request has two different Content-Length values.");
            return 400;
        }
        hasLength = true;
        length = declared;
    }
    // Without a declared length the body would be taken for the next request.
    if (!hasLength && (method == "POST" || method == "PUT" || method == "PATCH")) {
        *message = QStringLiteral("A request body needs a Content-Length.");
        return 411;
    }
    if (length > m_maxBodyBytes) {
        *message = QStringLiteral("The request body is larger than %1 bytes.").arg(m_maxBodyBytes);
        return 413;
    }
    *bodyLength = length;
    return 0;
}

void BodyLimitTcpServer::refuse(QTcpSocket *socket, int status, const QString &message)
{
    m_framing.remove(socket);
    // The HTTP server sees nothing more of this connection: neither this request nor its body.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->skip(socket->bytesAvailable());
    socket->setReadBufferSize(kDrainChunk);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });

    // Answer, then close only the sending side: a client still sending its body reads the answer
    // instead of a reset connection, and what it sends meanwhile is dropped.
    socket->write(m_formatter(status, message));
    socket->flush();
    const auto endSending = [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    if (socket->bytesToWrite() == 0)
        endSending();
    else
        connect(socket, &QTcpSocket::bytesWritten, socket, endSending);
    QTimer::singleShot(m_linger, socket, [socket] { socket->abort(); });
}

} // namespace knackmap::sample
