/*
 * Decodes the avatar upload reply into the avatar's URL. The "avatar_url" text is parsed in strict
 * mode. An empty or invalid URL throws a DecodingError carrying a translated description for the
 * member, so a decoded response always holds a valid URL.
 */
#pragma once

#include <QCoreApplication>
#include <QUrl>

#include "model/JsonCoding.h"

// Reply of the avatar upload.
struct AvatarResponse
{
    QUrl avatarURL;

    static AvatarResponse fromJson(const QJsonValue &value)
    {
        const QJsonObject object = json::asObject(value);
        const QString text = json::requiredString(object, JsonKey("avatar_url"));
        const std::optional<QUrl> url = json::parseUrl(text);
        if (!url)
            json::throwInvalid(JsonKey("avatar_url"),
                               QCoreApplication::translate("AvatarResponse", "Invalid avatar URL"));
        return AvatarResponse{*url};
    }

    bool operator==(const AvatarResponse &) const = default;
};
