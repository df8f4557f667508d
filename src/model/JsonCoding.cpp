#include "model/JsonCoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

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

namespace {

constexpr std::string_view kQuotedMark = "\"\xEF\xBB\xBF";
constexpr std::string_view kZeros = "0000000000000000";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberCharacter(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether a run of number characters is one JSON number.
bool isJsonNumber(std::string_view text)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i > first;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

// Whether a JSON number is not zero but too small for a double, which rounds it to zero.
bool underflows(std::string_view number)
{
    double value;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
        std::errc::result_out_of_range)
        return false;
    // Out of range, too large or too small: too small when its first significant digit stands after the point
    // of 1.0, once the exponent is counted.
    std::size_t i = number.front() == '-' ? 1 : 0;
    qint64 power = 0;
    if (number[i] != '0') {
        for (; i < number.size() && isDigit(number[i]); ++i)
            ++power;
        --power;
    } else {
        for (i += 2; i < number.size() && number[i] == '0'; ++i)
            --power;
        --power;
    }
    const std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos) {
        qint64 shift = 0;
        for (std::size_t j = exponent + 1; j < number.size(); ++j) {
            if (isDigit(number[j]))
                shift = std::min<qint64>(shift * 10 + (number[j] - '0'), 1'000'000'000);
        }
        power += number[exponent + 1] == '-' ? -shift : shift;
    }
    return power < 0;
}

// Whether the text may hold what prepared() changes: a mark after a quote, or a number with a negative
// exponent or a long run of zeros (a fraction without an exponent underflows only after 323 of them).
bool mayNeedPreparing(std::string_view text)
{
    // Each search skips ahead to a byte that is rare in JSON, or, for the zeros, by their length.
    for (std::size_t at = text.find(kQuotedMark[1]); at != std::string_view::npos;
         at = text.find(kQuotedMark[1], at + 1)) {
        if (at >= 1 && text.substr(at - 1, kQuotedMark.size()) == kQuotedMark)
            return true;
    }
    for (std::size_t at = text.find('-'); at != std::string_view::npos; at = text.find('-', at + 1)) {
        if (at >= 2 && (text[at - 1] == 'e' || text[at - 1] == 'E') && isDigit(text[at - 2]))
            return true;
    }
    return std::search(text.begin(), text.end(),
                       std::boyer_moore_horspool_searcher(kZeros.begin(), kZeros.end())) != text.end();
}

// QJsonDocument reads two things otherwise than the list decoders (simdjson), so the text is prepared for
// it. It drops a U+FEFF that begins a text written without escapes (such a text is read with
// QString::fromUtf8, which takes the mark for a byte-order mark), while it keeps one that is escaped: a text
// keeps every character it was sent with, so such a mark is escaped. And it fails the whole document on a
// number too small for a double, which simdjson reads, as a double rounds it, as zero: one member's number
// costs no more than its own value, so such a number is written as a zero. Other texts are not copied.
QByteArray prepared(const QByteArray &bytes)
{
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!mayNeedPreparing(text))
        return bytes;
    QByteArray result;
    result.reserve(bytes.size() + 16);
    std::size_t copied = 0;
    const auto replace = [&](std::size_t begin, std::size_t end, std::string_view by) {
        result.append(text.data() + copied, qsizetype(begin - copied))
            .append(by.data(), qsizetype(by.size()));
        copied = end;
    };
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
            if (text.substr(i, kQuotedMark.size()) == kQuotedMark) {
                replace(i + 1, i + kQuotedMark.size(), "\\ufeff");
                i += kQuotedMark.size() - 1;
            }
        } else if (isNumberCharacter(c)) {
            std::size_t end = i;
            while (end < text.size() && isNumberCharacter(text[end]))
                ++end;
            const std::string_view number = text.substr(i, end - i);
            if (isJsonNumber(number) && underflows(number))
                replace(i, end, "0");
            i = end - 1;
        }
    }
    result.append(text.data() + copied, qsizetype(text.size() - copied));
    return result;
}

} // namespace

QJsonValue parseJsonDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(prepared(bytes), &error);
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
