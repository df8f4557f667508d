#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QTimeZone>

#include "platform/map/MapGeometry.h"

// The map screen's decisions that need no widget: kept apart so that they can be checked exhaustively.
namespace MapRules {

using GeoCoordinate = mapview::Coordinate;
using GeoRegion = mapview::CoordinateRegion;

// Share of the visible span below which a requested move counts as jitter.
inline constexpr double kMicroChangeThreshold = 0.004;
inline constexpr double kMinimumSpan = 1e-6;

struct MicroFilterState
{
    bool ignoresMicroCameraChanges = false;
    bool motionGuardActive = false;
    bool protectedSettleActive = false;
    bool filterOn() const
    {
        return ignoresMicroCameraChanges && !motionGuardActive && !protectedSettleActive;
    }
};

// True when a region request moves the centre and changes the span by less than 0.4 % of the current span.
bool isMicroRegionChange(const MicroFilterState &state, const GeoRegion &current, const GeoRegion &requested);

// The camera variant: the centre rule with a relative change of the camera distance instead of the span.
bool isMicroCameraChange(const MicroFilterState &state, const GeoRegion &current,
                         const GeoCoordinate &currentCameraCenter, double currentDistance,
                         const GeoCoordinate &requestedCameraCenter, double requestedDistance);

// Half-point snapping of pin layers; none when the pin must stay where it is.
std::optional<QPointF> snappedPosition(QPointF requested, QPointF current, bool motionGuardActive,
                                       bool protectedSettleActive);

// Width of the name plate under a pin, given the measured text width.
inline constexpr double kNamePlateMinWidth = 54;
inline constexpr double kNamePlateMaxWidth = 220;
inline constexpr double kNamePlatePadding = 18;
double namePlateWidth(double measuredTextWidth);

// Region that shows all cluster members with room around them. Members far apart or on both sides of
// the 180th meridian still give a valid region (spans capped, centre normalised).
inline constexpr double kClusterZoomFactor = 2.4;
inline constexpr double kClusterMinimumSpan = 0.005;
GeoRegion clusterRegion(const QList<GeoCoordinate> &members, const GeoCoordinate &clusterCoordinate);

// Wide-span deferral of annotation work.
inline constexpr double kWideSpanThreshold = 8.0;
inline constexpr double kDeferredFlushTimeout = 0.9;
inline constexpr double kDeferredFlushMinimumDelay = 0.05;
inline bool isWideSpan(double latitudeDelta)
{
    return latitudeDelta > kWideSpanThreshold;
}
// Seconds until a waiting update is flushed, given the seconds since the wait began.
double deferredFlushDelay(double secondsSinceWaitBegan);

// What one apply has to do, from what was last taken over and what is asked for now.
struct ApplyInput
{
    bool profilesEqual = false;    // the last list equals the new one, every field of every profile
    bool lastProfilesEmpty = true; // nothing was taken over yet or an empty list
    bool newProfilesEmpty = true;
    std::optional<bool> lastClusterPins;
    bool clusterPins = true;
    std::optional<quint64> lastAppliedRequestID;
    quint64 requestID = 0;
};

struct ApplyDecision
{
    bool needsAnnotations = false;
    bool rebuild = false;
    bool isNewRequest = false;
    // Both lists empty: only record the list and the mode.
    bool recordOnly = false;
    bool operator==(const ApplyDecision &) const = default;
};

ApplyDecision decideApply(const ApplyInput &input);

// Hourly ad rotation: an ad in minutes 0 to 9 of each local hour, one random pick per UTC hour index.
struct AdRotationState
{
    std::optional<int> activeAdIndex; // index into the eligible list it was chosen from
    std::optional<qint64> activeAdHour;
    bool operator==(const AdRotationState &) const = default;
};

inline constexpr int kAdLastMinute = 9;
qint64 hourIndex(const QDateTime &moment);
// randomIndex(n) returns a value in [0, n).
AdRotationState refreshActiveAd(const AdRotationState &state, int eligibleCount, const QDateTime &moment,
                                const QTimeZone &zone, const std::function<int(int)> &randomIndex);

// The screen holds the map back until it kept one size above this for the settle interval.
inline constexpr double kInitialMapMinimumSide = 100;
inline constexpr double kInitialMapSizeTolerance = 1;
bool isInitialMapSizeLargeEnough(QSizeF size);
bool isSameInitialMapSize(QSizeF a, QSizeF b);

} // namespace MapRules
