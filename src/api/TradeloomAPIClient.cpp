/*
 * Builds requests against the base URL and sends them all through one shared APITransport, passing
 * an Authorization value only when a session is given; most endpoints then decode the 2xx body as
 * JSON into their own response type. Profile lists are not held whole: they stream into a
 * ProfileListStream as bytes arrive. The second list query also hands the decoded profiles to a
 * ProfileListBuilder seeded with the list already shown. The proof-of-work solver checks the
 * difficulty against both ceilings before it starts a worker search that the stop token can end.
 * Every method stores its task in a local and co_awaits it before returning the result.
 */
#include "api/TradeloomAPIClient.h"

#include <QCoroFuture>

#include <QLoggingCategory>

#include "KnackmapConfig.h"
#include "model/AuthPayload.h"
#include "model/AvatarResponse.h"
#include "model/AvatarUploadPayload.h"
#include "model/EmptyBody.h"
#include "model/ProfileListStream.h"
#include "model/ProfilePayload.h"
#include "model/SkillsResponse.h"
#include "platform/Concurrency.h"

// The "api" category logs at info level and above unless configured otherwise; skipped profile
// entries are reported on it as warnings.
Q_LOGGING_CATEGORY(apiLog, "api", QtInfoMsg)

QUrl TradeloomAPIClient::defaultBaseURL()
{
    // StrictMode makes parsing reject a malformed configured URL, which the constructor then turns
    // into a fatal stop.
    return QUrl(QString::fromUtf8(knackmap::config::kApiBaseUrl), QUrl::StrictMode);
}

TradeloomAPIClient::TradeloomAPIClient(const QUrl &baseURL, QNetworkAccessManager *manager,
                                       TransportTimings timings)
    : m_baseURL(baseURL)
{
    // An invalid or relative base would make every endpoint URL unusable, so the process stops
    // here rather than failing on each request.
    if (!m_baseURL.isValid() || m_baseURL.isRelative())
        qFatal("TradeloomAPIClient: invalid base URL");
    // A shared pointer lets copies of the client and calls still in flight all use this one
    // transport.
    m_transport = std::make_shared<APITransport>(
        QByteArray(kAppHeaderName), QByteArray(knackmap::config::kAppHeaderValue), manager, timings);
}

QByteArray TradeloomAPIClient::appHeaderValue() const
{
    return QByteArray(knackmap::config::kAppHeaderValue);
}

QUrl TradeloomAPIClient::endpointURL(const QString &relativePath) const
{
    return appendingPath(m_baseURL, relativePath);
}

// The body is moved into the request, so a large encoded payload is not copied again; without a
// body the request carries none.
APIRequest TradeloomAPIClient::makeRequest(const QString &relativePath, const QByteArray &method,
                                           std::optional<QByteArray> body) const
{
    APIRequest request;
    request.url = endpointURL(relativePath);
    request.method = method;
    request.body = std::move(body);
    return request;
}

// The value is the token type, one space, then the token, both as UTF-8: type "Bearer" with token
// "abc" gives "Bearer abc".
QByteArray TradeloomAPIClient::authorizationValue(const TradeloomSession &session)
{
    return session.tokenType.toUtf8() + ' ' + session.accessToken.toUtf8();
}

QCoro::Task<QByteArray> TradeloomAPIClient::send(APIRequest request, std::optional<TradeloomSession> session,
                                                 ReplyBodyConsumer *consumer) const
{
    // The transport outlives this call even when the client goes away meanwhile.
    const std::shared_ptr<APITransport> transport = m_transport;
    // Without a session the authorization stays empty, so an anonymous call carries no header.
    std::optional<QByteArray> authorization;
    if (session)
        authorization = authorizationValue(*session);
    // The consumer pointer goes to the transport as is, so the consumer must stay alive until this
    // await ends; both list queries keep it on their own frame.
    auto sending = transport->send(std::move(request), std::move(authorization), consumer);
    QByteArray body = co_await sending;
    co_return body;
}

QCoro::Task<TradeloomConfig> TradeloomAPIClient::fetchOptions(std::optional<TradeloomSession> session) const
{
    auto sending = sendDecoding<TradeloomConfig>(makeRequest(QStringLiteral("options")), std::move(session));
    TradeloomConfig config = co_await sending;
    co_return config;
}

QCoro::Task<QList<TradeloomSkill>>
TradeloomAPIClient::fetchSkills(std::optional<TradeloomSession> session) const
{
    // The reply wraps the skills in a SkillsResponse; only its list is handed back.
    auto sending = sendDecoding<SkillsResponse>(makeRequest(QStringLiteral("skills")), std::move(session));
    SkillsResponse response = co_await sending;
    co_return response.skills;
}

