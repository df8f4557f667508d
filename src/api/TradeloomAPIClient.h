#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include "api/APIError.h"
#include "api/APIRequest.h"
#include "api/APITransport.h"
#include "api/NetworkError.h"
#include "api/ProfileQuery.h"
#include "api/ProofOfWork.h"
#include "model/AuthResponse.h"
#include "model/ChallengeResponse.h"
#include "model/JsonCoding.h"
#include "model/ProfileFilters.h"
#include "model/ProfileList.h"
#include "model/StatusResponse.h"
#include "model/TradeloomConfig.h"
#include "model/TradeloomProfile.h"
#include "model/TradeloomSession.h"
#include "model/TradeloomSkill.h"

class QNetworkAccessManager;

// Writes request bodies: compact JSON with every object's keys sorted (QJsonObject keeps them sorted).
struct JSONEncoder
{
    QByteArray encode(const QJsonObject &object) const { return encodeJson(object); }
    template <typename Body>
    QByteArray encode(const Body &body) const
    {
        return encode(body.toJson());
    }
};

// The application's way to the service's REST server. Copies share one transport and network manager;
// calls in flight keep the transport alive, so a client may be dropped while they run.
//
// Every call fails with NetworkError (no usable answer), APIError (an answer it cannot accept) or
// DecodingError (a 2xx body that is not the expected JSON).
class TradeloomAPIClient
{
public:
    static constexpr char kAppHeaderName[] = "X-Tradeloom-App";
    static constexpr char kTermsVersion[] = "2026-07-10";
    // The largest profile list accepted. It is decoded while it arrives and never held whole, so it is not
    // bound by the transport's cap for replies. 1.25 GiB is about 1.25 million members of 1,076 bytes (a
    // million with a quarter to spare); their decoded list keeps about 0.9 GB (0.68 bytes per byte of
    // JSON) and the whole application about 1.6 GB. A list of long bios keeps 1.24 bytes per byte (1.7 GB
    // at the cap), one of nothing but short distinct texts, the worst a server can send, about 9 (12 GB).
    static constexpr qint64 kMaximumProfileListBytes = qint64(1280) * 1024 * 1024;

    static QUrl defaultBaseURL();

    // Stops the process when the base URL is not a valid URL. Without a manager the client makes its own.
    explicit TradeloomAPIClient(const QUrl &baseURL = defaultBaseURL(),
                                QNetworkAccessManager *manager = nullptr, TransportTimings timings = {});

    QUrl baseURL() const { return m_baseURL; }
    QByteArray appHeaderName() const { return QByteArray(kAppHeaderName); }
    QByteArray appHeaderValue() const;
    const TransportTimings &timings() const { return m_transport->timings(); }

    static JSONEncoder makeJSONEncoder() { return {}; }
    // The base URL with the relative path appended as path segments ("auth/login" ->
    // .../api/v110/auth/login).
    QUrl endpointURL(const QString &relativePath) const;
    // A request for an endpoint; an empty method is sent as GET.
    APIRequest makeRequest(const QString &relativePath, const QByteArray &method = {},
                           std::optional<QByteArray> body = std::nullopt) const;

    // Decorates the request, sends it with the timeout race and the retry policy, and maps the answer:
    // the body of a 2xx reply. The session supplies the Authorization header; without one a 401 is a
    // rejected credential. With a consumer the body goes to it as it arrives and comes back empty.
    QCoro::Task<QByteArray> send(APIRequest request, std::optional<TradeloomSession> session = std::nullopt,
                                 ReplyBodyConsumer *consumer = nullptr) const;

    template <typename Response>
    QCoro::Task<Response> sendDecoding(APIRequest request, std::optional<TradeloomSession> session) const
    {
        auto sending = send(std::move(request), std::move(session));
        const QByteArray body = co_await sending;
        co_return decodeJson<Response>(body);
    }

    // Endpoints. "optional" sessions are the member's when signed in; the others always send one.
    QCoro::Task<TradeloomConfig> fetchOptions(std::optional<TradeloomSession> session) const;
    QCoro::Task<QList<TradeloomSkill>> fetchSkills(std::optional<TradeloomSession> session) const;
    // The list is decoded on worker threads while it arrives; entries that cannot be read are left out
    // (and logged), unless none can be read.
    QCoro::Task<QList<TradeloomProfile>> queryProfiles(ProfileFilters filters,
                                                       std::optional<VisibleMapRegion> region,
                                                       std::optional<TradeloomSession> session) const;
    // The same, for a list that comes again: every long run of profiles that comes back unchanged is
    // taken from `shown` (the list the member sees now) and shares its storage (ProfileListBuilder), so
    // that the two lists together cost little more than one. `shownPositions`: where each id first stands
    // in `shown`, when already known.
    QCoro::Task<ProfileList> queryProfiles(ProfileFilters filters, std::optional<VisibleMapRegion> region,
                                           std::optional<TradeloomSession> session, ProfileList shown,
                                           QHash<qint64, qsizetype> shownPositions) const;
    // Never sends a session.
    QCoro::Task<AuthResponse> login(QString email, QString password, bool termsAccepted) const;
    // POST of any body to a path, decoding the reply as Response: "auth/challenge" (EmptyBody ->
    // ChallengeResponse, no session), "me/password", "me/delete", "reports", "friends/block", "users/role"
    // (-> StatusResponse).
    template <typename Response, typename Body>
    QCoro::Task<Response> post(QString relativePath, Body body, std::optional<TradeloomSession> session) const
    {
        APIRequest request =
            makeRequest(relativePath, QByteArrayLiteral("POST"), makeJSONEncoder().encode(body));
        auto sending = sendDecoding<Response>(std::move(request), std::move(session));
        Response response = co_await sending;
        co_return response;
    }
    // Never fails: the answer and every failure are dropped.
    QCoro::Task<void> logout(TradeloomSession session) const;
    QCoro::Task<TradeloomProfile> fetchMyProfile(TradeloomSession session) const;
    QCoro::Task<TradeloomProfile> updateMyProfile(TradeloomProfile profile, bool includeCoordinates,
                                                  TradeloomSession session) const;
    // Sent as JPEG whatever the bytes are; returns the new avatar's URL.
    QCoro::Task<QUrl> uploadAvatar(QByteArray imageData, TradeloomSession session) const;
    // The export document as the server sends it.
    QCoro::Task<QByteArray> exportMyData(TradeloomSession session) const;
    // "profiles/delete", "profiles/restore", "friends/accept", "friends/remove", "friends/request".
    QCoro::Task<void> postUserAction(QString relativePath, qint64 userID, TradeloomSession session) const;

    // The registration proof of work, searched on worker threads. Fails at once with
    // proofofwork::ProofOfWorkError for a difficulty above maximumDifficulty(); gives nothing once a stop is
    // asked for (the workers end within a block of nonces, and the caller should not wait for them).
    QCoro::Task<std::optional<quint64>> solveProofOfWork(QString challenge, qint64 difficulty,
                                                         Concurrency::StopToken stop = {}) const;
    // The largest difficulty searched; the default is the practical ceiling. Tests raise it.
    int maximumDifficulty() const { return m_maximumDifficulty; }
    void setMaximumDifficulty(int difficulty) { m_maximumDifficulty = difficulty; }
    static int leadingZeroBits(QByteArrayView digest) { return proofofwork::leadingZeroBits(digest); }

    static QByteArray authorizationValue(const TradeloomSession &session);

private:
    QUrl m_baseURL;
    std::shared_ptr<APITransport> m_transport;
    int m_maximumDifficulty = proofofwork::kPracticalDifficulty;
};
