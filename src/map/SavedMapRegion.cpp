#include "map/SavedMapRegion.h"

#include <algorithm>
#include <cmath>

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SavedMapRegionCoding {

namespace {

std::optional<SavedMapRegion> decodeOne(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    // The stored form is exactly the 36-character text.
    if (uuid.isNull() || id.toString().size() != 36)
        return std::nullopt;
    SavedMapRegion region;
    region.id = uuid;
    region.name = name.toString();
    const std::pair<const char *, double SavedMapRegion::*> numbers[] = {
        {"centerLatitude", &SavedMapRegion::centerLatitude},
        {"centerLongitude", &SavedMapRegion::centerLongitude},
        {"spanLatitudeDelta", &SavedMapRegion::spanLatitudeDelta},
        {"spanLongitudeDelta", &SavedMapRegion::spanLongitudeDelta},
    };
    for (const auto &[key, member] : numbers) {
        const QJsonValue number = object.value(QLatin1String(key));
        if (!number.isDouble())
            return std::nullopt;
        region.*member = number.toDouble();
    }
    return region;
}

} // namespace

std::optional<QList<SavedMapRegion>> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SavedMapRegion> regions;
    const QJsonArray array = document.array();
    regions.reserve(array.size());
    for (const QJsonValue &value : array) {
        std::optional<SavedMapRegion> region = decodeOne(value);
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
        for (double number : {region.centerLatitude, region.centerLongitude, region.spanLatitudeDelta,
                              region.spanLongitudeDelta}) {
            if (!std::isfinite(number))
                return std::nullopt;
        }
        QJsonObject object;
        object.insert(QLatin1String("id"), region.id.toString(QUuid::WithoutBraces).toUpper());
        object.insert(QLatin1String("name"), region.name);
        object.insert(QLatin1String("centerLatitude"), region.centerLatitude);
        object.insert(QLatin1String("centerLongitude"), region.centerLongitude);
        object.insert(QLatin1String("spanLatitudeDelta"), region.spanLatitudeDelta);
        object.insert(QLatin1String("spanLongitudeDelta"), region.spanLongitudeDelta);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void sortByName(QList<SavedMapRegion> &regions)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(regions.begin(), regions.end(),
                     [&collator](const SavedMapRegion &a, const SavedMapRegion &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

} // namespace SavedMapRegionCoding
