#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace knackmap::sample {

// The listening socket of the HTTP server. It reads along every request head before the HTTP server
// does, and answers a request whose body would be too large at once, before any of that body is read:
// 413 for a declared length above the limit, 411 for a body without a declared length (also a POST,
// PUT or PATCH without one), 431 for a head over 64 KiB, however it arrives. Such a connection is closed;
// what the client still sends is read and dropped, so it holds no memory.
class BodyLimitTcpServer : public QTcpServer
{
public:
    // The refusal's complete HTTP message, from the status and its message.
    using RefusalFormatter = std::function<QByteArray(int status, const QString &message)>;

    // linger: how long a refused client may go on sending before its connection is cut.
    BodyLimitTcpServer(qint64 maxBodyBytes, RefusalFormatter formatter, std::chrono::milliseconds linger,
                       QObject *parent = nullptr);

    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Framing
    {
        QByteArray head;     // the head read so far, while it has not ended
        qint64 bodyLeft = 0; // bytes of the current body still to come
    };

    void inspect(QTcpSocket *socket);
    // Checks a complete head; returns 0 and the body length when it may pass, else the refusal status.
    int checkHead(const QByteArray &head, qint64 *bodyLength, QString *message) const;
    void refuse(QTcpSocket *socket, int status, const QString &message);

    qint64 m_maxBodyBytes;
    RefusalFormatter m_formatter;
    std::chrono::milliseconds m_linger;
    QHash<QTcpSocket *, Framing> m_framing;
};

} // namespace knackmap::sample
