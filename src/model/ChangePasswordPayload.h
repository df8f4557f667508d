/*
 * Holds the password-change fields and writes both passwords as one JSON object under snake_case
 * keys.
 */
#pragma once

#include <QJsonObject>
#include <QString>

struct ChangePasswordPayload
{
    QString currentPassword;
    QString newPassword;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("current_password"), currentPassword},
                           {QStringLiteral("new_password"), newPassword}};
    }

    bool operator==(const ChangePasswordPayload &) const = default;
};
