/*
 * Holds stateless rules for the map view: filters that ignore tiny region and camera changes,
 * snapping of positions to half points, name-plate widths, the region that frames a cluster, the
 * delay of a deferred flush, whether a result needs its annotations rebuilt, and which ad shows in
 * the current hour. Each function takes all its input as arguments and returns its decision.
 * refreshActiveAd returns the next rotation state for the caller to store and pass back on the
 * next call.
 */
#include "map/MapRules.h"

#include <algorithm>
#include <cmath>

namespace MapRules {

namespace {

// The larger of two changes in latitude and longitude, each as a share of the current span.
double relativeChange(const GeoRegion &current, double latitudeChange, double longitudeChange)
{
    // Flooring each span at kMinimumSpan keeps a zero or tiny span from giving a division by zero
    // or an enormous share.
    const double latSpan = std::max(current.span.latitudeDelta, kMinimumSpan);
    const double lonSpan = std::max(current.span.longitudeDelta, kMinimumSpan);
    return std::max(std::abs(latitudeChange) / latSpan, std::abs(longitudeChange) / lonSpan);
}

// Round half away from zero, as the platform's rounding does.
double roundHalfAway(double value)
{
    return std::round(value);
}

} // namespace

bool isMicroRegionChange(const MicroFilterState &state, const GeoRegion &current, const GeoRegion &requested)
{
    // With the filter off, every change counts as real.
    if (!state.filterOn())
        return false;
    // A NaN move compares false below and so is never taken for jitter.
    const double centerMove = relativeChange(current, requested.center.latitude - current.center.latitude,
                                             requested.center.longitude - current.center.longitude);
    // For example, a latitude span of 0.1 and a centre move of 0.001 give a share of 0.01, which
    // is compared with kMicroChangeThreshold.
    if (!(centerMove < kMicroChangeThreshold))
        return false;
    const double spanChange =
        relativeChange(current, requested.span.latitudeDelta - current.span.latitudeDelta,
                       requested.span.longitudeDelta - current.span.longitudeDelta);
    return spanChange < kMicroChangeThreshold;
}

bool isMicroCameraChange(const MicroFilterState &state, const GeoRegion &current,
                         const GeoCoordinate &currentCameraCenter, double currentDistance,
                         const GeoCoordinate &requestedCameraCenter, double requestedDistance)
{
    if (!state.filterOn())
        return false;
    const double centerMove =
        relativeChange(current, requestedCameraCenter.latitude - currentCameraCenter.latitude,
                       requestedCameraCenter.longitude - currentCameraCenter.longitude);
    const double distanceChange =
        std::abs(requestedDistance - currentDistance) / std::max(currentDistance, 1.0);
    return centerMove < kMicroChangeThreshold && distanceChange < kMicroChangeThreshold;
}

std::optional<QPointF> snappedPosition(QPointF requested, QPointF current, bool motionGuardActive,
                                       bool protectedSettleActive)
{
    // A position at exactly (0, 0) counts as not yet placed, so the 2-point dead zone below does
    // not hold it there.
    const bool atOrigin = current.x() == 0 && current.y() == 0;
    if (!motionGuardActive && !protectedSettleActive && !atOrigin &&
        std::abs(requested.x() - current.x()) <= 2.0 && std::abs(requested.y() - current.y()) <= 2.0)
        return std::nullopt;
    // Doubling, rounding and halving gives the nearest half point. For example, 10.3 becomes 20.6,
    // then 21, then 10.5; 10.25 becomes 20.5, then 21, then 10.5; and −10.25 becomes −10.5.
    const QPointF snapped(roundHalfAway(requested.x() * 2) / 2, roundHalfAway(requested.y() * 2) / 2);
    // Returns nullopt when the position needs no move.
    if (snapped.x() == current.x() && snapped.y() == current.y())
        return std::nullopt;
    return snapped;
}

double namePlateWidth(double measuredTextWidth)
{
    // For example, a text width of 57.2 becomes 58 plus the padding before the clamp.
    const double width = std::ceil(measuredTextWidth) + kNamePlatePadding;
    return std::clamp(width, kNamePlateMinWidth, kNamePlateMaxWidth);
}

GeoRegion clusterRegion(const QList<GeoCoordinate> &members, const GeoCoordinate &clusterCoordinate)
{
    QList<double> latitudes;
    QList<double> longitudes;
    for (const GeoCoordinate &member : members) {
        // Members with non-finite coordinates are dropped. Latitudes are clamped to ±90.
        if (std::isfinite(member.latitude) && std::isfinite(member.longitude)) {
            latitudes.append(std::clamp(member.latitude, -90.0, 90.0));
            longitudes.append(mapview::wrapLongitude(member.longitude));
        }
    }
    // When no member is usable, the cluster's own coordinate is framed, without the latitude
    // clamp.
    if (latitudes.isEmpty()) {
        latitudes.append(clusterCoordinate.latitude);
        longitudes.append(mapview::wrapLongitude(clusterCoordinate.longitude));
    }
    const auto [minLat, maxLat] = std::minmax_element(latitudes.cbegin(), latitudes.cend());

    // The narrowest longitude interval holding every member is the circle minus its largest empty gap;
    // for members on both sides of the 180th meridian that interval crosses it.
    std::sort(longitudes.begin(), longitudes.end());
    // For example, sorted longitudes −170 and 170 start with a 20° gap across the meridian. The
    // 340° gap between them is larger, so west becomes 170 and east becomes 190. The centre is 180
    // and the width 20° before the zoom factor. A single member gives a zero width, which is
    // raised to kClusterMinimumSpan.
    double largestGap = longitudes.front() + 360.0 - longitudes.back(); // the gap across the meridian
    double west = longitudes.front();
    double east = longitudes.back();
    for (qsizetype i = 1; i < longitudes.size(); ++i) {
        const double gap = longitudes[i] - longitudes[i - 1];
        if (gap > largestGap) {
            largestGap = gap;
            west = longitudes[i];
            east = longitudes[i - 1] + 360.0;
        }
    }

    GeoRegion region;
    region.center.latitude = (*minLat + *maxLat) * 0.5;
    // east can exceed 180, so the midpoint is wrapped again.
    region.center.longitude = mapview::wrapLongitude((west + east) * 0.5);
    region.span.latitudeDelta =
        std::min(std::max((*maxLat - *minLat) * kClusterZoomFactor, kClusterMinimumSpan), 180.0);
    region.span.longitudeDelta =
        std::min(std::max((east - west) * kClusterZoomFactor, kClusterMinimumSpan), 360.0);
    return region;
}

double deferredFlushDelay(double secondsSinceWaitBegan)
{
    return std::max(kDeferredFlushTimeout - secondsSinceWaitBegan, kDeferredFlushMinimumDelay);
}

ApplyDecision decideApply(const ApplyInput &input)
{
    ApplyDecision decision;
    // Annotations are skipped only when the profiles are equal and the pins match the last applied
    // ones.
    decision.needsAnnotations = !(input.profilesEqual && input.lastClusterPins.has_value() &&
                                  *input.lastClusterPins == input.clusterPins);
    if (decision.needsAnnotations) {
        // When both profile lists are empty, nothing is drawn and the result is only recorded.
        if (input.lastProfilesEmpty && input.newProfilesEmpty) {
            decision.needsAnnotations = false;
            decision.recordOnly = true;
        } else {
            // Equal pins with changed profiles update the annotations without a rebuild.
            decision.rebuild =
                !input.lastClusterPins.has_value() || *input.lastClusterPins != input.clusterPins;
        }
    }
    decision.isNewRequest =
        !input.lastAppliedRequestID.has_value() || *input.lastAppliedRequestID != input.requestID;
    return decision;
}

qint64 hourIndex(const QDateTime &moment)
{
    // For example, −1 s gives −((1 + 3599) / 3600) = −1, −3600 s gives −1, and −3601 s gives −2.
    const qint64 seconds = moment.toSecsSinceEpoch();
    // Floor division, so moments before 1970 fall into the right hour too.
    return seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
}

AdRotationState refreshActiveAd(const AdRotationState &state, int eligibleCount, const QDateTime &moment,
                                const QTimeZone &zone, const std::function<int(int)> &randomIndex)
{
    // Without eligible ads the whole state is cleared, stored hour included.
    if (eligibleCount <= 0)
        return {};
    // The minute is read in the given zone, but the hour index counts whole hours from the epoch
    // whatever the zone.
    const int minute = moment.toTimeZone(zone).time().minute();
    const qint64 hour = hourIndex(moment);
    AdRotationState next = state;
    // Past kAdLastMinute no ad shows. The stored hour is kept, and because the index is cleared, a
    // new ad is picked when the minute falls back in range.
    if (minute > kAdLastMinute) {
        next.activeAdIndex.reset();
        return next;
    }
    if (state.activeAdHour == hour && state.activeAdIndex.has_value())
        return next;
    // The clamp keeps an out-of-range result of randomIndex within 0 to eligibleCount − 1.
    const int index = std::clamp(randomIndex(eligibleCount), 0, eligibleCount - 1);
    next.activeAdIndex = index;
    next.activeAdHour = hour;
    return next;
}

bool isInitialMapSizeLargeEnough(QSizeF size)
{
    // Both sides must be strictly larger than the minimum.
    return size.width() > kInitialMapMinimumSide && size.height() > kInitialMapMinimumSide;
}

bool isSameInitialMapSize(QSizeF a, QSizeF b)
{
    return std::abs(a.width() - b.width()) < kInitialMapSizeTolerance &&
           std::abs(a.height() - b.height()) < kInitialMapSizeTolerance;
}

} // namespace MapRules
