/*
 * Decodes and encodes a member's social link and guesses which platform a link belongs to.
 * fromJson accepts any id it can read and falls back to 0, and it supplies a default title. It
 * fails only when the URL is missing or does not parse as a LinkURL. recognizePlatform lower-cases
 * the title, host and URL text together and searches them for words that name each platform.
 */
#include "model/SocialLink.h"

#include <QCoreApplication>

#include "model/JsonCoding.h"

namespace {

// Strict decimal: optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> parseDecimalId(const QString &text)
{
    // A leading sign is skipped for the digit check but kept for toLongLong, so "-12" gives -12.
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    // Empty text, or a lone sign, has no digits and is rejected.
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        // Only ASCII digits pass, so spaces, decimal points and exponent letters reject the text.
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // ok is false when the digits overflow 64 bits, for example "9223372036854775808", and then
    // there is no id.
    return ok ? std::optional(value) : std::nullopt;
}

qint64 lenientId(const QJsonObject &object)
{
    const QJsonValue value = object.value(JsonKey("id"));
    // A number that json::toInt64 refuses gives 0 instead of failing the whole link.
    if (value.isDouble()) {
        try {
            return json::toInt64(value, JsonKey("id"));
        } catch (const DecodingError &) {
            return 0;
        }
    }
    if (value.isString())
        return parseDecimalId(value.toString()).value_or(0);
    // Any other type, including null or a missing key, gives 0.
    return 0;
}

struct SearchWords
{
    SocialLinkPlatform platform;
    std::initializer_list<const char *> words;
};

} // namespace

SocialLink SocialLink::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    SocialLink link;
    link.id = lenientId(object);
    std::optional<QString> title = json::optionalString(object, JsonKey("title"));
    // A missing title becomes the translated "Link".
    link.title = title ? std::move(*title) : QCoreApplication::translate("SocialLink", "Link");
    const QString urlText = json::requiredString(object, JsonKey("url"));
    std::optional<LinkURL> url = LinkURL::parse(urlText);
    if (!url)
        json::throwInvalid(JsonKey("url"), QCoreApplication::translate("SocialLink", "Invalid URL"));
    link.url = std::move(*url);
    return link;
}

QJsonObject SocialLink::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("url"), json::urlText(url)}};
}

std::optional<QString> SocialLink::platformKey() const
{
    if (const auto found = platform())
        return key(*found);
    return std::nullopt;
}

std::optional<SocialLinkPlatform> recognizePlatform(const QString &title, const QUrl &url)
{
    const QString text =
        (title + QLatin1Char(' ') + url.host(QUrl::FullyDecoded) + QLatin1Char(' ') + json::urlText(url))
            .toLower();
    // Platforms whose raw value is not the text to look for get their own search words here. The
    // table is static, so it is built only once.
    static const SearchWords special[] = {
        {SocialLinkPlatform::EpicGames, {"epicgames", "epic games"}},
        {SocialLinkPlatform::MicrosoftTeams,
         {"microsoftteams", "microsoft teams", "teams.microsoft", "teams.live"}},
        {SocialLinkPlatform::Twitter, {"twitter", "x.com"}},
        {SocialLinkPlatform::Whatsapp, {"whatsapp", "wa.me"}},
        {SocialLinkPlatform::Youtube, {"youtube", "youtu.be"}},
    };
    // Cases are tried in declaration order and the first match wins, so text that names two
    // platforms gets the earlier one.
    for (const SocialLinkPlatform platform : allCases<SocialLinkPlatform>()) {
        const auto entry = std::find_if(std::begin(special), std::end(special),
                                        [platform](const SearchWords &w) { return w.platform == platform; });
        if (entry != std::end(special)) {
            for (const char *word : entry->words) {
                if (text.contains(QLatin1StringView(word)))
                    return platform;
            }
        } else if (text.contains(rawValueView(platform))) {
            // Every other key is already all lower case.
            return platform;
        }
    }
    return std::nullopt;
}

size_t qHash(const SocialLink &link, size_t seed) noexcept
{
    return qHashMulti(seed, link.id, link.title, link.url);
}
