#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "model/LinkURL.h"
#include "model/RawEnum.h"

// Strict decoding of server and settings JSON. A value that is present but of the wrong type always fails;
// absent and null are treated alike wherever a default applies.

class DecodingError : public std::exception
{
public:
    enum class Kind
    {
        KeyNotFound,   // a required key is absent
        ValueNotFound, // a required key is null
        TypeMismatch,  // a value of another JSON type
        DataCorrupted, // the right type, but an unusable value (unknown raw value, bad URL, ...)
    };

    DecodingError(Kind kind, QString codingPath, QString debugDescription = {});
    // A corrupted value whose problem the user is told as it is ("Invalid URL").
    static DecodingError invalidValue(QString codingPath, QString description);

    Kind kind() const { return m_kind; }
    // Dotted key path of the failing value, list positions in brackets: "social_links[2].url".
    QString codingPath() const { return m_codingPath; }
    QString debugDescription() const { return m_debugDescription; }
    // What the user is shown.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // The same error seen from the enclosing object or list.
    DecodingError nestedIn(const QString &component) const;

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_debugDescription;
    QString m_userDescription;
    QByteArray m_what;
};

using JsonKey = QLatin1StringView;

namespace json {

// Dates travel as seconds since 2001-01-01 00:00:00 UTC.
inline constexpr qint64 kReferenceDateUnixSeconds = 978307200;
QDateTime dateFromReferenceSeconds(double seconds);
double referenceSecondsFromDate(const QDateTime &date);

[[noreturn]] void throwTypeMismatch(JsonKey key, const char *expected);
[[noreturn]] void throwMissing(JsonKey key, bool wasNull);
[[noreturn]] void throwCorrupted(JsonKey key, const QString &debugDescription);
// Fails with a description meant for the user.
[[noreturn]] void throwInvalid(JsonKey key, const QString &description);

QJsonObject asObject(const QJsonValue &value);
QJsonArray asArray(const QJsonValue &value);

// Converters for one present, non-null value; they throw TypeMismatch with the given key.
bool toBool(const QJsonValue &value, JsonKey key);
qint64 toInt64(const QJsonValue &value, JsonKey key);
double toDouble(const QJsonValue &value, JsonKey key);
QString toString(const QJsonValue &value, JsonKey key);
QStringList toStringList(const QJsonValue &value, JsonKey key);
QDateTime toDate(const QJsonValue &value, JsonKey key);

template <typename E>
E toEnum(const QJsonValue &value, JsonKey key)
{
    if (!value.isString())
        throwTypeMismatch(key, "a string");
    const QString raw = value.toString();
    if (const auto parsed = fromRawValue<E>(raw))
        return *parsed;
    throwCorrupted(key, QStringLiteral("Cannot initialize %1 from invalid String value %2")
                            .arg(QLatin1StringView(RawEnumTraits<E>::typeName), raw));
}

inline bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Required key: absent or null fails.
template <typename Convert>
auto required(const QJsonObject &object, JsonKey key, Convert convert)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        throwMissing(key, value.isNull());
    return convert(value, key);
}

// Optional key: absent or null give the fallback, a wrong type fails.
template <typename T, typename Convert>
T valueOr(const QJsonObject &object, JsonKey key, T fallback, Convert convert)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return fallback;
    return convert(value, key);
}

template <typename Convert>
auto optional(const QJsonObject &object, JsonKey key, Convert convert)
    -> std::optional<decltype(convert(QJsonValue(), key))>
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    return convert(value, key);
}

inline bool requiredBool(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toBool);
}
inline qint64 requiredInt64(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toInt64);
}
inline double requiredDouble(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toDouble);
}
inline QString requiredString(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toString);
}
inline QStringList requiredStringList(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toStringList);
}

inline bool boolOr(const QJsonObject &o, JsonKey k, bool fallback)
{
    return valueOr(o, k, fallback, toBool);
}
inline double doubleOr(const QJsonObject &o, JsonKey k, double fallback)
{
    return valueOr(o, k, fallback, toDouble);
}
inline QString stringOr(const QJsonObject &o, JsonKey k, const QString &fallback = {})
{
    return valueOr(o, k, fallback, toString);
}
inline QStringList stringListOr(const QJsonObject &o, JsonKey k)
{
    return valueOr(o, k, QStringList(), toStringList);
}
inline std::optional<QString> optionalString(const QJsonObject &o, JsonKey k)
{
    return optional(o, k, toString);
}

