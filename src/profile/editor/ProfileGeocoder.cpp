/*
 * Turns the street, city and country of the profile editor into coordinates through an HTTP search
 * service that answers in Nominatim's JSON form. geocode joins the parts into query text and first
 * checks a process-wide cache keyed on the case-folded text. On a miss it tries a structured
 * search, then a free-text search. Each search goes through searchUrl, then search (headers, size
 * cap, status handling), then parseSearchReply. Every failure is thrown as a Failure carrying an
 * ErrorKind, and only found places are cached.
 */
#include "profile/editor/ProfileGeocoder.h"

#include <cmath>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrlQuery>

#include <QCoroNetworkReply>

#include "KnackmapConfig.h"
#include "platform/TextTools.h"

namespace knackmap::editor {
namespace {

// Uses the "ProfileGeocoder" translation context, so these strings translate together with the
// class's own.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileGeocoder", text);
}

// A function-local static, so one map is shared by every ProfileGeocoder in the process. Entries
// are only ever added by geocode and removed by clearCache.
QHash<QString, ProfileGeocoder::Result> &cache()
{
    static QHash<QString, ProfileGeocoder::Result> entries;
    return entries;
}

// Raised for oversized, non-JSON or wrongly shaped replies. Its kind is Other, so errorDescription
// shows this text.
ProfileGeocoder::Failure unreadableAnswer()
{
    return ProfileGeocoder::Failure(ProfileGeocoder::ErrorKind::Other,
                                    tr("The geocoding service sent an answer that could not be read."));
}

// A coordinate as Nominatim writes it (a decimal text), or as a plain JSON number.
std::optional<double> coordinate(const QJsonValue &value)
{
    // For example, the string "52.52" gives 52.52, the string "abc" gives nothing, and a JSON bool
    // gives nothing.
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double parsed = value.toString().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

QString addressText(const QJsonObject &address, const char *key)
{
    const QJsonValue value = address.value(QLatin1String(key));
    // Place names are short; anything else is not a name we show.
    if (!value.isString() || value.toString().size() > 200)
        return {};
    return value.toString();
}

// Transport errors that come with no HTTP status. search maps them to ServiceUnavailable rather
// than Other; for example, HostNotFoundError with status 0.
bool isNetworkTrouble(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ServiceUnavailableError:
        return true;
    default:
        return false;
    }
}

} // namespace

ProfileGeocoder::Failure::Failure(ErrorKind kind, QString description)
    : m_kind(kind), m_description(std::move(description))
{}

// Three kinds have fixed texts, and only Other returns the stored description, so a description
// passed with any other kind is never shown.
QString ProfileGeocoder::Failure::errorDescription() const
{
    switch (m_kind) {
    case ErrorKind::EmptyQuery:
        return tr("Enter a street address, city, or country to geocode.");
    case ErrorKind::NotFound:
        return tr("No location was found for that address.");
    case ErrorKind::ServiceUnavailable:
        return tr("The address lookup service is not available right now. Check the address or try again "
                  "in a moment.");
    case ErrorKind::Other:
        break;
    }
    return m_description;
}

// An empty baseUrl falls back to config::kGeocoderUrl.
ProfileGeocoder::ProfileGeocoder(QNetworkAccessManager *manager, const QUrl &baseUrl)
    : m_manager(manager),
      m_baseUrl(baseUrl.isEmpty() ? QUrl(QString::fromUtf8(config::kGeocoderUrl)) : baseUrl)
{
    // m_ownsManager decides whether the destructor schedules deletion; a manager passed in stays
    // the caller's.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager;
        m_ownsManager = true;
    }
}

ProfileGeocoder::~ProfileGeocoder()
{
    // Deletion of an owned manager is deferred to the event loop.
    if (m_ownsManager)
        m_manager->deleteLater();
}

