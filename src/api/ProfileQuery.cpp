#include "api/ProfileQuery.h"

#include <QLocale>

#include "model/RawEnum.h"

namespace {

// Literal in a query component; everything else, "&", "=" and "+" included, is percent-encoded.
const QByteArray kQueryLiterals = QByteArrayLiteral("!$'()*,;:@/?");

} // namespace

QUrl appendingPath(const QUrl &baseURL, const QString &relativePath)
{
    QUrl url = baseURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relativePath);
    return url;
}

ProfileQuery ProfileQuery::make(const ProfileFilters &filters, const std::optional<VisibleMapRegion> &region)
{
    const QString query = filters.query.trimmed();
    ProfileQuery result;
    const bool browsing = query.isEmpty() && filters.selectedSkills.isEmpty() &&
                          filters.scope == ProfileScopeFilter::Everyone && !filters.hasAdvancedFilters();
    result.path = browsing ? QStringLiteral("profiles/map") : QStringLiteral("profiles/search");

    const auto addTrimmed = [&result](const QString &name, const QString &value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            result.items.append({name, trimmed});
    };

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
        const double halfLatitude = region->latitudeDelta / 2;
        const double halfLongitude = region->longitudeDelta / 2;
        result.items.append(
            {QStringLiteral("min_lat"), formatCoordinate(region->centerLatitude - halfLatitude)});
        result.items.append(
            {QStringLiteral("max_lat"), formatCoordinate(region->centerLatitude + halfLatitude)});
        result.items.append(
            {QStringLiteral("min_lon"), formatCoordinate(region->centerLongitude - halfLongitude)});
        result.items.append(
            {QStringLiteral("max_lon"), formatCoordinate(region->centerLongitude + halfLongitude)});
    }
    return result;
}

QByteArray ProfileQuery::encodedQuery() const
{
    QByteArray encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += '&';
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
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const bool plainWholeNumber = !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
                                  !text.contains(QLatin1String("inf")) &&
                                  !text.contains(QLatin1String("nan"));
    if (plainWholeNumber)
        text += QLatin1String(".0");
    return text;
}
