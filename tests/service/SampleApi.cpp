/*
 * Answers the sample service's HTTP API. handle() picks a route from kRoutes by path and method,
 * turns a bearer token into the calling Member, parses a POST or PUT body as a JSON object, then
 * calls the route's member function with a Call. Handlers read fields with BodyReader, which keeps
 * only the first failure, and act on the directory, the session and challenge stores, the
 * in-memory avatars and the moderation log. Every outcome is an ApiReply; errors share the shape
 * {"error":{"message":…}}.
 */
#include "SampleApi.h"

#include <cmath>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace knackmap::sample {

namespace {

// The decoded picture limit, 5242880 bytes; uploadAvatar enforces it on the Base64 text, before
// decoding.
constexpr qsizetype kMaxAvatarBytes = 5 * 1024 * 1024;

// Counts user-perceived characters (grapheme clusters), not UTF-16 units: a letter plus a
// combining accent, or an emoji stored as a surrogate pair, counts as one. The minimum lengths use
// this count, while the maximums use size().
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each successful step passes one grapheme; toNextBoundary returns -1 once the end is passed.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Reads a required text, true-or-false or whole-number field; a missing or mistyped one is a 400.
class BodyReader
{
public:
    // Holds a reference to the body, so the reader must not outlive the Call's body.
    explicit BodyReader(const QJsonObject &body) : m_body(body) {}

    // Set by the first failing read only. Callers read every field and then check this once, so
    // the reported error belongs to the first bad field in read order.
    std::optional<ApiReply> failure;

    // On failure it still returns the value's toString(), so later reads go on and record nothing
    // new.
    QString text(const char *key)
    {
        const QJsonValue value = m_body.value(QLatin1StringView(key));
        if (!value.isString())
            fail(key, "a text");
        return value.toString();
    }

    bool boolean(const char *key)
    {
        const QJsonValue value = m_body.value(QLatin1StringView(key));
        if (!value.isBool())
            fail(key, "true or false");
        return value.toBool();
    }

    // JSON has one number type, so isDouble holds for every number; the checks refuse NaN and
    // infinity, fractions such as 1.5, and magnitudes above 2^53, beyond which a double no longer
    // holds every whole number. 3.0 gives 3; a refused value gives 0.
    qint64 integer(const char *key)
    {
        const QJsonValue value = m_body.value(QLatin1StringView(key));
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number ||
            std::abs(number) > 9007199254740992.0) {
            fail(key, "a whole number");
            return 0;
        }
        return qint64(number);
    }

private:
    // Tells a missing key from a mistyped one: for {"email": 5} the message is that "email" must
    // be a text, and without "email" at all it is that the field is missing.
    void fail(const char *key, const char *what)
    {
        if (failure)
            return;
        const QString message =
            m_body.contains(QLatin1StringView(key))
                ? QStringLiteral("The field \"%1\" must be %2.")
                      .arg(QLatin1StringView(key), QLatin1StringView(what))
                : QStringLiteral("The field \"%1\" is missing.").arg(QLatin1StringView(key));
        failure = ApiReply::error(400, message);
    }

    const QJsonObject &m_body;
};

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// Picture formats the service accepts, recognised by their first bytes whatever the name says.
std::optional<std::pair<QByteArray, QByteArray>> pictureFormat(const QByteArray &bytes)
{
    // The pair is the file extension for the stored name and the MIME type the picture is served
    // with.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return std::pair{QByteArray("jpg"), QByteArray("image/jpeg")};
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return std::pair{QByteArray("png"), QByteArray("image/png")};
    // The HEIC test reads bytes 4 to 11, hence the length check; the brand sits in bytes 8 to 11
    // behind "ftyp".
    if (bytes.size() > 12 && bytes.mid(4, 4) == "ftyp" &&
        (bytes.mid(8, 4) == "heic" || bytes.mid(8, 4) == "heix" || bytes.mid(8, 4) == "mif1"))
        return std::pair{QByteArray("heic"), QByteArray("image/heic")};
    return std::nullopt;
}

} // namespace

