#pragma once

#include <optional>

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "model/LinkURL.h"
#include "model/RawEnum.h"

class QJsonValue;

// The platforms a social link is recognised as, in the order they are tried.
enum class SocialLinkPlatform
{
    Behance,
    Bluesky,
    Bumble,
    Cnn,
    Discord,
    Dribbble,
    EpicGames,
    Etsy,
    Facebook,
    Github,
    Gitlab,
    Instagram,
    Linkedin,
    Medium,
    MicrosoftTeams,
    Pinterest,
    Reddit,
    Reuters,
    Shopify,
    Slack,
    Snapchat,
    Soundcloud,
    Spotify,
    Steam,
    Substack,
    Telegram,
    Threads,
    Tiktok,
    Tinder,
    Twitch,
    Twitter,
    Vimeo,
    Whatsapp,
    Youtube,
};

// The key of a platform is also the name of its icon.
template <>
struct RawEnumTraits<SocialLinkPlatform>
{
    static constexpr const char *typeName = "SocialLinkPlatform";
    static constexpr std::array rawValues{
        QLatin1StringView("behance"),    QLatin1StringView("bluesky"),  QLatin1StringView("bumble"),
        QLatin1StringView("cnn"),        QLatin1StringView("discord"),  QLatin1StringView("dribbble"),
        QLatin1StringView("epicGames"),  QLatin1StringView("etsy"),     QLatin1StringView("facebook"),
        QLatin1StringView("github"),     QLatin1StringView("gitlab"),   QLatin1StringView("instagram"),
        QLatin1StringView("linkedin"),   QLatin1StringView("medium"),   QLatin1StringView("microsoftTeams"),
        QLatin1StringView("pinterest"),  QLatin1StringView("reddit"),   QLatin1StringView("reuters"),
        QLatin1StringView("shopify"),    QLatin1StringView("slack"),    QLatin1StringView("snapchat"),
        QLatin1StringView("soundcloud"), QLatin1StringView("spotify"),  QLatin1StringView("steam"),
        QLatin1StringView("substack"),   QLatin1StringView("telegram"), QLatin1StringView("threads"),
        QLatin1StringView("tiktok"),     QLatin1StringView("tinder"),   QLatin1StringView("twitch"),
        QLatin1StringView("twitter"),    QLatin1StringView("vimeo"),    QLatin1StringView("whatsapp"),
        QLatin1StringView("youtube")};
};

inline QString key(SocialLinkPlatform platform)
{
    return rawValue(platform);
}

// The first platform one of whose search words occurs in the link's title, host or address.
std::optional<SocialLinkPlatform> recognizePlatform(const QString &title, const QUrl &url);

struct SocialLink
{
    qint64 id = 0;
    QString title;
    LinkURL url;

    // Never fails on "id" or "title"; a missing or unparsable "url" fails.
    static SocialLink fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Key of the recognised platform (also its icon name), or none.
    std::optional<QString> platformKey() const;
    std::optional<SocialLinkPlatform> platform() const { return recognizePlatform(title, url); }

    bool operator==(const SocialLink &) const = default;
};

size_t qHash(const SocialLink &link, size_t seed = 0) noexcept;
