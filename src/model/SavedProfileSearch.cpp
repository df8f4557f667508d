/*
 * Reads and writes saved searches in the settings format. A search is stored as an upper-case UUID
 * text id, a name, nested filters and a creation time in reference seconds. Reading goes through
 * the json helpers, and an id that is not a UUID is reported through json::throwCorrupted.
 */
#include "model/SavedProfileSearch.h"

#include "model/JsonCoding.h"

namespace {

QUuid toUuid(const QJsonValue &value, JsonKey key)
{
    const QString text = json::toString(value, key);
    // Only the canonical 36-character form, as it is written.
    const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    // A null id is accepted only for the nil UUID text. Any other text that does not parse,
    // including text of the wrong length, fails.
    if (id.isNull() && text != QLatin1StringView("00000000-0000-0000-0000-000000000000"))
        json::throwCorrupted(key, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return id;
}

} // namespace

QString uuidText(const QUuid &id)
{
    // QUuid::fromString reads either case, so a lower-case id in the settings is written back
    // upper-case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

SavedProfileSearch SavedProfileSearch::fromSettingsJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    SavedProfileSearch search;
    search.id = json::required(object, JsonKey("id"), toUuid);
    search.name = json::requiredString(object, JsonKey("name"));
    search.filters = json::required(object, JsonKey("filters"), [](const QJsonValue &v, JsonKey key) {
        return json::nested(v, key, ProfileFilters::fromSettingsJson);
    });
    // createdAt is read with json::toDate and written with referenceSecondsFromDate, so the two
    // must use the same reference.
    search.createdAt = json::required(object, JsonKey("createdAt"), json::toDate);
    return search;
}

QJsonObject SavedProfileSearch::toSettingsJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("filters"), filters.toSettingsJson()},
        {QStringLiteral("createdAt"), json::referenceSecondsFromDate(createdAt)},
    };
}

QList<SavedProfileSearch> SavedProfileSearch::listFromSettingsJson(const QJsonValue &value)
{
    return decodeList<SavedProfileSearch>(value, fromSettingsJson);
}

QJsonArray SavedProfileSearch::listToSettingsJson(const QList<SavedProfileSearch> &searches)
{
    QJsonArray array;
    for (const SavedProfileSearch &search : searches)
        array.append(search.toSettingsJson());
    return array;
}