namespace {

// The request for a list of profiles.
APIRequest listRequest(const QUrl &baseURL, const ProfileFilters &filters,
                       const std::optional<VisibleMapRegion> &region)
{
    // When ProfileQuery cannot build a URL from the filters and region, nothing is sent and the
    // failure is reported as a bad response.
    const std::optional<QUrl> url = ProfileQuery::make(filters, region).url(baseURL);
    if (!url)
        throw APIError::badResponse();
    APIRequest request;
    request.url = *url;
    return request;
}

// Hands the reply to the stream as it arrives, so that it is never held whole; when the decoders fall
// behind, the reply waits for them. `begin` starts each attempt.
ReplyBodyConsumer streamingInto(ProfileListStream &stream, std::function<void()> begin)
{
    // Every lambda captures the stream by reference, so the consumer must not be used after the
    // stream is gone; both callers keep the two side by side on one coroutine frame.
    return {std::move(begin), [&stream](QByteArray bytes) { stream.append(std::move(bytes)); },
            TradeloomAPIClient::kMaximumProfileListBytes, [&stream] { return stream.isBehind(); },
            [&stream](std::function<void()> caughtUp) { stream.setCaughtUpCallback(std::move(caughtUp)); }};
}

void logLeftOut(const ProfileListDecoding &list, qsizetype listed)
{
    // A warning is written only when entries were skipped; the total is skipped plus listed, so 3
    // skipped beside 997 listed reads "left out 3 of 1000".
    if (list.skipped > 0)
        qCWarning(apiLog, "profiles: left out %lld of %lld entries that could not be read; the first: %s",
                  qlonglong(list.skipped), qlonglong(list.skipped + listed), list.firstSkipped->what());
}

// What a list query puts together in one attempt. Whoever lets go of it last takes it apart: never the GUI
// thread, since it may hold most of a long list when the attempt is cut off.
class ListAssembly
{
public:
    // The shown list and its positions are kept so that every attempt's builder can start from the
    // same data.
    ListAssembly(ProfileList shown, QHash<qint64, qsizetype> shownPositions)
        : m_shown(std::move(shown)), m_shownPositions(std::move(shownPositions))
    {}
    // Destruction hands the last builder to a worker by the same route a restart uses.
    ~ListAssembly() { letGo(); }
    ListAssembly(const ListAssembly &) = delete;
    ListAssembly &operator=(const ListAssembly &) = delete;

    // A new attempt: the stream forgets the last one and hands its profiles to a new builder.
    void begin(ProfileListStream &stream)
    {
        // The stream is restarted first, so bytes of the abandoned attempt are dropped before the
        // new builder is connected.
        stream.restart();
        letGo();
        m_builder = std::make_shared<ProfileListBuilder>(m_shown, m_shownPositions);
        // The sink holds its own shared pointer to the builder, so profiles still being delivered
        // keep that builder alive after letGo has dropped the member's reference.
        stream.setProfileSink([builder = m_builder](QList<TradeloomProfile> &&profiles) {
            builder->append(std::move(profiles));
        });
    }
    std::shared_ptr<ProfileListBuilder> builder() const { return m_builder; }

private:
    // exchange leaves m_builder empty and passes the old pointer on; before the first attempt that
    // pointer is empty too.
    void letGo() { Concurrency::releaseOnWorker(std::exchange(m_builder, {})); }

    ProfileList m_shown;
    QHash<qint64, qsizetype> m_shownPositions;
    // Stays empty until the first attempt begins, which builder() reports as an empty pointer.
    std::shared_ptr<ProfileListBuilder> m_builder;
};

} // namespace

QCoro::Task<QList<TradeloomProfile>>
TradeloomAPIClient::queryProfiles(ProfileFilters filters, std::optional<VisibleMapRegion> region,
                                  std::optional<TradeloomSession> session) const
{
    APIRequest request = listRequest(m_baseURL, filters, region);
    ProfileListStream stream;
    // Each attempt only restarts the stream, so a retried request never mixes bytes of two
    // replies.
    ReplyBodyConsumer consumer = streamingInto(stream, [&stream] { stream.restart(); });
    auto sending = send(std::move(request), std::move(session), &consumer);
    // The consumer took the body, so the value awaited here is empty and dropped.
    co_await sending;
    // finish ends the input; the future gives the decoding once the workers have worked through
    // everything appended.
    QFuture<ProfileListDecoding> decoding = stream.finish();
    const ProfileListDecoding list = co_await decoding;
    logLeftOut(list, list.profiles.size());
    co_return list.profiles;
}

QCoro::Task<ProfileList> TradeloomAPIClient::queryProfiles(ProfileFilters filters,
                                                           std::optional<VisibleMapRegion> region,
                                                           std::optional<TradeloomSession> session,
                                                           ProfileList shown,
                                                           QHash<qint64, qsizetype> shownPositions) const
{
    APIRequest request = listRequest(m_baseURL, filters, region);
    ProfileListStream stream;
    // The assembly lives on this frame with the stream and the consumer, so the references in the
    // begin lambda stay valid across both awaits.
    ListAssembly assembly(std::move(shown), std::move(shownPositions));
    ReplyBodyConsumer consumer = streamingInto(stream, [&stream, &assembly] { assembly.begin(stream); });
    auto sending = send(std::move(request), std::move(session), &consumer);
    co_await sending;
    QFuture<ProfileListDecoding> decoding = stream.finish();
    const ProfileListDecoding list = co_await decoding;
    // Putting the list together may copy what it would share too little of: a worker does it.
    QFuture<ProfileList> taking = Concurrency::run([builder = assembly.builder(), decoded = list.profiles] {
        // The builder is empty only when no attempt began; then the decoded profiles are made into
        // a ProfileList without sharing anything with `shown`.
        return builder ? builder->take() : ProfileList(decoded);
    });
    ProfileList profiles = co_await taking;
    // Counted after assembly, so the log reports the size of the list actually returned.
    logLeftOut(list, profiles.size());
    co_return profiles;
}

