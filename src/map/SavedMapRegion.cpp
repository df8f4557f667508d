/*
 * Converts saved map views to and from a compact JSON array, and orders them by name. Each entry
 * is an object with a string id, a string name and four numbers. The kNumbers table pairs each
 * number's key with its field, so the decoder and the encoder read the same list. A whole list
 * fails to decode when any one entry fails, and fails to encode when any one number is not finite.
 */
#include "map/SavedMapRegion.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/TextTools.h"

namespace SavedMapRegionCoding {

namespace {

// The four numbers of a stored view, by key.
const std::pair<QLatin1StringView, double SavedMapRegion::*> kNumbers[] = {
    {QLatin1StringView("centerLatitude"), &SavedMapRegion::centerLatitude},
    {QLatin1StringView("centerLongitude"), &SavedMapRegion::centerLongitude},
    {QLatin1StringView("spanLatitudeDelta"), &SavedMapRegion::spanLatitudeDelta},
    {QLatin1StringView("spanLongitudeDelta"), &SavedMapRegion::spanLongitudeDelta},
};

} // namespace

std::optional<SavedMapRegion> decodeEntry(const QJsonValue &value)
{
    // Anything but an object, such as a bare string or an array inside the array, is refused
    // before any key is looked at.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    // QUuid::fromString also accepts the braced 38-character form; the length test refuses it, so
    // only the bare hyphenated form is read.
    const QUuid uuid = QUuid::fromString(id.toString());
    // The stored form is exactly the 36-character text.
    if (uuid.isNull() || id.toString().size() != 36)
        return std::nullopt;
    SavedMapRegion region;
    region.id = uuid;
    region.name = name.toString();
    // A missing key yields an undefined value, which fails isDouble, so the entry is refused as
    // soon as any of the four keys is absent.
    for (const auto &[key, member] : kNumbers) {
        const QJsonValue number = object.value(key);
        if (!number.isDouble())
            return std::nullopt;
        region.*member = number.toDouble();
    }
    return region;
}

std::optional<QJsonObject> encodeEntry(const SavedMapRegion &region)
{
    QJsonObject object;
    // The id is written without braces and in upper case, so it is 36 characters long and
    // decodeEntry can read it back.
    object.insert(QLatin1String("id"), region.id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QLatin1String("name"), region.name);
    for (const auto &[key, member] : kNumbers) {
        const double number = region.*member;
        // JSON has no form for NaN or infinity, so the entry is refused instead of being written
        // with a changed value.
        if (!std::isfinite(number))
            return std::nullopt;
        object.insert(key, number);
    }
    return object;
}

std::optional<QList<SavedMapRegion>> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON that is not an array, such as an object, is refused as well; an empty array
    // decodes to an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SavedMapRegion> regions;
    const QJsonArray array = document.array();
    regions.reserve(array.size());
    for (const QJsonValue &value : array) {
        std::optional<SavedMapRegion> region = decodeEntry(value);
        if (!region)
            return std::nullopt;
        regions.append(*region);
    }
    return regions;
}

std::optional<QByteArray> encode(const QList<SavedMapRegion> &regions)
{
    QJsonArray array;
    for (const SavedMapRegion &region : regions) {
        const std::optional<QJsonObject> object = encodeEntry(region);
        if (!object)
            return std::nullopt;
        array.append(*object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void sortByName(QList<SavedMapRegion> &regions)
{
    // With stable_sort, views whose names compare equal keep the order they had on input.
    std::stable_sort(regions.begin(), regions.end(), [](const SavedMapRegion &a, const SavedMapRegion &b) {
        return TextTools::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
}

} // namespace SavedMapRegionCoding
