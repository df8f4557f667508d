/*
 * Runs a local HTTP server over a SampleApi built from seed documents. start loads the directory,
 * optionally generates members and prepares their shared views, hands everything to the API, then
 * listens on the loopback address. handleRequest turns each request into an Incoming record and
 * routes it to the control, media, page or API handlers. For the API, injected faults, maintenance
 * mode and the app-header check come first, and the outcome is logged. respond passes every
 * answer, optionally delayed, to a per-socket AnswerWriter that keeps answers in order and streams
 * long bodies slice by slice. Loopback-only /_control/ endpoints let a test read the log, inject
 * faults and change maintenance, latency, minimum version, difficulty and the clock.
 */
#include "SampleService.h"

#include <algorithm>

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "BodyLimitTcpServer.h"

namespace knackmap::sample {

namespace {

// The request log keeps at most this many entries and drops the oldest first.
constexpr qsizetype kLogCapacity = 5000;
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Methods not listed become "OTHER". A fault rule naming any such method therefore never matches.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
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

// The names are compared in lower case, which holds because handleRequest lower-cases header
// names. "Bearer abc" is logged as "Bearer [redacted]". A value with no space, or one starting
// with a space, is logged as "[redacted]".
QString redacted(const QByteArray &name, const QByteArray &value)
{
    if (name == "authorization") {
        const qsizetype space = value.indexOf(' ');
        return space > 0 ? QString::fromLatin1(value.left(space)) + QStringLiteral(" [redacted]")
                         : QStringLiteral("[redacted]");
    }
    if (name == "cookie" || name == "proxy-authorization")
        return QStringLiteral("[redacted]");
    return QString::fromUtf8(value);
}

// The status line and headers of an answer; its body is `body` followed by `bodyPieces`.
QByteArray httpHead(const ApiReply &reply, bool closeAfter)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    // The length covers body and pieces together, so the pieces can be sent one after another
    // without ever being joined. A 10-byte body with pieces of 3 and 5 bytes gives
    // "Content-Length: 18".
    qsizetype length = reply.body.size();
    for (const QByteArray &piece : reply.bodyPieces)
        length += piece.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The Connection header matches what AnswerWriter will do, which is disconnect after this
    // answer exactly when closeAfter is set.
    head += closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

// A whole answer with a body in one piece.
QByteArray httpMessage(const ApiReply &reply, bool closeAfter)
{
    // Only body is appended. This form serves the refusals of BodyLimitTcpServer, which start
    // builds with ApiReply::error.
    return httpHead(reply, closeAfter) + reply.body;
}

// Writes the answers of one connection in order, a long body a slice at a time as the socket drains: the
// client starts reading at once, and a list of a million members is never joined into one text.
class AnswerWriter : public QObject
{
public:
    // 1 MiB. More is queued only while fewer bytes than this wait in the socket's buffer, and
    // small pieces are gathered into writes of up to this size.
    static constexpr qsizetype kSliceBytes = 1 << 20;

    // `pieces` follow one another as the body.
    static void write(QTcpSocket *socket, QByteArray head, QList<QByteArray> pieces, bool closeAfter)
    {
        // Found by name: without its own meta-object a writer cannot be told apart by type.
        auto *writer = static_cast<AnswerWriter *>(
            socket->findChild<QObject *>(QLatin1StringView(kName), Qt::FindDirectChildrenOnly));
        // The first answer on a socket creates a writer owned by the socket, so it is deleted with
        // it. Later answers on a keep-alive connection queue behind the earlier ones and go out in
        // order.
        if (!writer)
            writer = new AnswerWriter(socket);
        // The head travels as the first piece, so it always precedes its body in the same queue.
        pieces.prepend(std::move(head));
        writer->m_queue.append({std::move(pieces), closeAfter});
        writer->writeMore();
    }

private:
    static constexpr char kName[] = "knackmap-sample-answer-writer";

    struct Answer
    {
        QList<QByteArray> pieces;
        bool closeAfter = false;
    };

    // Each bytesWritten signal calls writeMore again, so the queue drains as the client reads.
    explicit AnswerWriter(QTcpSocket *socket) : QObject(socket), m_socket(socket)
    {
        setObjectName(QLatin1StringView(kName));
        connect(socket, &QTcpSocket::bytesWritten, this, &AnswerWriter::writeMore);
    }

