#pragma once

#include <QByteArray>
#include <QIODevice>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// A request body that Qt's HTTP layer may read once and never rewind.
//
// When a connection closes after a request went out but before its answer began (a kept-alive connection
// the server dropped, or a server that read the request and went away), Qt sends the request again by
// itself, GET and POST alike, up to twice. It rewinds the body first; this body refuses, so the reply fails
// with QNetworkReply::ContentReSendError instead and the request has reached the server at most once.
// Whether to try again is then the caller's decision.
//
// Requests without content get an empty body for the same reason; they carry "Content-Length: 0". A
// redirect that keeps the body (307, 308) needs a rewind too and fails the same way, so callers that want
// such redirects use QNetworkRequest::ManualRedirectPolicy and send the next request themselves.
class SendOnceBody : public QIODevice
{
    Q_OBJECT

public:
    explicit SendOnceBody(QByteArray content, QObject *parent = nullptr);

    // Starts the request with its content in a SendOnceBody that the reply owns.
    static QNetworkReply *send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                               const QByteArray &method, const QByteArray &content = {});

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_content.size(); }
    bool seek(qint64 position) override;
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_content;
    qint64 m_offset = 0;
};