template <typename E>
E requiredEnum(const QJsonObject &o, JsonKey k)
{
    return required(o, k, toEnum<E>);
}
template <typename E>
E enumOr(const QJsonObject &o, JsonKey k, E fallback)
{
    return valueOr(o, k, fallback, toEnum<E>);
}
template <typename E>
std::optional<E> optionalEnum(const QJsonObject &o, JsonKey k)
{
    return optional(o, k, toEnum<E>);
}

// Parses a URL the way links from outside are parsed everywhere: strict, nothing repaired.
std::optional<QUrl> parseUrl(const QString &text);
// The text a URL is sent and stored as.
QString urlText(const QUrl &url);

// Optional URL that never fails: any read error, blank text or unparsable text gives none. Trimmed.
std::optional<QUrl> lenientUrl(const QJsonObject &object, JsonKey key);
// A member's optional link by the same rule, kept as its text.
std::optional<LinkURL> lenientLink(const QJsonObject &object, JsonKey key);
// Optional URL whose present text must parse (untrimmed); an unparsable text fails with the description
// ("Invalid URL" when none is given).
std::optional<QUrl> strictUrl(const QJsonObject &object, JsonKey key, const QString &invalidDescription = {});

// Decodes a nested value, putting the key in front of the path of any error.
template <typename Decode>
auto nested(const QJsonValue &value, JsonKey key, Decode decode)
{
    try {
        return decode(value);
    } catch (const DecodingError &error) {
        throw error.nestedIn(QString(key));
    }
}

} // namespace json

// Decodes a JSON array element by element; one bad element fails the whole list.
template <typename T, typename Decode>
QList<T> decodeList(const QJsonValue &value, Decode decode)
{
    const QJsonArray array = json::asArray(value);
    QList<T> result;
    result.reserve(array.size());
    qsizetype index = 0;
    try {
        for (const QJsonValueConstRef element : array) {
            result.append(decode(element));
            ++index;
        }
    } catch (const DecodingError &error) {
        throw error.nestedIn(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    }
    return result;
}

// A JSON array whose elements all decode with T::fromJson.
template <typename T>
QList<T> decodeList(const QJsonValue &value)
{
    return decodeList<T>(value, [](const QJsonValue &element) { return T::fromJson(element); });
}

// Parses a reply or stored body; text that is not JSON fails like any other unreadable data. It is read as
// the list decoders read it: a text keeps a leading U+FEFF, and a number too small for a double is zero.
QJsonValue parseJsonDocument(const QByteArray &bytes);

template <typename T>
T decodeJson(const QByteArray &bytes)
{
    return T::fromJson(parseJsonDocument(bytes));
}

template <typename T>
QList<T> decodeJsonList(const QByteArray &bytes)
{
    return decodeList<T>(parseJsonDocument(bytes));
}

// A request body as it goes on the wire: compact, keys sorted.
QByteArray encodeJson(const QJsonObject &object);

namespace json {

// Converters for one present nested record or list of records; an error's path starts with the key.
template <typename T>
T toRecord(const QJsonValue &value, JsonKey key)
{
    return nested(value, key, [](const QJsonValue &v) { return T::fromJson(v); });
}

template <typename T>
QList<T> toList(const QJsonValue &value, JsonKey key)
{
    return nested(value, key, [](const QJsonValue &v) { return decodeList<T>(v); });
}

// Optional nested record: absent or null give none.
template <typename T>
std::optional<T> optionalRecord(const QJsonObject &object, JsonKey key)
{
    return optional(object, key, toRecord<T>);
}

template <typename T>
T requiredRecord(const QJsonObject &object, JsonKey key)
{
    return required(object, key, toRecord<T>);
}

// Optional list of records: absent or null give the empty list.
template <typename T>
QList<T> listOr(const QJsonObject &object, JsonKey key)
{
    return valueOr(object, key, QList<T>(), toList<T>);
}

template <typename T>
QList<T> requiredList(const QJsonObject &object, JsonKey key)
{
    return required(object, key, toList<T>);
}

template <typename T>
QJsonArray encodeList(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

} // namespace json
