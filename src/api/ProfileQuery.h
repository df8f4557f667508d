#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QUrl>

#include "model/ProfileFilters.h"

// The map region a map-area search covers: a centre and a span, in degrees.
struct VisibleMapRegion
{
    double centerLatitude = 0;
    double centerLongitude = 0;
    double latitudeDelta = 0;
    double longitudeDelta = 0;

    bool operator==(const VisibleMapRegion &) const = default;
};

// The profile request: which path it asks and its query items, in order.
struct ProfileQuery
{
    QString path;
    QList<std::pair<QString, QString>> items;

    static ProfileQuery make(const ProfileFilters &filters, const std::optional<VisibleMapRegion> &region);

    // The endpoint URL under the base with the items as its query; none when the result is not a valid URL.
    std::optional<QUrl> url(const QUrl &baseURL) const;

    // The query text, each name and value percent-encoded as a query component ("+" too).
    QByteArray encodedQuery() const;

    // Shortest text that reads back as the same double, with ".0" on whole numbers.
    static QString formatCoordinate(double value);

    bool operator==(const ProfileQuery &) const = default;
};

// The base URL with a relative path appended as path segments.
QUrl appendingPath(const QUrl &baseURL, const QString &relativePath);
