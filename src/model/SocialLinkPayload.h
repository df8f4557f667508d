/*
 * A social link as sent when saving: title and address as plain strings, written as a two-key JSON
 * object.
 */
#pragma once

#include <QJsonObject>
#include <QString>

struct SocialLinkPayload
{
    QString title;
    QString url;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("url"), url}};
    }

    bool operator==(const SocialLinkPayload &) const = default;
};
