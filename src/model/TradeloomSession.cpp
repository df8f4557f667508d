/*
 * Converts a session between the server's JSON and the value kept in the app. toJson writes the
 * five fields under the same keys fromJson reads.
 */
#include "model/TradeloomSession.h"

#include "model/JsonCoding.h"

TradeloomSession TradeloomSession::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    TradeloomSession session;
    session.accessToken = json::requiredString(object, JsonKey("access_token"));
    session.tokenType = json::requiredString(object, JsonKey("token_type"));
    session.expiresInDays = json::requiredInt64(object, JsonKey("expires_in_days"));
    session.role = json::requiredEnum<UserRole>(object, JsonKey("role"));
    const std::optional<QDateTime> issuedAt = json::optional(object, JsonKey("issued_at"), json::toDate);
    // Without "issued_at" the decode time in UTC is used, so decoding the same JSON at two moments
    // gives sessions that compare unequal.
    session.issuedAt = issuedAt ? *issuedAt : QDateTime::currentDateTimeUtc();
    return session;
}

QJsonObject TradeloomSession::toJson() const
{
    // issuedAt goes out through referenceSecondsFromDate rather than as a date string.
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("expires_in_days"), expiresInDays},
        {QStringLiteral("issued_at"), json::referenceSecondsFromDate(issuedAt)},
        {QStringLiteral("role"), rawValue(role)},
        {QStringLiteral("token_type"), tokenType},
    };
}
