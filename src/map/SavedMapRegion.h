#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// A named map view kept on this computer.
struct SavedMapRegion
{
    QUuid id;
    QString name;
    double centerLatitude = 0;
    double centerLongitude = 0;
    double spanLatitudeDelta = 0;
    double spanLongitudeDelta = 0;
    bool operator==(const SavedMapRegion &) const = default;
};

namespace SavedMapRegionCoding {

// One stored entry; none when it lacks a key or has a mistyped one.
std::optional<SavedMapRegion> decodeEntry(const QJsonValue &value);
// None when a number cannot be written as JSON (not finite).
std::optional<QJsonObject> encodeEntry(const SavedMapRegion &region);
// The stored JSON array; none when any entry cannot be decoded or the text is no array.
std::optional<QList<SavedMapRegion>> decode(const QByteArray &json);
// None when a number cannot be written as JSON (not finite).
std::optional<QByteArray> encode(const QList<SavedMapRegion> &regions);
// Stable, locale-aware, case-insensitive order by name.
void sortByName(QList<SavedMapRegion> &regions);

} // namespace SavedMapRegionCoding
