#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include "support/ScriptedHttpServer.h"

namespace testsupport {

// A loopback port that refuses every connection for as long as this object lives: it is bound, so no
// other program can take it meanwhile, but never listened on. A port that a server had and gave back
// may be taken by any test running beside this one.
class RefusingPort
{
public:
    RefusingPort() { m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }

    bool isValid() const { return m_socket.state() == QAbstractSocket::BoundState; }
    quint16 port() const { return m_socket.localPort(); }
    // http://127.0.0.1:<port> followed by the given path.
    QUrl url(const QString &path = {}) const { return loopbackUrl(port(), path); }

private:
    QTcpSocket m_socket;
};

} // namespace testsupport