QCoro::Task<AuthResponse> TradeloomAPIClient::login(QString email, QString password, bool termsAccepted) const
{
    const AuthPayload payload{email, password, termsAccepted, QString::fromLatin1(kTermsVersion)};
    // No session is passed, so a login never carries an Authorization header.
    auto sending = post<AuthResponse>(QStringLiteral("auth/login"), payload, std::nullopt);
    AuthResponse response = co_await sending;
    co_return response;
}

QCoro::Task<void> TradeloomAPIClient::logout(TradeloomSession session) const
{
    // catch (...) swallows every failure, network and server errors alike, so the task always
    // completes normally.
    try {
        auto sending = post<StatusResponse>(QStringLiteral("auth/logout"), EmptyBody{}, std::move(session));
        co_await sending;
    } catch (...) {
        // Signing out locally already happened; the server's answer changes nothing.
    }
}

QCoro::Task<TradeloomProfile> TradeloomAPIClient::fetchMyProfile(TradeloomSession session) const
{
    auto sending =
        sendDecoding<TradeloomProfile>(makeRequest(QStringLiteral("me/profile")), std::move(session));
    TradeloomProfile profile = co_await sending;
    co_return profile;
}

QCoro::Task<TradeloomProfile> TradeloomAPIClient::updateMyProfile(TradeloomProfile profile,
                                                                  bool includeCoordinates,
                                                                  TradeloomSession session) const
{
    // Whether coordinates go into the body is decided inside ProfilePayload by the flag.
    const ProfilePayload payload(profile, includeCoordinates);
    APIRequest request = makeRequest(QStringLiteral("me/profile"), QByteArrayLiteral("PUT"),
                                     makeJSONEncoder().encode(payload));
    // The profile returned is the one decoded from the server's reply, not the one sent.
    auto sending = sendDecoding<TradeloomProfile>(std::move(request), std::move(session));
    TradeloomProfile stored = co_await sending;
    co_return stored;
}

QCoro::Task<QUrl> TradeloomAPIClient::uploadAvatar(QByteArray imageData, TradeloomSession session) const
{
    // Base64 uses only ASCII characters, so reading it as Latin-1 gives the same text.
    const AvatarUploadPayload payload{QString::fromLatin1(imageData.toBase64()), QStringLiteral("jpg")};
    auto sending = post<AvatarResponse>(QStringLiteral("me/avatar"), payload, std::move(session));
    const AvatarResponse response = co_await sending;
    co_return response.avatarURL;
}

QCoro::Task<QByteArray> TradeloomAPIClient::exportMyData(TradeloomSession session) const
{
    // The body is handed back raw, with no decoding.
    auto sending = send(makeRequest(QStringLiteral("me/export")), std::move(session));
    QByteArray body = co_await sending;
    co_return body;
}

QCoro::Task<void> TradeloomAPIClient::postUserAction(QString relativePath, qint64 userID,
                                                     TradeloomSession session) const
{
    // The body is {"user_id": id}, encoded by the same sorted compact JSON encoder as every other
    // POST.
    const QJsonObject body{{QStringLiteral("user_id"), userID}};
    auto sending = post<StatusResponse>(relativePath, body, std::move(session));
    co_await sending;
}

QCoro::Task<std::optional<quint64>> TradeloomAPIClient::solveProofOfWork(QString challenge, qint64 difficulty,
                                                                         Concurrency::StopToken stop) const
{
    // The limit is the smaller of this client's setting and 256, so a setting above 256 has no
    // effect. The error's difficulty is clamped to int: a request of 5,000,000,000 reports
    // 2147483647.
    if (difficulty > std::min(m_maximumDifficulty, proofofwork::kMaximumDifficulty))
        throw proofofwork::ProofOfWorkError(
            int(std::min<qint64>(difficulty, std::numeric_limits<int>::max())));
    // A negative difficulty becomes 0, which the search answers with 0 at once.
    const int bits = int(std::max<qint64>(difficulty, 0));
    // The workers hold the token themselves: whoever asks for the stop may be gone before they notice.
    QFuture<std::optional<quint64>> searching = Concurrency::run([challenge, bits, stop] {
        return proofofwork::search(challenge, bits, proofofwork::defaultThreadCount(), stop);
    });
    const std::optional<quint64> nonce = co_await searching;
    co_return nonce;
}
