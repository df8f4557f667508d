/*
 * Builds the JSON body of a report or block request from a member id, a reason and free text.
 */
#pragma once

#include <QJsonObject>
#include <QString>

#include "model/ModerationReason.h"

// Report and block body.
struct ModerationPayload
{
    qint64 userID = 0;
    ModerationReason reason = ModerationReason::Other;
    QString details;

    QJsonObject toJson() const
    {
        // The reason is sent as its raw string, for example "sexual_content" for SexualContent,
        // not as its enum position.
        return QJsonObject{{QStringLiteral("details"), details},
                           {QStringLiteral("reason"), rawValue(reason)},
                           {QStringLiteral("user_id"), userID}};
    }

    bool operator==(const ModerationPayload &) const = default;
};
