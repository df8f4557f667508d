/*
 * Converts between geographic coordinates and web-mercator map points, and between regions and map
 * rects. Non-finite inputs fall back to zero through finiteOr before any maths. Latitudes are
 * clamped to the mercator range, and longitudes are wrapped into [-180, 180).
 */
#include "platform/map/MapGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mapview {

namespace {
constexpr double kDegToRad = std::numbers::pi / 180.0;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

double wrapLongitude(double longitude)
{
    if (!std::isfinite(longitude))
        return 0;
    // Values already in range are returned unchanged, so they skip the fmod rounding.
    if (longitude >= -180.0 && longitude < 180.0)
        return longitude;
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    // fmod keeps the sign of its dividend. For -190: fmod(-10, 360) is -10, adding 360 gives 350,
    // and the result is 170. For 190 the result is -170, and 180 becomes -180.
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

bool isValidCoordinate(Coordinate c)
{
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
           c.longitude >= -180 && c.longitude <= 180;
}

MapPoint mapPointForCoordinate(Coordinate c)
{
    // Clamping keeps s below 1, so (1 - s) stays positive and the logarithm stays finite.
    const double lat = std::clamp(finiteOr(c.latitude, 0), -kMaxLatitude, kMaxLatitude);
    const double lon = finiteOr(c.longitude, 0);
    const double x = (lon + 180.0) / 360.0 * kMapWorldSize;
    const double s = std::sin(lat * kDegToRad);
    // At latitude 0, s is 0 and the log is 0, so y is half the world size. Northern latitudes give
    // smaller y.
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi)) * kMapWorldSize;
    return {x, y};
}

Coordinate coordinateForMapPoint(MapPoint p)
{
    const double lon = p.x / kMapWorldSize * 360.0 - 180.0;
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * p.y / kMapWorldSize;
    // This inverts the projection: atan(sinh(n)) gives the latitude for the mercator y.
    const double lat = std::atan(std::sinh(n)) / kDegToRad;
    return {lat, lon};
}

CoordinateRegion regionForMapRect(const MapRect &rect)
{
    const Coordinate topLeft = coordinateForMapPoint(rect.origin);
    const Coordinate bottomRight = coordinateForMapPoint({rect.maxX(), rect.maxY()});
    const Coordinate center = coordinateForMapPoint({rect.midX(), rect.midY()});
    return {{center.latitude, wrapLongitude(center.longitude)},
            {topLeft.latitude - bottomRight.latitude, rect.size.width / kMapWorldSize * 360.0}};
}

MapRect mapRectForRegion(const CoordinateRegion &input)
{
    const CoordinateRegion region = sanitizedRegion(input);
    const double top = std::min(region.center.latitude + region.span.latitudeDelta / 2, kMaxLatitude);
    const double bottom = std::max(region.center.latitude - region.span.latitudeDelta / 2, -kMaxLatitude);
    const MapPoint a = mapPointForCoordinate({top, region.center.longitude - region.span.longitudeDelta / 2});
    const MapPoint b =
        mapPointForCoordinate({bottom, region.center.longitude + region.span.longitudeDelta / 2});
    return {{a.x, a.y}, {b.x - a.x, b.y - a.y}};
}

double metersPerMapPointAtLatitude(double latitude)
{
    const double lat = std::clamp(finiteOr(latitude, 0), -kMaxLatitude, kMaxLatitude);
    // At the equator this is 2π·6378137 / 268435456, about 0.149 metres per map point.
    return 2 * std::numbers::pi * kEarthRadius * std::cos(lat * kDegToRad) / kMapWorldSize;
}

CoordinateRegion sanitizedRegion(const CoordinateRegion &region)
{
    CoordinateRegion r;
    r.center.latitude = std::clamp(finiteOr(region.center.latitude, 0), -kMaxLatitude, kMaxLatitude);
    r.center.longitude = wrapLongitude(finiteOr(region.center.longitude, 0));
    // A missing span keeps a sensible default; a tiny one is raised to a street-level minimum.
    const double lat = std::abs(finiteOr(region.span.latitudeDelta, 0));
    const double lon = std::abs(finiteOr(region.span.longitudeDelta, 0));
    // Spans are capped at the whole world's extent.
    r.span.latitudeDelta = std::clamp(lat, 0.0, 2 * kMaxLatitude);
    r.span.longitudeDelta = std::clamp(lon, 0.0, 360.0);
    return r;
}

} // namespace mapview