// Blank parts are dropped after trimming: ("  Main St 1 ", "", "France") gives "Main St 1,
// France". All blank gives "", which geocode rejects as EmptyQuery before any request.
QString ProfileGeocoder::query(const QString &streetAddress, const QString &city, const QString &country)
{
    QStringList parts;
    for (const QString &part : {streetAddress, city, country}) {
        const QString trimmed = TextTools::trimmed(part);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(", "));
}

// "BERLIN, Germany" and "berlin, germany" get one key, so a lookup that differs only in case is a
// cache hit.
QString ProfileGeocoder::cacheKey(const QString &query)
{
    // The same key under every locale: a locale's own rules (a Turkish dotless i) would split it.
    return query.toCaseFolded();
}

// Returns a copy of the stored Result, or nothing for an unknown key.
std::optional<ProfileGeocoder::Result> ProfileGeocoder::cached(const QString &key)
{
    const auto it = cache().constFind(key);
    if (it == cache().constEnd())
        return std::nullopt;
    return *it;
}

void ProfileGeocoder::clearCache()
{
    cache().clear();
}

std::optional<ProfileGeocoder::Result> ProfileGeocoder::parseSearchReply(const QByteArray &body)
{
    // The size is checked before parsing. search reads up to kMaximumReplyBytes + 1 bytes, so an
    // over-limit body arrives here whole enough to be refused.
    if (body.size() > kMaximumReplyBytes)
        throw unreadableAnswer();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // The top level must be an array; an object such as an error message counts as unreadable.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        throw unreadableAnswer();
    const QJsonArray places = document.array();
    // An empty array means no match, and geocode treats nothing as "go on to the next search".
    if (places.isEmpty())
        return std::nullopt;
    // Only the first element is looked at; the request asks for limit=1.
    if (!places.first().isObject())
        throw unreadableAnswer();
    const QJsonObject place = places.first().toObject();
    const auto latitude = coordinate(place.value(QLatin1String("lat")));
    const auto longitude = coordinate(place.value(QLatin1String("lon")));
    if (!latitude || !longitude)
        throw unreadableAnswer();
    // A place outside the globe is no place: the lookup goes on as if nothing was found.
    if (!std::isfinite(*latitude) || !std::isfinite(*longitude) || std::abs(*latitude) > 90 ||
        std::abs(*longitude) > 180)
        return std::nullopt;

    // city and country start empty and stay empty when the place has no address.
    Result result{*latitude, *longitude, {}, {}};
    const QJsonValue addressValue = place.value(QLatin1String("address"));
    if (addressValue.isObject()) {
        const QJsonObject address = addressValue.toObject();
        // The first non-empty key in this order wins: a place with only "town" and "state" gets
        // the town.
        for (const char *key : {"city", "town", "village", "municipality", "hamlet", "county", "state"}) {
            result.city = addressText(address, key);
            if (!result.city.isEmpty())
                break;
        }
        result.country = addressText(address, "country");
    } else if (!addressValue.isUndefined() && !addressValue.isNull()) {
        throw unreadableAnswer();
    }
    return result;
}

QUrl ProfileGeocoder::searchUrl(const QList<std::pair<QString, QString>> &items) const
{
    QUrl url = m_baseUrl;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("search"));
    QUrlQuery query;
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // Asks for jsonv2 output, with the address breakdown that parseSearchReply reads city and
    // country from, and a single result.
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