// Serialises compactly; headers are left empty for the caller to add.
ApiReply ApiReply::json(int status, const QJsonObject &object)
{
    ApiReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// Wraps the message as {"error":{"message":message}} with the given status.
ApiReply ApiReply::error(int status, const QString &message)
{
    return json(status,
                QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}});
}

// Paths are matched exactly, without a query. The order here is also the order of the Allow
// header, so "me/profile" with DELETE gets 405 and "Allow: GET, PUT". NoSession routes never look
// at the Authorization header.
const SampleApi::Route SampleApi::kRoutes[] = {
    {"GET", "options", Access::Anyone, &SampleApi::options},
    {"GET", "skills", Access::Anyone, &SampleApi::skills},
    {"GET", "profiles/map", Access::Anyone, &SampleApi::profiles},
    {"GET", "profiles/search", Access::Anyone, &SampleApi::profiles},
    {"POST", "auth/login", Access::NoSession, &SampleApi::login},
    {"POST", "auth/challenge", Access::NoSession, &SampleApi::challenge},
    {"POST", "auth/register", Access::NoSession, &SampleApi::registerMember},
    {"POST", "auth/logout", Access::Member, &SampleApi::logout},
    {"GET", "me/profile", Access::Member, &SampleApi::myProfile},
    {"PUT", "me/profile", Access::Member, &SampleApi::updateMyProfile},
    {"POST", "me/avatar", Access::Member, &SampleApi::uploadAvatar},
    {"GET", "me/export", Access::Member, &SampleApi::exportData},
    {"POST", "me/password", Access::Member, &SampleApi::changePassword},
    {"POST", "me/delete", Access::Member, &SampleApi::deleteAccount},
    {"POST", "reports", Access::Member, &SampleApi::report},
    {"POST", "friends/block", Access::Member, &SampleApi::block},
    {"POST", "users/role", Access::Member, &SampleApi::setRole},
    {"POST", "profiles/delete", Access::Member, &SampleApi::hideProfile},
    {"POST", "profiles/restore", Access::Member, &SampleApi::restoreProfile},
    {"POST", "friends/request", Access::Member, &SampleApi::requestFriend},
    {"POST", "friends/accept", Access::Member, &SampleApi::acceptFriend},
    {"POST", "friends/remove", Access::Member, &SampleApi::removeFriend},
};

SampleApi::SampleApi(SampleDirectory directory, Clock clock)
    : m_directory(std::move(directory)), m_clock(std::move(clock))
{}

ApiReply SampleApi::handle(const ApiRequest &request)
{
    const Route *route = nullptr;
    QByteArrayList allowed;
    // Collects every method known for the path, for the Allow header, while looking for the one
    // asked for.
    for (const Route &candidate : kRoutes) {
        if (request.path != QLatin1StringView(candidate.path))
            continue;
        allowed.append(candidate.method);
        if (request.method == candidate.method)
            route = &candidate;
    }
    if (allowed.isEmpty())
        return ApiReply::error(404, QStringLiteral("There is no endpoint at \"%1\".").arg(request.path));
    if (!route) {
        ApiReply reply = ApiReply::error(
            405,
            QStringLiteral("This endpoint does not answer %1.").arg(QString::fromLatin1(request.method)));
        reply.headers.append({"Allow", allowed.join(", ")});
        return reply;
    }

    Call call{request, {}, nullptr, {}};
    // For an Anyone route a missing header leaves caller null and the handler runs anonymously,
    // but a header that is present and fails (wrong scheme, unknown or expired token, member gone)
    // is a 401 on any route that reads it. "Bearer abc" gives token "abc"; "Basic abc" gives an
    // empty token and so a 401.
    if (route->access != Access::NoSession) {
        const QByteArray authorization = request.headers.value("authorization").trimmed();
        if (!authorization.isEmpty()) {
            // space > 0 demands a scheme word before the space; the scheme is compared
            // case-insensitively.
            const qsizetype space = authorization.indexOf(' ');
            const bool bearer =
                space > 0 && authorization.left(space).compare("bearer", Qt::CaseInsensitive) == 0;
            call.token = bearer ? QString::fromLatin1(authorization.mid(space + 1).trimmed()) : QString();
            const auto memberId =
                call.token.isEmpty() ? std::nullopt : m_sessions.memberFor(call.token, m_clock());
            call.caller = memberId ? m_directory.find(*memberId) : nullptr;
            if (!call.caller)
                return ApiReply::error(401,
                                       QStringLiteral("Your session has expired. Please sign in again."));
        } else if (route->access == Access::Member) {
            return ApiReply::error(401, QStringLiteral("Please sign in first."));
        }
    }
    // Only POST and PUT bodies are parsed; an empty body fails to parse and is a 400, and other
    // methods reach their handler with an empty body object.
    if (request.method == "POST" || request.method == "PUT") {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return ApiReply::error(400, QStringLiteral("The request body is not valid JSON."));
        if (!document.isObject())
            return ApiReply::error(400, QStringLiteral("The request body must be a JSON object."));
        call.body = document.object();
    }
    // Calls the route's handler through its member-function pointer on this object.
    return (this->*route->handler)(call);
}

