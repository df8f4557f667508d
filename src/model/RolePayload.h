/*
 * Holds the user and the new role for a role change and writes them as JSON.
 */
#pragma once

#include <QJsonObject>

#include "model/UserRole.h"

// Role change body.
struct RolePayload
{
    qint64 userID = 0;
    UserRole role = UserRole::User;

    QJsonObject toJson() const
    {
        // The role goes out as its raw string, not its case number.
        return QJsonObject{{QStringLiteral("role"), rawValue(role)}, {QStringLiteral("user_id"), userID}};
    }

    bool operator==(const RolePayload &) const = default;
};
