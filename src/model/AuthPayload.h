/*
 * Holds the sign-in fields and writes them as one JSON object under snake_case keys. termsAccepted
 * starts false, so a body built without setting it reports the terms as not accepted.
 */
#pragma once

#include <QJsonObject>
#include <QString>

// Sign-in body.
struct AuthPayload
{
    QString email;
    QString password;
    bool termsAccepted = false;
    QString termsVersion;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("terms_accepted"), termsAccepted},
                           {QStringLiteral("terms_version"), termsVersion}};
    }

    bool operator==(const AuthPayload &) const = default;
};