// Looks up an uploaded picture by the file name that uploadAvatar put into the avatar URL.
std::optional<StoredAvatar> SampleApi::avatar(const QString &fileName) const
{
    const auto it = m_avatars.constFind(fileName);
    return it == m_avatars.constEnd() ? std::nullopt : std::optional<StoredAvatar>(*it);
}

// Sends a copy of the directory's config in which the app_version download URL, the map banner URL
// and each ad item's URL are rewritten, the minimum version is set and catalogs may be removed.
ApiReply SampleApi::options(Call &)
{
    QJsonObject config = m_directory.config();
    // The seed's pages are paths on this service; addresses of a seed's own stay as they are.
    const auto onThisService = [this](QJsonObject object, QStringView key) {
        const QString url = object.value(key).toString();
        if (url.startsWith(u'/'))
            object.insert(key, QString(m_settings.siteUrl + url));
        return object;
    };
    if (config.contains(u"app_version"))
        config.insert(QStringLiteral("app_version"),
                      onThisService(config.value(u"app_version").toObject(), u"download_url"));
    if (config.contains(u"map_banner"))
        config.insert(QStringLiteral("map_banner"),
                      onThisService(config.value(u"map_banner").toObject(), u"url"));
    // Non-object items pass through unchanged; "items" is written back only when it was there, so
    // no empty list is added.
    if (config.contains(u"ads")) {
        QJsonObject ads = config.value(u"ads").toObject();
        QJsonArray items;
        for (const QJsonValue &item : ads.value(u"items").toArray())
            items.append(item.isObject() ? QJsonValue(onThisService(item.toObject(), u"url")) : item);
        if (ads.contains(u"items"))
            ads.insert(QStringLiteral("items"), items);
        config.insert(QStringLiteral("ads"), ads);
    }
    // Runs after the URL rewrite, so the rewritten download_url is kept; it creates app_version
    // when the config has none.
    if (!m_settings.minimumVersion.isNull()) {
        QJsonObject policy = config.value(u"app_version").toObject();
        policy.insert(QStringLiteral("minimum_supported"), m_settings.minimumVersion);
        config.insert(QStringLiteral("app_version"), policy);
    }
    if (!m_settings.sendCatalogs)
        config.remove(u"catalogs");
    return ApiReply::json(200, config);
}

ApiReply SampleApi::skills(Call &)
{
    return ApiReply::json(200, m_directory.skillsReply());
}

