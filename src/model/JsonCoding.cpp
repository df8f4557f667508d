#include "model/JsonCoding.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimeZone>

DecodingError::DecodingError(Kind kind, QString codingPath, QString debugDescription)
    : m_kind(kind), m_codingPath(std::move(codingPath)), m_debugDescription(std::move(debugDescription))
{
    m_what = (m_codingPath + QStringLiteral(": ") + m_debugDescription).toUtf8();
}

DecodingError DecodingError::invalidValue(QString codingPath, QString description)
{
    DecodingError error(Kind::DataCorrupted, std::move(codingPath), description);
    error.m_userDescription = std::move(description);
    return error;
}

QString DecodingError::description() const
{
    if (!m_userDescription.isEmpty())
        return m_userDescription;
    switch (m_kind) {
    case Kind::KeyNotFound:
    case Kind::ValueNotFound:
        return QCoreApplication::translate("DecodingError",
                                           "The data couldn’t be read because it is missing.");
    case Kind::TypeMismatch:
    case Kind::DataCorrupted:
        break;
    }
    return QCoreApplication::translate("DecodingError",
                                       "The data couldn’t be read because it isn’t in the correct format.");
}

DecodingError DecodingError::nestedIn(const QString &component) const
{
    QString path = component;
    if (!m_codingPath.isEmpty()) {
        if (!m_codingPath.startsWith(QLatin1Char('[')))
            path += QLatin1Char('.');
        path += m_codingPath;
    }
    DecodingError nested(m_kind, path, m_debugDescription);
    nested.m_userDescription = m_userDescription;
    return nested;
}

QJsonValue parseJsonDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                            QStringLiteral("The given data was not valid JSON: ") + error.errorString());
    if (document.isArray())
        return document.array();
    return document.object();
}

QByteArray encodeJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace json {

QDateTime dateFromReferenceSeconds(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    // Beyond what QDateTime can hold: clamp instead of overflowing.
    constexpr double limit = 1e17;
    const double clamped = std::clamp(ms, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateUnixSeconds * 1000 + qint64(clamped),
                                          QTimeZone::utc());
}

double referenceSecondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000) / 1000.0;
}

void throwTypeMismatch(JsonKey key, const char *expected)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch, QString(key),
                        QStringLiteral("Expected to decode %1.").arg(QLatin1StringView(expected)));
}

void throwMissing(JsonKey key, bool wasNull)
{
    if (wasNull)
        throw DecodingError(DecodingError::Kind::ValueNotFound, QString(key),
                            QStringLiteral("Expected a value but found null instead."));
    throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key),
                        QStringLiteral("No value associated with key \"%1\".").arg(key));
}

void throwInvalid(JsonKey key, const QString &description)
{
    throw DecodingError::invalidValue(QString(key), description);
}

void throwCorrupted(JsonKey key, const QString &debugDescription)
{
    throw DecodingError(DecodingError::Kind::DataCorrupted, QString(key), debugDescription);
}

QJsonObject asObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(),
                            QStringLiteral("Expected to decode a dictionary."));
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(),
                            QStringLiteral("Expected to decode an array."));
    return value.toArray();
}

bool toBool(const QJsonValue &value, JsonKey key)
{
    if (!value.isBool())
        throwTypeMismatch(key, "a boolean");
    return value.toBool();
}

qint64 toInt64(const QJsonValue &value, JsonKey key)
{
    if (!value.isDouble())
        throwTypeMismatch(key, "an integer");
    // toInteger() falls back to its argument for fractions and out-of-range numbers; two different
    // fallbacks tell those apart from a real value.
    constexpr qint64 lo = std::numeric_limits<qint64>::min();
    const qint64 result = value.toInteger(lo);
    if (result == lo && value.toInteger(0) != lo)
        throwCorrupted(key, QStringLiteral("Parsed JSON number does not fit in Int."));
    return result;
}

double toDouble(const QJsonValue &value, JsonKey key)
{
    if (!value.isDouble())
        throwTypeMismatch(key, "a number");
    return value.toDouble();
}

QString toString(const QJsonValue &value, JsonKey key)
{
    if (!value.isString())
        throwTypeMismatch(key, "a string");
    return value.toString();
}

QStringList toStringList(const QJsonValue &value, JsonKey key)
{
    if (!value.isArray())
        throwTypeMismatch(key, "an array");
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValueConstRef element : array) {
        if (!element.isString())
            throw DecodingError(DecodingError::Kind::TypeMismatch,
                                QString(key) + QLatin1Char('[') + QString::number(result.size()) +
                                    QLatin1Char(']'),
                                QStringLiteral("Expected to decode a string."));
        result.append(element.toString());
    }
    return result;
}

QDateTime toDate(const QJsonValue &value, JsonKey key)
{
    return dateFromReferenceSeconds(toDouble(value, key));
}

std::optional<QUrl> parseUrl(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A blank text gives none: neither parser takes the empty text.
std::optional<QUrl> lenientUrl(const QJsonObject &object, JsonKey key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? parseUrl(value.toString().trimmed()) : std::nullopt;
}

std::optional<LinkURL> lenientLink(const QJsonObject &object, JsonKey key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? LinkURL::parse(value.toString().trimmed()) : std::nullopt;
}

std::optional<QUrl> strictUrl(const QJsonObject &object, JsonKey key, const QString &invalidDescription)
{
    const std::optional<QString> text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    std::optional<QUrl> url = parseUrl(*text);
    if (!url)
        throwInvalid(key, invalidDescription.isEmpty()
                              ? QCoreApplication::translate("DecodingError", "Invalid URL")
                              : invalidDescription);
    return url;
}

} // namespace json
