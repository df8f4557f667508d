#pragma once

#include <QPointF>
#include <QRectF>

// Web-mercator geometry of the map: geographic coordinates and spans, and map points in world units
// (the whole world is kMapWorldSize units wide and tall, x grows eastwards, y southwards).
namespace mapview {

inline constexpr double kMapWorldSize = 268435456.0; // 256 * 2^20
inline constexpr double kMaxLatitude = 85.0511287798066;
inline constexpr double kEarthRadius = 6378137.0;

struct Coordinate
{
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate &) const = default;
};

struct CoordinateSpan
{
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan &) const = default;
};

struct CoordinateRegion
{
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion &) const = default;
};

struct MapPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint &) const = default;
};

struct MapSize
{
    double width = 0;
    double height = 0;
    bool operator==(const MapSize &) const = default;
};

struct MapRect
{
    MapPoint origin;
    MapSize size;
    bool operator==(const MapRect &) const = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isNull() const { return size.width <= 0 || size.height <= 0; }
    bool contains(MapPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};

// Margins around a visible map rect, in widget points.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets &) const = default;
};

// The viewpoint above the map. Heading and pitch stay 0: the map is flat and north-up. The distance is
// the visible ground height at the centre, in metres.
struct MapCamera
{
    Coordinate centerCoordinate;
    double centerCoordinateDistance = 0;
    double heading = 0;
    double pitch = 0;
    bool operator==(const MapCamera &) const = default;
};

MapPoint mapPointForCoordinate(Coordinate coordinate);
Coordinate coordinateForMapPoint(MapPoint point);
// The region covering a map rect: the centre of the rect and the latitude and longitude it spans.
CoordinateRegion regionForMapRect(const MapRect &rect);
// The map rect covering a region (after sanitising it).
MapRect mapRectForRegion(const CoordinateRegion &region);
// Metres per map point at a latitude.
double metersPerMapPointAtLatitude(double latitude);

// Any region turned into a drawable one: NaN and infinite values fall back to the defaults, negative
// spans become positive, latitudes are clamped to the mercator range, longitudes wrapped into
// [-180, 180), spans limited to the world.
CoordinateRegion sanitizedRegion(const CoordinateRegion &region);
bool isValidCoordinate(Coordinate coordinate);
double wrapLongitude(double longitude);

} // namespace mapview
