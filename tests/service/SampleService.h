#pragma once

#include <memory>
#include <optional>

#include <QAbstractHttpServer>
#include <QJsonArray>
#include <QUrl>

#include "SampleApi.h"

class QTcpSocket;

namespace knackmap::sample {

struct SampleServiceOptions
{
    quint16 port = 0;                  // 0: any free port
    std::optional<SeedDocuments> seed; // none: the built-in seed
    int generatedProfiles = -1;        // >= 0: the demo accounts plus generated members, this many in all
    bool distinctTexts = false;        // generated members are all listed, with texts of their own
    bool allListed = false;            // generated members are all listed, with the usual shared texts
    int difficulty = 12;
    int sessionDays = 30;
    std::optional<QString> maintenanceMessage;
    QString minimumVersion; // null: the seed's policy
    int latencyMs = 0;
    QByteArray appHeaderValue = "unwua-akykgakxe-3";
    bool sendCatalogs = true;
    int refusedLingerMs = 5000; // how long a client whose request was refused may go on sending
};

// The sample REST service on 127.0.0.1: the API under "/api/v110", avatars under "/media/avatars", the
// seed's pages (banner, ads, download page) under "/pages", and "/_control" for tests (faults,
// maintenance, version policy, latency, clock, request log).
class SampleService : public QAbstractHttpServer
{
public:
    static constexpr QLatin1StringView kApiBase{"/api/v110"};
    // Larger request bodies are refused with 413 before they are read. The largest request is an avatar
    // of at most 5 MB, which travels in Base64 (about 6.7 MB).
    static constexpr qint64 kMaxRequestBodyBytes = 8 * 1024 * 1024;

    explicit SampleService(SampleServiceOptions options, QObject *parent = nullptr);
    ~SampleService() override;

    // Loads the members and starts listening; false with a reason in error when either fails.
    bool start(QString *error);
    quint16 port() const { return m_port; }
    QUrl rootUrl() const;
    QUrl apiBaseUrl() const;
    SampleApi &api() { return *m_api; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    enum class FaultAction
    {
        Status,
        Stall,    // never answered
        Drop,     // closed before any answer
        Truncate, // closed in the middle of the body
    };
    struct FaultRule
    {
        QString path;
        QByteArray method; // empty: any
        int remaining = 1;
        FaultAction action = FaultAction::Status;
        int status = 500;
        std::optional<QByteArray> body;
    };
    struct Incoming
    {
        ApiRequest api;
        QString fullPath;
        bool closeAfter = false;
        bool loopback = false;
    };

    ApiReply handleControl(const Incoming &incoming);
    ApiReply handleMedia(const Incoming &incoming);
    static ApiReply handlePage(const Incoming &incoming);
    std::optional<FaultRule> takeFault(const Incoming &incoming);
    void log(const Incoming &incoming, const QString &outcome, int status);
    void respond(QTcpSocket *socket, const ApiReply &reply, bool closeAfter, int delayMs);
    double now() const;

    SampleServiceOptions m_options;
    std::unique_ptr<SampleApi> m_api;
    quint16 m_port = 0;
    std::optional<QString> m_maintenance;
    int m_latencyMs = 0;
    double m_clockOffset = 0;
    QList<FaultRule> m_faults;
    QJsonArray m_log;
};

} // namespace knackmap::sample
