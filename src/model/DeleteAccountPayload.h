#pragma once

#include <QJsonObject>
#include <QString>

// Account deletion body: the member's current password.
struct DeleteAccountPayload
{
    QString password;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("password"), password}}; }

    bool operator==(const DeleteAccountPayload &) const = default;
};
