#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "model/UserRole.h"

class QJsonValue;

// The signed-in session as the server issues it.
struct TradeloomSession
{
    QString accessToken;
    QString tokenType;
    qint64 expiresInDays = 0;
    UserRole role = UserRole::User;
    QDateTime issuedAt;

    // A missing "issued_at" means now.
    static TradeloomSession fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const TradeloomSession &) const = default;
};