QCoro::Task<std::optional<ProfileGeocoder::Result>> ProfileGeocoder::search(QUrl url)
{
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QStringLiteral("Knackmap/%1 (%2)")
            .arg(QString::fromUtf8(config::kVersion), QString::fromUtf8(config::kBundleIdentifier)));
    request.setRawHeader("Accept", "application/json");
    // Only the first UI language is sent as Accept-Language.
    const QStringList languages = QLocale().uiLanguages();
    if (!languages.isEmpty())
        request.setRawHeader("Accept-Language", languages.first().toUtf8());
    // A stalled transfer is aborted after m_timeoutMs, which defaults to 15000.
    request.setTransferTimeout(m_timeoutMs);
    // Redirects are followed, except those from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply *reply = m_manager->get(request);
    bool tooLarge = false;
    // downloadProgress reports a running total. Crossing the limit sets the flag and aborts once.
    // The flag matters because the abort ends as OperationCanceledError, which isNetworkTrouble
    // would otherwise report as ServiceUnavailable.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, &tooLarge](qint64 received, qint64) {
                         if (received > kMaximumReplyBytes && !tooLarge) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    co_await qCoro(reply).waitForFinished();
    // From here on, the reply is released with deleteLater on every exit, including the throws.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    if (tooLarge)
        throw unreadableAnswer();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 429, any 5xx, or a transport failure with no status means ServiceUnavailable. A
    // 404 becomes Other with "status 404"; status 0 with any other error uses the reply's
    // errorString.
    if (status == 429 || status >= 500 || (status == 0 && isNetworkTrouble(reply->error())))
        throw Failure(ErrorKind::ServiceUnavailable);
    if (status != 200)
        throw Failure(ErrorKind::Other, status > 0
                                            ? tr("The geocoding service answered with status %1.").arg(status)
                                            : reply->errorString());
    // Reading one byte past the limit lets parseSearchReply reject an oversized body instead of
    // parsing a truncated one.
    const QByteArray body = reply->read(kMaximumReplyBytes + 1);
    co_return parseSearchReply(body);
}

QCoro::Task<ProfileGeocoder::Result> ProfileGeocoder::geocode(QString streetAddress, QString city,
                                                              QString country)
{
    const QString text = query(streetAddress, city, country);
    if (text.isEmpty())
        throw Failure(ErrorKind::EmptyQuery);
    const QString key = cacheKey(text);
    // A cache hit returns without any network request.
    if (const auto hit = cached(key))
        co_return *hit;

    // First the address by its parts, then the whole text as free-form search.
    QList<std::pair<QString, QString>> parts;
    const QString street = TextTools::trimmed(streetAddress);
    const QString town = TextTools::trimmed(city);
    const QString land = TextTools::trimmed(country);
    if (!street.isEmpty())
        parts.append({QStringLiteral("street"), street});
    if (!town.isEmpty())
        parts.append({QStringLiteral("city"), town});
    if (!land.isEmpty())
        parts.append({QStringLiteral("country"), land});

    // Stays NotFound when the structured search finds nothing without throwing.
    Failure firstError(ErrorKind::NotFound);
    try {
        const QUrl structured = searchUrl(parts);
        // A Failure here is caught, so the free-text search still runs.
        const std::optional<Result> found = co_await search(structured);
        if (found) {
            cache().insert(key, *found);
            co_return *found;
        }
    } catch (const Failure &failure) {
        firstError = failure;
    }

    // Every path that reaches the switch below has set this value: not found, or the caught
    // Failure.
    std::optional<Failure> searchError;
    try {
        const QUrl freeText = searchUrl({{QStringLiteral("q"), text}});
        const std::optional<Result> found = co_await search(freeText);
        if (found) {
            cache().insert(key, *found);
            co_return *found;
        }
        searchError = Failure(ErrorKind::NotFound);
    } catch (const Failure &failure) {
        searchError = failure;
    }

    // The structured search's outcome decides what is thrown. Only when it failed as Other is the
    // free-text error passed on. Structured 500 followed by free-text empty throws
    // ServiceUnavailable; structured 403 followed by free-text empty throws NotFound.
    switch (firstError.kind()) {
    case ErrorKind::NotFound:
    case ErrorKind::EmptyQuery:
        throw Failure(firstError.kind());
    case ErrorKind::ServiceUnavailable:
        throw Failure(ErrorKind::ServiceUnavailable);
    case ErrorKind::Other:
        break;
    }
    throw *searchError;
}

} // namespace knackmap::editor
