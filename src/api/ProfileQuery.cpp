/*
 * Builds the profile request from the filters. make picks the map endpoint when nothing narrows
 * the list and the search endpoint otherwise, then adds each non-empty filter and, for a map-area
 * search with a region, the region's bounding box as ordered query items. encodedQuery
 * percent-encodes those items itself. url appends the path under the base URL, sets that text in
 * strict mode and returns nothing when the result is invalid.
 */
#include "api/ProfileQuery.h"

#include <cmath>

#include <QLocale>

#include "model/RawEnum.h"

namespace {

// Literal in a query component; everything else, "&", "=" and "+" included, is percent-encoded.
const QByteArray kQueryLiterals = QByteArrayLiteral("!$'()*,;:@/?");

// The service reads the longitudes of a box as a plain range within [-180, 180]. A box beyond it is
// brought in by whole turns; one across the 180th meridian (the map's own moves make them) asks for every
// longitude, and the list then keeps the members in view.
std::pair<double, double> serviceLongitudes(double west, double east)
{
    // A box already in range, or one with a non-finite edge, is returned unchanged.
    if ((west >= -180 && east <= 180) || !std::isfinite(west) || !std::isfinite(east))
        return {west, east};
    if (east - west < 360) {
        // turns is the whole number of 360° steps that brings west into [-180, 180). With west 190
        // and east 210, floor(370/360) gives 360 and the box becomes -170..-150. With west 170 and
        // east 200, turns is 0 and east stays above 180, so the box crosses the meridian and gets
        // the full range.
        const double turns = 360 * std::floor((west + 180) / 360);
        if (east - turns <= 180)
            return {west - turns, east - turns};
    }
    return {-180.0, 180.0};
}

} // namespace

QUrl appendingPath(const QUrl &baseURL, const QString &relativePath)
{
    QUrl url = baseURL;
    QString path = url.path();
    // The slash is added only when missing, so bases of /api and /api/ both give
    // /api/profiles/map.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relativePath);
    return url;
}

ProfileQuery ProfileQuery::make(const ProfileFilters &filters, const std::optional<VisibleMapRegion> &region)
{
    const QString query = filters.query.trimmed();
    ProfileQuery result;
    // The query was trimmed first, so a whitespace-only query still counts as browsing.
    const bool browsing = query.isEmpty() && filters.selectedSkills.isEmpty() &&
                          filters.scope == ProfileScopeFilter::Everyone && !filters.hasAdvancedFilters();
    result.path = browsing ? QStringLiteral("profiles/map") : QStringLiteral("profiles/search");

    const auto addTrimmed = [&result](const QString &name, const QString &value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            result.items.append({name, trimmed});
    };

    // Friends is the only scope sent as an item; MapArea shows only through the box below, and
    // only when a region is given.
    if (filters.scope == ProfileScopeFilter::Friends)
        result.items.append({QStringLiteral("scope"), QStringLiteral("friends")});
    addTrimmed(QStringLiteral("q"), query);
    if (!filters.selectedSkills.isEmpty())
        result.items.append({QStringLiteral("skills"), filters.selectedSkills.join(QLatin1Char(','))});
    addTrimmed(QStringLiteral("language"), filters.language);
    addTrimmed(QStringLiteral("ilife"), filters.iLife);
    addTrimmed(QStringLiteral("city"), filters.city);
    addTrimmed(QStringLiteral("country"), filters.country);
    if (filters.accountType)
        result.items.append({QStringLiteral("account_type"), rawValue(*filters.accountType)});
    if (filters.scope == ProfileScopeFilter::MapArea && region) {
        // Edges are centre ± half the span: centre latitude 10 with delta 4 gives min_lat 8.0 and
        // max_lat 12.0.
        const double halfLatitude = region->latitudeDelta / 2;
        const double halfLongitude = region->longitudeDelta / 2;
        result.items.append(
            {QStringLiteral("min_lat"), formatCoordinate(region->centerLatitude - halfLatitude)});
        result.items.append(
            {QStringLiteral("max_lat"), formatCoordinate(region->centerLatitude + halfLatitude)});
        const auto [west, east] = serviceLongitudes(region->centerLongitude - halfLongitude,
                                                    region->centerLongitude + halfLongitude);
        result.items.append({QStringLiteral("min_lon"), formatCoordinate(west)});
        result.items.append({QStringLiteral("max_lon"), formatCoordinate(east)});
    }
    return result;
}

QByteArray ProfileQuery::encodedQuery() const
{
    QByteArray encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += '&';
        // As "+" is encoded, a skill such as C++ goes out as C%2B%2B rather than being read as
        // spaces.
        encoded += QUrl::toPercentEncoding(name, kQueryLiterals) + '=' +
                   QUrl::toPercentEncoding(value, kQueryLiterals);
    }
    return encoded;
}

std::optional<QUrl> ProfileQuery::url(const QUrl &baseURL) const
{
    QUrl url = appendingPath(baseURL, path);
    if (!items.isEmpty())
        url.setQuery(QString::fromLatin1(encodedQuery()), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString ProfileQuery::formatCoordinate(double value)
{
    // 12.5 stays 12.5 and 8 becomes 8, which gets ".0" below; text with an exponent, such as
    // 1e+21, or an inf or nan value is left as it is.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const bool plainWholeNumber = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                                  !text.contains(QLatin1String("inf")) &&
                                  !text.contains(QLatin1String("nan"));
    if (plainWholeNumber)
        text += QLatin1String(".0");
    return text;
}