// Builds a ProfileQuery from the query string, every value fully decoded and trimmed. The caller
// may be null here, since both profile routes are open to anyone.
ApiReply SampleApi::profiles(Call &call)
{
    const QUrlQuery &query = call.request.query;
    const auto item = [&query](const char *name) {
        return query.queryItemValue(QLatin1StringView(name), QUrl::FullyDecoded).trimmed();
    };
    ProfileQuery filters;
    const QString scope = item("scope");
    // An empty scope means everyone; "friends" needs a signed-in caller.
    if (!scope.isEmpty() && scope != u"friends" && scope != u"everyone")
        return ApiReply::error(400, QStringLiteral("The scope \"%1\" is unknown.").arg(scope));
    filters.friendsOnly = scope == u"friends";
    if (filters.friendsOnly && !call.caller)
        return ApiReply::error(401, QStringLiteral("Please sign in to see your friends."));
    filters.text = item("q");
    // "a, ,b" gives the skills "a" and "b": empty and blank pieces are dropped.
    for (const QString &skill : item("skills").split(u',', Qt::SkipEmptyParts)) {
        if (!skill.trimmed().isEmpty())
            filters.skills.append(skill.trimmed());
    }
    filters.language = item("language");
    filters.iLife = item("ilife");
    filters.city = item("city");
    filters.country = item("country");
    filters.accountType = item("account_type");
    if (!filters.accountType.isEmpty() && !isAccountType(filters.accountType))
        return ApiReply::error(
            400, QStringLiteral("The account type \"%1\" is unknown.").arg(filters.accountType));

    // A map area is all four bounds or none; giving only min_lat is a 400, and "inf" or "nan"
    // parse but are refused as not finite.
    const char *boxKeys[] = {"min_lat", "max_lat", "min_lon", "max_lon"};
    int given = 0;
    double box[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!query.hasQueryItem(QLatin1StringView(boxKeys[i])))
            continue;
        ++given;
        bool ok = false;
        box[i] = item(boxKeys[i]).toDouble(&ok);
        if (!ok || !std::isfinite(box[i]))
            return ApiReply::error(
                400, QStringLiteral("\"%1\" must be a number.").arg(QLatin1StringView(boxKeys[i])));
    }
    if (given != 0 && given != 4)
        return ApiReply::error(400,
                               QStringLiteral("A map area needs min_lat, max_lat, min_lon and max_lon."));
    if (given == 4)
        filters.box = ProfileQuery::Box{box[0], box[1], box[2], box[3]};

    // The directory supplies the list as pieces in bodyPieces, not as one JSON body.
    ApiReply reply;
    reply.bodyPieces = m_directory.profileList(call.caller, filters);
    return reply;
}

