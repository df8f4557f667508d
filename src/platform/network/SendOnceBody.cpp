#include "platform/network/SendOnceBody.h"

#include <algorithm>
#include <cstring>

#include <QNetworkAccessManager>
#include <QNetworkReply>

SendOnceBody::SendOnceBody(QByteArray content, QObject *parent)
    : QIODevice(parent), m_content(std::move(content))
{
    // Unbuffered, so that what Qt has read is exactly what has gone towards the server.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QNetworkReply *SendOnceBody::send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                  const QByteArray &method, const QByteArray &content)
{
    auto *body = new SendOnceBody(content);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    body->setParent(reply);
    return reply;
}

bool SendOnceBody::seek(qint64 position)
{
    // Staying in place is harmless; any move would send different bytes, or the same ones again.
    return position == m_offset && QIODevice::seek(position);
}

qint64 SendOnceBody::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, qint64(m_content.size()) - m_offset);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_content.constData() + m_offset, size_t(count));
    m_offset += count;
    return count;
}

qint64 SendOnceBody::writeData(const char *, qint64)
{
    return -1;
}