    void writeMore()
    {
        // Stops while a slice or more is still buffered; the next bytesWritten resumes it. m_piece
        // and m_offset carry the position across calls.
        while (!m_queue.isEmpty() && m_socket->bytesToWrite() < kSliceBytes) {
            Answer &answer = m_queue.first();
            // Small pieces are gathered into one write of about a slice.
            QByteArray slice;
            while (m_piece < answer.pieces.size() && slice.size() < kSliceBytes) {
                const QByteArray &piece = answer.pieces.at(m_piece);
                const qsizetype take = std::min(kSliceBytes - slice.size(), piece.size() - m_offset);
                // A whole piece of at least half a slice, starting a fresh slice, is written as is
                // without copying. An 800 KiB piece is shared, while a 100 KiB piece is copied
                // into the slice. A 3 MiB piece never equals take, so it goes out as three copied
                // 1 MiB slices.
                if (m_offset == 0 && take == piece.size() && slice.isEmpty() && take >= kSliceBytes / 2)
                    slice = piece; // shared, not copied
                else
                    slice.append(piece.constData() + m_offset, take);
                m_offset += take;
                if (m_offset == piece.size()) {
                    ++m_piece;
                    m_offset = 0;
                }
            }
            if (!slice.isEmpty())
                m_socket->write(slice);
            // A partly sent answer loops back, so the buffer check decides whether to write more
            // now.
            if (m_piece < answer.pieces.size())
                continue;
            // m_offset is already 0 here because the last piece was completed, so resetting
            // m_piece is enough for the next answer.
            const bool close = answer.closeAfter;
            m_queue.removeFirst();
            m_piece = 0;
            // Answers queued after a closing one are discarded. disconnectFromHost lets the bytes
            // already written reach the client before the socket closes.
            if (close) {
                m_queue.clear();
                m_socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpSocket *m_socket;
    QList<Answer> m_queue;
    // Index of the next piece to send.
    qsizetype m_piece = 0;  // of the first answer
    // Bytes of that piece already sent.
    qsizetype m_offset = 0; // into that piece
};

// An empty body counts as an empty object. An array, a scalar or invalid JSON gives nullopt.
std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

// Maintenance and latency start from the options and can later be changed through /_control/.
SampleService::SampleService(SampleServiceOptions options, QObject *parent)
    : QAbstractHttpServer(parent), m_options(std::move(options)), m_maintenance(m_options.maintenanceMessage),
      m_latencyMs(m_options.latencyMs)
{}

SampleService::~SampleService() = default;

// Converts milliseconds since 1970 to seconds counted from the epoch of Member::createdAt, plus
// the offset built up by /_control/clock. Advancing by 86400, for example, makes every later call
// a day later.
double SampleService::now() const
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kSecondsFrom1970To2001 + m_clockOffset;
}

bool SampleService::start(QString *error)
{
    // Without seed documents in the options, the built-in ones are used.
    const SeedDocuments seed = m_options.seed ? *m_options.seed : SeedDocuments::builtIn();
    std::optional<SampleDirectory> directory = SampleDirectory::fromSeed(seed, error);
    if (!directory)
        return false;
    // A negative count keeps the seed members as they are.
    if (m_options.generatedProfiles >= 0)
        directory->generateMembers(m_options.generatedProfiles, m_options.distinctTexts, m_options.allListed);
    // Views are prepared before the directory moves into the API, so the first profile list finds
    // them cached.
    directory->prepareSharedViews();
    m_api = std::make_unique<SampleApi>(std::move(*directory), [this] { return now(); });

    // Requests with bodies over kMaxRequestBodyBytes are refused with an error answer followed by
    // a close, and the connection lingers for refusedLingerMs.
    auto *server = new BodyLimitTcpServer(
        kMaxRequestBodyBytes,
        [](int status, const QString &message) {
            return httpMessage(ApiReply::error(status, message), true);
        },
        std::chrono::milliseconds(m_options.refusedLingerMs), this);
    // On failure the server is deleted and m_api stays set, but no request can arrive.
    if (!server->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        delete server;
        return false;
    }
    bind(server);
    // The port is read back after listening, so it is the one actually bound; with a port option
    // of 0 the system chooses it.
    m_port = server->serverPort();
    // These settings follow the setting of m_port because siteUrl is built from rootUrl, which
    // needs the bound port.
    ApiSettings &settings = m_api->settings();
    settings.difficulty = m_options.difficulty;
    settings.sessionDays = m_options.sessionDays;
    settings.minimumVersion = m_options.minimumVersion;
    settings.sendCatalogs = m_options.sendCatalogs;
    settings.siteUrl = rootUrl().toString(QUrl::StripTrailingSlash);
    return true;
}

QUrl SampleService::rootUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QUrl SampleService::apiBaseUrl() const
{
    QUrl url = rootUrl();
    url.setPath(kApiBase);
    return url;
}

// Every path returns true, so each request counts as handled here and missingHandler is reached
// only for what this never sees.
bool SampleService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Incoming incoming;
    incoming.fullPath = request.url().path();
    incoming.api.method = methodName(request.method());
    incoming.api.query = request.query();
    for (const auto &[name, value] : request.headers())
        incoming.api.headers.insert(name.toLower(), value);
    incoming.api.body = request.body();
    // Only a Connection value of exactly "close", in any case, ends the connection after the
    // answer.
    incoming.closeAfter = request.value("connection").compare("close", Qt::CaseInsensitive) == 0;
    // handleControl uses this to refuse control requests from other hosts.
    incoming.loopback = request.remoteAddress().isLoopback();

    // Control, media and page paths bypass faults, maintenance, the app-header check, latency and
    // the log.
    if (incoming.fullPath.startsWith(u"/_control/")) {
        respond(socket, handleControl(incoming), incoming.closeAfter, 0);
        return true;
    }
    if (incoming.fullPath.startsWith(u"/media/")) {
        respond(socket, handleMedia(incoming), incoming.closeAfter, 0);
        return true;
    }
    if (incoming.fullPath.startsWith(u"/pages/")) {
        respond(socket, handlePage(incoming), incoming.closeAfter, 0);
        return true;
    }
    // Before start has created the API, every API path answers 404.
    if (!m_api || !incoming.fullPath.startsWith(kApiBase + u'/')) {
        respond(socket, ApiReply::error(404, QStringLiteral("There is nothing at this address.")),
                incoming.closeAfter, 0);
        return true;
    }
    // The path is relative to the API base. A full path of kApiBase followed by "/profiles" yields
    // "profiles".
    incoming.api.path = incoming.fullPath.mid(kApiBase.size() + 1);

    // Faults come before maintenance and the app-header check, so an injected fault also hits
    // requests that would otherwise be refused.
    if (const std::optional<FaultRule> fault = takeFault(incoming)) {
        switch (fault->action) {
        case FaultAction::Stall:
            log(incoming, QStringLiteral("stalled"), 0);
            return true; // never answered; the client gives up on its own
        case FaultAction::Drop:
            log(incoming, QStringLiteral("dropped"), 0);
            // After the server has finished with this request, not while it still reads from the socket.
            QTimer::singleShot(0, socket, [socket] { socket->abort(); });
            return true;
        case FaultAction::Truncate: {
            log(incoming, QStringLiteral("truncated"), fault->status);
            // The answer begins and breaks off in the body, so no client can take it for an unanswered
            // request.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(fault->status) + ' ' +
                              reasonPhrase(fault->status) +
                              "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"err";
            // The head promises 1000 bytes but only a few follow before the abort.
            QTimer::singleShot(0, socket, [socket, head] {
                socket->write(head);
                socket->flush();
                socket->abort();
            });
            return true;
        }
        case FaultAction::Status: {
            ApiReply reply = ApiReply::error(
                fault->status, QStringLiteral("Injected failure (HTTP %1).").arg(fault->status));
            if (fault->body)
                reply.body = *fault->body;
            log(incoming, QStringLiteral("answered"), reply.status);
            // Only status faults are delayed by the configured latency; the other actions act at
            // once.
            respond(socket, reply, incoming.closeAfter, m_latencyMs);
            return true;
        }
        }
    }

    ApiReply reply;
    // Maintenance wins over the header check: during maintenance every API request gets 503, even
    // from an unknown application.
    if (m_maintenance)
        reply = ApiReply::error(503, *m_maintenance);
    else if (incoming.api.headers.value("x-tradeloom-app") != m_options.appHeaderValue)
        reply = ApiReply::error(403, QStringLiteral("This application is not recognised."));
    else
        reply = m_api->handle(incoming.api);
    log(incoming, QStringLiteral("answered"), reply.status);
    respond(socket, reply, incoming.closeAfter, m_latencyMs);
    return true;
}

void SampleService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    respond(socket, ApiReply::error(404, QStringLiteral("There is nothing at this address.")), false, 0);
}

// The head is computed before any delay, so its Content-Length always matches the pieces captured
// with it. A non-empty body goes before bodyPieces.
void SampleService::respond(QTcpSocket *socket, const ApiReply &reply, bool closeAfter, int delayMs)
{
    const QByteArray head = httpHead(reply, closeAfter);

    QList<QByteArray> pieces = reply.bodyPieces;
    if (!reply.body.isEmpty())
        pieces.prepend(reply.body);
    // The QPointer detects a socket deleted during the delay. A socket that is already
    // disconnected gets nothing, without any error.
    const auto send = [socket = QPointer<QTcpSocket>(socket), head, pieces, closeAfter] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        AnswerWriter::write(socket, head, pieces, closeAfter);
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, socket, send);
    else
        send();
}

// The first rule in insertion order whose path equals the full path, query excluded, and whose
// method matches wins; an empty method matches any method. A rule with count 2 fires twice and is
// then removed. The copy is taken before the decrement.
std::optional<SampleService::FaultRule> SampleService::takeFault(const Incoming &incoming)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        FaultRule &rule = m_faults[i];
        if (rule.path != incoming.fullPath || (!rule.method.isEmpty() && rule.method != incoming.api.method))
            continue;
        const FaultRule taken = rule;
        if (--rule.remaining <= 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void SampleService::log(const Incoming &incoming, const QString &outcome, int status)
{
    QJsonObject headers;
    for (auto it = incoming.api.headers.cbegin(); it != incoming.api.headers.cend(); ++it)
        headers.insert(QString::fromLatin1(it.key()), redacted(it.key(), it.value()));
    QJsonObject entry{{QStringLiteral("method"), QString::fromLatin1(incoming.api.method)},
                      {QStringLiteral("path"), incoming.fullPath},
                      {QStringLiteral("query"), incoming.api.query.toString(QUrl::FullyEncoded)},
                      {QStringLiteral("headers"), headers},
                      {QStringLiteral("outcome"), outcome},
                      {QStringLiteral("status"), status > 0 ? QJsonValue(status) : QJsonValue()}};
    // Only the names of the body's keys: the values may be passwords or pictures.
    const QJsonDocument body = QJsonDocument::fromJson(incoming.api.body);
    // A body that is not a JSON object is logged without body_keys.
    if (body.isObject()) {
        QStringList keys = body.object().keys();
        keys.sort();
        entry.insert(QStringLiteral("body_keys"), QJsonArray::fromStringList(keys));
    }
    // With the log full, the oldest entry is dropped for each new one.
    if (m_log.size() >= kLogCapacity)
        m_log.removeFirst();
    m_log.append(entry);
}

// The rest of the path after the prefix is the key passed to the API. For "/media/avatars/abc.png"
// the key is "abc.png". Methods other than GET answer 404.
ApiReply SampleService::handleMedia(const Incoming &incoming)
{
    const QString prefix = QStringLiteral("/media/avatars/");
    if (incoming.api.method != "GET" || !incoming.fullPath.startsWith(prefix))
        return ApiReply::error(404, QStringLiteral("There is nothing at this address."));
    const std::optional<StoredAvatar> avatar =
        m_api ? m_api->avatar(incoming.fullPath.mid(prefix.size())) : std::nullopt;
    if (!avatar)
        return ApiReply::error(404, QStringLiteral("There is no such picture."));
    ApiReply reply;
    reply.body = avatar->bytes;
    reply.contentType = avatar->contentType;
    return reply;
}

// Every GET under /pages/ receives this same page, whatever follows the prefix.
ApiReply SampleService::handlePage(const Incoming &incoming)
{
    if (incoming.api.method != "GET")
        return ApiReply::error(404, QStringLiteral("There is nothing at this address."));
    // One small page stands in for every page of the site that the seed names.
    ApiReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                 "<title>Knackmap sample service</title></head><body>"
                 "<h1>Knackmap sample service</h1>"
                 "<p>This page stands in for a page of the Knackmap site. Everything in the sample "
                 "directory is fictional, and a demo stays on this computer.</p></body></html>\n";
    return reply;
}

ApiReply SampleService::handleControl(const Incoming &incoming)
{
    // The loopback check comes before everything else, so remote clients learn nothing else about
    // the control paths.
    if (!incoming.loopback)
        return ApiReply::error(403, QStringLiteral("The control path answers only on this computer."));
    if (!m_api)
        return ApiReply::error(503, QStringLiteral("The service is starting."));
    const QString what = incoming.fullPath.mid(QStringLiteral("/_control/").size());
    const QByteArray &method = incoming.api.method;
    // The body is parsed for every method, so even a GET whose body is not a JSON object is
    // refused with 400.
    const std::optional<QJsonObject> body = jsonObject(incoming.api.body);
    if (!body)
        return ApiReply::error(400, QStringLiteral("The control body must be a JSON object."));
    const auto ok = [] { return ApiReply::statusText(QStringLiteral("ok")); };

    if (what == u"log" && method == "GET")
        return ApiReply::json(200, QJsonObject{{QStringLiteral("entries"), m_log}});
    if (what == u"log" && method == "DELETE") {
        m_log = QJsonArray();
        return ok();
    }
    if (what == u"faults" && method == "DELETE") {
        m_faults.clear();
        return ok();
    }
    if (what == u"faults" && method == "POST") {
        FaultRule rule;
        rule.path = body->value(u"path").toString();
        // A path without a leading slash is taken as relative to the API base. "profiles" becomes
        // kApiBase followed by "/profiles", which matches Incoming::fullPath.
        if (!rule.path.startsWith(u'/'))
            rule.path = kApiBase + u'/' + rule.path;
        // The method is upper-cased to match methodName; an empty method matches every method.
        rule.method = body->value(u"method").toString().toUpper().toLatin1();
        // Defaults: count 1, status 500, action "status", and the standard error body unless a
        // string body is given.
        rule.remaining = body->value(u"count").toInt(1);
        const QString action = body->value(u"action").toString(QStringLiteral("status"));
        rule.status = body->value(u"status").toInt(500);
        if (body->value(u"body").isString())
            rule.body = body->value(u"body").toString().toUtf8();
        if (action == u"stall")
            rule.action = FaultAction::Stall;
        else if (action == u"drop")
            rule.action = FaultAction::Drop;
        else if (action == u"truncate")
            rule.action = FaultAction::Truncate;
        else if (action != u"status")
            return ApiReply::error(400,
                                   QStringLiteral("The action must be status, stall, drop or truncate."));
        // A bad action is reported before a bad count or status. A rule failing either check is
        // not stored.
        if (rule.remaining < 1 || rule.status < 100 || rule.status > 599)
            return ApiReply::error(
                400, QStringLiteral("The count must be positive and the status an HTTP status."));
        m_faults.append(rule);
        return ok();
    }
    if (what == u"maintenance" && method == "POST") {
        // Omitting "enabled" turns maintenance on, with a default message unless one is given.
        if (body->value(u"enabled").toBool(true))
            m_maintenance = body->value(u"message")
                                .toString(QStringLiteral(
                                    "Knackmap is undergoing maintenance. Please check back shortly."));
        else
            m_maintenance.reset();
        return ok();
    }
    if (what == u"min-version" && method == "POST") {
        const QJsonValue version = body->value(u"version");
        // A missing or non-string version clears the minimum version.
        m_api->settings().minimumVersion = version.isString() ? version.toString() : QString();
        return ok();
    }
    if (what == u"latency" && method == "POST") {
        // A negative or missing value gives no delay.
        m_latencyMs = std::max(0, body->value(u"ms").toInt());
        return ok();
    }
    if (what == u"difficulty" && method == "POST") {
        // Defaults to 12 and is kept within 0 to 64.
        m_api->settings().difficulty = std::clamp(body->value(u"bits").toInt(12), 0, 64);
        return ok();
    }
    if (what == u"clock" && method == "POST") {
        // Advances accumulate, and a negative value moves the clock back. The API sees the change
        // through the now() lambda given at start.
        m_clockOffset += body->value(u"advance_seconds").toDouble();
        return ok();
    }
    // Reports the sizes and settings a test may want to check after driving the service.
    if (what == u"state" && method == "GET") {
        return ApiReply::json(200,
                              QJsonObject{{QStringLiteral("members"), m_api->directory().size()},
                                          {QStringLiteral("sessions"), m_api->sessionCount()},
                                          {QStringLiteral("open_challenges"), m_api->openChallengeCount()},
                                          {QStringLiteral("moderation"), m_api->moderationLog()},
                                          {QStringLiteral("difficulty"), m_api->settings().difficulty},
                                          {QStringLiteral("latency_ms"), m_latencyMs},
                                          {QStringLiteral("maintenance"),
                                           m_maintenance ? QJsonValue(*m_maintenance) : QJsonValue()},
                                          {QStringLiteral("port"), m_port}});
    }
    return ApiReply::error(
        404,
        QStringLiteral("There is no control endpoint \"%1\" for %2.").arg(what, QString::fromLatin1(method)));
}

} // namespace knackmap::sample