// Issues a new session for every call, lasting m_settings.sessionDays, and returns it with the
// member's role.
ApiReply SampleApi::sessionReply(int status, const Member &member)
{
    const SessionStore::Issued issued = m_sessions.issue(member.id, m_clock(), m_settings.sessionDays);
    const QJsonObject session{{QStringLiteral("access_token"), issued.token},
                              {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                              {QStringLiteral("expires_in_days"), issued.expiresInDays},
                              {QStringLiteral("role"), roleName(member.role)},
                              {QStringLiteral("issued_at"), issued.issuedAt}};
    return ApiReply::json(status, QJsonObject{{QStringLiteral("session"), session}});
}

// All four fields are read before any check, so a malformed body is a 400 before the terms are
// looked at; terms_version must be a text but its value is not used.
ApiReply SampleApi::login(Call &call)
{
    BodyReader reader(call.body);
    const QString email = reader.text("email");
    const QString password = reader.text("password");
    const bool termsAccepted = reader.boolean("terms_accepted");
    reader.text("terms_version");
    if (reader.failure)
        return *reader.failure;
    // Comes before the credentials, so an unaccepted form is a 422 even with a wrong password.
    if (!termsAccepted)
        return ApiReply::error(422, QStringLiteral("Please accept the terms of use to sign in."));
    const Member *member = m_directory.findByEmail(email);
    // One message for an unknown address, a member without a password and a wrong password alike;
    // a member without a password hash cannot sign in here.
    if (!member || !member->password || !member->password->matches(password))
        return ApiReply::error(401, QStringLiteral("The e-mail address or the password is not correct."));
    return sessionReply(200, *member);
}

ApiReply SampleApi::challenge(Call &)
{
    // The difficulty is sent along so that the client knows how many zero bits its nonce must
    // reach.
    const QString text = m_challenges.issue(m_settings.difficulty, m_clock());
    return ApiReply::json(200, QJsonObject{{QStringLiteral("challenge"), text},
                                           {QStringLiteral("difficulty"), m_settings.difficulty}});
}

ApiReply SampleApi::registerMember(Call &call)
{
    BodyReader reader(call.body);
    const QString challenge = reader.text("challenge");
    const QString displayName = reader.text("display_name").trimmed();
    const QString email = reader.text("email").trimmed();
    const QString nonce = reader.text("nonce");
    const QString password = reader.text("password");
    const bool termsAccepted = reader.boolean("terms_accepted");
    reader.text("terms_version");
    if (reader.failure)
        return *reader.failure;

    // The proof comes first, so that nothing else can be probed without paying for it.
    switch (m_challenges.redeem(challenge, nonce, m_clock())) {
    case ChallengeStore::Outcome::Accepted:
        break;
    case ChallengeStore::Outcome::Unknown:
        return ApiReply::error(400,
                               QStringLiteral("The registration challenge is unknown. Please try again."));
    case ChallengeStore::Outcome::Reused:
        return ApiReply::error(
            400, QStringLiteral("The registration challenge was already used. Please try again."));
    case ChallengeStore::Outcome::Expired:
        return ApiReply::error(400,
                               QStringLiteral("The registration challenge has expired. Please try again."));
    case ChallengeStore::Outcome::BadNonce:
        return ApiReply::error(400, QStringLiteral("The nonce must be a decimal number."));
    case ChallengeStore::Outcome::TooWeak:
        return ApiReply::error(422,
                               QStringLiteral("The proof of work does not reach the required difficulty."));
    }
    // The challenge is already spent, so after any of the refusals below the client must fetch a
    // new one.
    if (!termsAccepted)
        return ApiReply::error(422, QStringLiteral("Please accept the terms of use to register."));
    // At least 5 graphemes but at most 80 UTF-16 units; the message names only the minimum, so
    // "Ana" gets it.
    if (characterCount(displayName) < 5 || displayName.size() > 80)
        return ApiReply::error(422, QStringLiteral("Display name must be at least 5 characters."));
    if (!isValidEmail(email))
        return ApiReply::error(422, QStringLiteral("Enter a valid email address."));
    // At least 12 graphemes and at most 1024 UTF-16 units, counted on the password as sent,
    // untrimmed.
    if (characterCount(password) < 12 || password.size() > 1024)
        return ApiReply::error(422, QStringLiteral("Password must be at least 12 characters."));
    if (m_directory.findByEmail(email))
        return ApiReply::error(409, QStringLiteral("An account with this e-mail address already exists."));

    Member member;
    member.email = email;
    member.password = std::make_shared<const PasswordHash>(PasswordHash::make(password));
    member.createdAt = m_clock();
    member.displayName = displayName;
    member.isVisibleOnMap = false; // nothing shows until the member places the pin
    member.precision = Precision::Approximate;
    // The session is issued for the member as stored by the directory, not for the local copy that
    // was moved into it.
    const Member &added = m_directory.add(std::move(member));
    return sessionReply(201, added);
}

ApiReply SampleApi::logout(Call &call)
{
    // Revokes only the token this request came with; other sessions of the member stay valid.
    m_sessions.revoke(call.token);
    return ApiReply::statusText(QStringLiteral("signed_out"));
}

ApiReply SampleApi::myProfile(Call &call)
{
    return ApiReply::json(200, m_directory.profileFor(call.caller, *call.caller));
}

ApiReply SampleApi::updateMyProfile(Call &call)
{
    int status = 400;
    // A non-empty return is the error message, and status then holds its code, 400 unless the
    // directory set another.
    const QString fault = m_directory.readEditableFields(call.body, *call.caller, true, &status);
    if (!fault.isEmpty())
        return ApiReply::error(status, fault);
    return ApiReply::json(200, m_directory.profileFor(call.caller, *call.caller));
}

ApiReply SampleApi::uploadAvatar(Call &call)
{
    BodyReader reader(call.body);
    // file_extension must be present as a text, but the format is taken from the picture's bytes.
    reader.text("file_extension");
    const QString encoded = reader.text("image_data");
    if (reader.failure)
        return *reader.failure;
    // 5 MiB encodes to 4 × ceil(5242880 / 3) = 6990508 Base64 characters; the bound 5242880 × 4 /
    // 3 + 4 = 6990510 lets that through and refuses larger texts before any decoding.
    if (encoded.size() > kMaxAvatarBytes * 4 / 3 + 4)
        return ApiReply::error(413, QStringLiteral("The picture is larger than 5 MB."));
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return ApiReply::error(400, QStringLiteral("The picture is not valid Base64."));
    const auto format = pictureFormat(decoded.decoded);
    if (!format)
        return ApiReply::error(422, QStringLiteral("The picture must be a JPEG, PNG or HEIC image."));

    Member &member = *call.caller;
    // Drops the member's previous picture; with none, value() gives an empty name and nothing is
    // removed.
    m_avatars.remove(m_avatarOf.value(member.id));
    // The name is member id, a revision counter shared by all uploads, and the extension, such as
    // "42-7.png", so each upload gets a name and URL not used before.
    const QString fileName = QStringLiteral("%1-%2.%3")
                                 .arg(member.id)
                                 .arg(++m_avatarRevision)
                                 .arg(QString::fromLatin1(format->first));
    m_avatars.insert(fileName, StoredAvatar{decoded.decoded, format->second});
    m_avatarOf.insert(member.id, fileName);
    member.avatarUrl = m_settings.siteUrl + QStringLiteral("/media/avatars/") + fileName;
    m_directory.changed(member);
    return ApiReply::json(200, QJsonObject{{QStringLiteral("avatar_url"), member.avatarUrl}});
}

// Gathers everything held about the caller into one indented JSON document: account, profile,
// relations listed by id and display name, and the reports and blocks the caller filed.
ApiReply SampleApi::exportData(Call &call)
{
    const Member &member = *call.caller;
    // Ids whose member no longer exists are skipped.
    const auto people = [this](const QList<qint64> &ids) {
        QJsonArray list;
        for (qint64 id : ids) {
            if (const Member *other = m_directory.find(id))
                list.append(QJsonObject{{QStringLiteral("id"), id},
                                        {QStringLiteral("display_name"), other->displayName}});
        }
        return list;
    };
    QJsonArray filed;
    // Keeps only records filed by this member and drops their "by" key, which is always the
    // member's own id.
    for (const QJsonValue &entry : std::as_const(m_moderationLog)) {
        const QJsonObject record = entry.toObject();
        if (record.value(u"by").toInteger() == member.id) {
            QJsonObject own = record;
            own.remove(u"by");
            filed.append(own);
        }
    }
    const QJsonObject document{
        {QStringLiteral("exported_at"), m_clock()},
        {QStringLiteral("account"), QJsonObject{{QStringLiteral("id"), member.id},
                                                {QStringLiteral("email"), member.email},
                                                {QStringLiteral("role"), roleName(member.role)},
                                                {QStringLiteral("created_at"), member.createdAt}}},
        {QStringLiteral("profile"), m_directory.profileFor(&member, member)},
        {QStringLiteral("friends"), people(m_directory.friendsOf(member.id))},
        {QStringLiteral("friend_requests_sent"), people(m_directory.requestsFrom(member.id))},
        {QStringLiteral("friend_requests_received"), people(m_directory.requestsTo(member.id))},
        {QStringLiteral("blocked"), people(m_directory.blockedBy(member.id))},
        {QStringLiteral("reports_and_blocks"), filed},
    };
    ApiReply reply;
    reply.body = QJsonDocument(document).toJson(QJsonDocument::Indented); // a file the member keeps
    return reply;
}

ApiReply SampleApi::changePassword(Call &call)
{
    BodyReader reader(call.body);
    const QString current = reader.text("current_password");
    const QString next = reader.text("new_password");
    if (reader.failure)
        return *reader.failure;
    // Not a 401: that would tell the application that the session ended.
    if (!call.caller->password || !call.caller->password->matches(current))
        return ApiReply::error(403, QStringLiteral("The current password is not correct."));
    // Same length rules as at registration, and only checked once the current password matched.
    if (characterCount(next) < 12 || next.size() > 1024)
        return ApiReply::error(422, QStringLiteral("New password must be at least 12 characters."));
    if (next == current)
        return ApiReply::error(422,
                               QStringLiteral("New password must be different from the current password."));
    call.caller->password = std::make_shared<const PasswordHash>(PasswordHash::make(next));
    // Revocation follows the new hash; the caller's token is passed along with the member id.
    m_sessions.revokeAll(call.caller->id, call.token);
    return ApiReply::statusText(QStringLiteral("password_changed"));
}

ApiReply SampleApi::deleteAccount(Call &call)
{
    BodyReader reader(call.body);
    const QString password = reader.text("password");
    if (reader.failure)
        return *reader.failure;
    // Checked before anything is removed, so a wrong password leaves the account as it was.
    if (!call.caller->password || !call.caller->password->matches(password))
        return ApiReply::error(403, QStringLiteral("The password is not correct."));
    // The id is copied first because the Member behind call.caller is removed from the directory
    // below; call.caller is then nulled so nothing reads it afterwards.
    const qint64 id = call.caller->id;
    m_sessions.revokeAll(id);
    // take() removes the member's avatar entry and returns its file name, whose picture is
    // dropped.
    m_avatars.remove(m_avatarOf.take(id));
    m_directory.remove(id);
    call.caller = nullptr;
    return ApiReply::statusText(QStringLiteral("deleted"));
}

// Resolves user_id to another visible member for report, block and friend actions. Checks run in
// this order: a whole-number user_id (400), existence and visibility to the caller (404), then not
// the caller itself (422); on any refusal failure is set and nullptr is returned.
Member *SampleApi::targetOf(Call &call, std::optional<ApiReply> &failure)
{
    BodyReader reader(call.body);
    const qint64 id = reader.integer("user_id");
    if (reader.failure) {
        failure = reader.failure;
        return nullptr;
    }
    Member *target = m_directory.find(id);
    // Members the caller may not see do not exist as far as the caller can tell.
    if (!target || !m_directory.canSee(call.caller, *target)) {
        failure = ApiReply::error(404, QStringLiteral("There is no member with the id %1.").arg(id));
        return nullptr;
    }
    if (target->id == call.caller->id) {
        failure = ApiReply::error(422, QStringLiteral("This action cannot be applied to your own account."));
        return nullptr;
    }
    return target;
}

// Shared by report and block: validates the target and a known reason, appends a record to
// m_moderationLog, and only for a block also records the block in the directory.
ApiReply SampleApi::moderationRecord(Call &call, const QString &kind)
{
    std::optional<ApiReply> failure;
    Member *target = targetOf(call, failure);
    if (!target)
        return *failure;
    // A second reader, since the one inside targetOf is gone; user_id was already checked there.
    BodyReader reader(call.body);
    const QString reason = reader.text("reason");
    const QString details = reader.text("details");
    if (reader.failure)
        return *reader.failure;
    if (!isModerationReason(reason))
        return ApiReply::error(400, QStringLiteral("The reason \"%1\" is unknown.").arg(reason));
    // The 4000 limit counts UTF-16 units.
    if (details.size() > 4000)
        return ApiReply::error(422, QStringLiteral("The details are longer than 4000 characters."));
    m_moderationLog.append(QJsonObject{{QStringLiteral("kind"), kind},
                                       {QStringLiteral("by"), call.caller->id},
                                       {QStringLiteral("user_id"), target->id},
                                       {QStringLiteral("reason"), reason},
                                       {QStringLiteral("details"), details},
                                       {QStringLiteral("created_at"), m_clock()}});
    if (kind == u"block")
        m_directory.block(call.caller->id, target->id);
    return ApiReply::statusText(kind == u"block" ? QStringLiteral("blocked") : QStringLiteral("reported"));
}

ApiReply SampleApi::report(Call &call)
{
    return moderationRecord(call, QStringLiteral("report"));
}

ApiReply SampleApi::block(Call &call)
{
    return moderationRecord(call, QStringLiteral("block"));
}

// Only an administrator may change roles. user_id goes straight to the directory without targetOf,
// so no visibility check applies and the caller may name their own id.
ApiReply SampleApi::setRole(Call &call)
{
    if (call.caller->role != Role::Admin)
        return ApiReply::error(403, QStringLiteral("Only administrators can change roles."));
    BodyReader reader(call.body);
    const qint64 id = reader.integer("user_id");
    const QString roleText = reader.text("role");
    if (reader.failure)
        return *reader.failure;
    const auto role = roleFromName(roleText);
    if (!role)
        return ApiReply::error(400, QStringLiteral("The role \"%1\" is unknown.").arg(roleText));
    Member *target = m_directory.find(id);
    if (!target)
        return ApiReply::error(404, QStringLiteral("There is no member with the id %1.").arg(id));
    // Demoting an administrator counts all of them first: with two, one may lose the role; with
    // one, it is a 409, which also keeps a sole administrator from demoting themselves.
    if (target->role == Role::Admin && *role != Role::Admin) {
        const auto &members = m_directory.members();
        const auto admins = std::count_if(members.cbegin(), members.cend(),
                                          [](const auto &entry) { return entry.second.role == Role::Admin; });
        if (admins <= 1)
            return ApiReply::error(409, QStringLiteral("The last administrator keeps the role."));
    }
    target->role = *role;
    m_directory.changed(*target);
    return ApiReply::statusText(QStringLiteral("role_updated"));
}

// Moderators and administrators set or clear a member's moderationHidden flag; the reply names the
// state asked for even when the flag already had it.
ApiReply SampleApi::setHidden(Call &call, bool hidden)
{
    if (!canModerate(call.caller->role))
        return ApiReply::error(403, QStringLiteral("Only moderators and administrators can do this."));
    BodyReader reader(call.body);
    const qint64 id = reader.integer("user_id");
    if (reader.failure)
        return *reader.failure;
    Member *target = m_directory.find(id);
    if (!target)
        return ApiReply::error(404, QStringLiteral("There is no member with the id %1.").arg(id));
    target->moderationHidden = hidden;
    m_directory.changed(*target);
    return ApiReply::statusText(hidden ? QStringLiteral("hidden") : QStringLiteral("restored"));
}

ApiReply SampleApi::hideProfile(Call &call)
{
    return setHidden(call, true);
}

ApiReply SampleApi::restoreProfile(Call &call)
{
    return setHidden(call, false);
}

ApiReply SampleApi::requestFriend(Call &call)
{
    std::optional<ApiReply> failure;
    Member *target = targetOf(call, failure);
    if (!target)
        return *failure;
    const qint64 me = call.caller->id;
    // Only a block set by the caller stops the request here.
    if (m_directory.hasBlocked(me, target->id))
        return ApiReply::error(409, QStringLiteral("You have blocked this member."));
    if (m_directory.areFriends(me, target->id))
        return ApiReply::statusText(QStringLiteral("friends"));
    // areFriends is asked again after addRequest, and the reply is "friends" if the relation now
    // holds, else "pending".
    m_directory.addRequest(me, target->id);
    return ApiReply::statusText(m_directory.areFriends(me, target->id) ? QStringLiteral("friends")
                                                                       : QStringLiteral("pending"));
}

ApiReply SampleApi::acceptFriend(Call &call)
{
    std::optional<ApiReply> failure;
    Member *target = targetOf(call, failure);
    if (!target)
        return *failure;
    // Already being friends answers "friends" again rather than an error.
    if (m_directory.areFriends(call.caller->id, target->id))
        return ApiReply::statusText(QStringLiteral("friends"));
    // Accepting needs a request sent by the target to the caller, not the other way round.
    if (!m_directory.hasRequested(target->id, call.caller->id))
        return ApiReply::error(409, QStringLiteral("There is no friend request from this member."));
    m_directory.makeFriends(call.caller->id, target->id);
    return ApiReply::statusText(QStringLiteral("friends"));
}

ApiReply SampleApi::removeFriend(Call &call)
{
    std::optional<ApiReply> failure;
    Member *target = targetOf(call, failure);
    if (!target)
        return *failure;
    // The reply is "removed" whatever relation, if any, existed before.
    m_directory.dropRelation(call.caller->id, target->id);
    return ApiReply::statusText(QStringLiteral("removed"));
}

} // namespace knackmap::sample
