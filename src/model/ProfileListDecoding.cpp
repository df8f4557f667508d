/*
 * Decodes a server's profile list, leaving out and counting entries that cannot be read.
 * fromJsonText first parses the whole text; only if that fails and JsonListSplitter can cut it
 * into entries is each entry parsed alone through appendJsonEntry. skip keeps only the first
 * error, and requireSomeReadable rethrows it when no profile could be read.
 */
#include "model/ProfileListDecoding.h"

#include <QJsonArray>
#include <QJsonValue>

#include "model/JsonListSplitter.h"

void ProfileListDecoding::skip(const DecodingError &error, qsizetype position)
{
    // Later errors are only counted; the kept one has its path nested under the entry's position.
    if (!firstSkipped)
        firstSkipped = error.nestedIn(QLatin1Char('[') + QString::number(position) + QLatin1Char(']'));
    ++skipped;
}

void ProfileListDecoding::appendJson(const QJsonArray &entries, qsizetype firstPosition)
{
    profiles.reserve(profiles.size() + entries.size());
    qsizetype position = firstPosition;
    for (const QJsonValueConstRef entry : entries) {
        try {
            profiles.append(TradeloomProfile::fromJson(entry));
        } catch (const DecodingError &error) {
            skip(error, position);
        }
        // Skipped entries still advance the position, so each error names the entry's real place
        // in the list.
        ++position;
    }
}

void ProfileListDecoding::appendJsonEntry(QByteArrayView entry, qsizetype position)
{
    QByteArray list;
    list.reserve(entry.size() + 2);
    // The brackets let the entry be parsed as a one-entry list.
    list.append('[').append(entry).append(']');
    QJsonArray parsed;
    try {
        // In a list of its own the entry stands as deep as it stood in the list it came from.
        parsed = json::asArray(parseJsonDocument(list));
    } catch (const DecodingError &error) {
        return skip(error, position);
    }
    // A slice that parses to zero or several values is left out as corrupt rather than decoded.
    if (parsed.size() != 1)
        return skip(DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                                  QStringLiteral("The entry is not one value.")),
                    position);
    try {
        profiles.append(TradeloomProfile::fromJson(parsed.at(0)));
    } catch (const DecodingError &error) {
        skip(error, position);
    }
}

void ProfileListDecoding::append(ProfileListDecoding &&later)
{
    if (profiles.isEmpty())
        profiles = std::move(later.profiles);
    else
        profiles.append(std::move(later.profiles));
    later.profiles = {};
    // The earlier part's first error wins, since it comes first in list order.
    if (!firstSkipped)
        firstSkipped = std::move(later.firstSkipped);
    skipped += later.skipped;
}

void ProfileListDecoding::requireSomeReadable() const
{
    // A list with no entries at all has no error to throw and decodes to an empty result.
    if (profiles.isEmpty() && firstSkipped)
        throw *firstSkipped;
}

ProfileListDecoding ProfileListDecoding::fromJson(const QJsonValue &value)
{
    ProfileListDecoding result;
    result.appendJson(json::asArray(value), 0);
    result.requireSomeReadable();
    return result;
}

ProfileListDecoding ProfileListDecoding::fromJsonText(const QByteArray &json)
{
    QJsonValue parsed;
    try {
        parsed = parseJsonDocument(json);
    } catch (const DecodingError &) {
        const std::optional<std::vector<QByteArrayView>> entries = JsonListSplitter::entriesOf(json);
        if (!entries)
            throw;
        ProfileListDecoding result;
        result.profiles.reserve(qsizetype(entries->size()));
        for (std::size_t i = 0; i < entries->size(); ++i)
            result.appendJsonEntry((*entries)[i], qsizetype(i));
        result.requireSomeReadable();
        return result;
    }
    return fromJson(parsed);
}
