/*
 * Holds what a registration request sends and writes it as a flat JSON object with snake_case
 * keys.
 */
#pragma once

#include <QJsonObject>
#include <QString>

// Registration body: the answered challenge and its proof-of-work nonce in decimal.
struct RegistrationPayload
{
    QString email;
    QString password;
    QString displayName;
    QString challenge;
    // Kept as text, so it is written as a JSON string rather than a number.
    QString nonce;
    // Sent as a JSON boolean; it stays false unless it is set.
    bool termsAccepted = false;
    QString termsVersion;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("challenge"), challenge},
                           {QStringLiteral("display_name"), displayName},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("nonce"), nonce},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("terms_accepted"), termsAccepted},
                           {QStringLiteral("terms_version"), termsVersion}};
    }

    // The defaulted comparison covers every field, the password included.
    bool operator==(const RegistrationPayload &) const = default;
};
