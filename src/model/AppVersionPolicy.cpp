/*
 * Reads the server's version policy from JSON and decides whether the running version is below the
 * minimum supported one. requiresUpdate calls compareVersions, which turns both strings into
 * numbers per dot-separated part with versionComponents and compares them part by part, so "1.10"
 * ranks above "1.9".
 */
#include "model/AppVersionPolicy.h"

#include <limits>

#include "model/JsonCoding.h"

AppVersionPolicy AppVersionPolicy::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    AppVersionPolicy policy;
    policy.minimumSupported = json::optionalString(object, JsonKey("minimum_supported"));
    policy.latest = json::optionalString(object, JsonKey("latest"));
    policy.downloadURL = json::strictUrl(object, JsonKey("download_url"));
    policy.message = json::optionalString(object, JsonKey("message"));
    return policy;
}

bool AppVersionPolicy::requiresUpdate(const QString &currentVersion) const
{
    // A missing or blank minimum, or a blank current version, never asks for an update.
    if (!minimumSupported || minimumSupported->trimmed().isEmpty())
        return false;
    if (currentVersion.trimmed().isEmpty())
        return false;
    // "1.9" against "1.10" compares [1, 9] with [1, 10] and gives -1, so an update is required.
    return compareVersions(currentVersion, *minimumSupported) < 0;
}

QList<qint64> AppVersionPolicy::versionComponents(const QString &version)
{
    QList<qint64> components;
    // Empty pieces are dropped, so "1..2" gives [1, 2] rather than [1, 0, 2].
    for (const QStringView piece : QStringView(version).split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // The leading run of characters that are numbers in the Unicode sense.
        qsizetype end = 0;
        while (end < piece.size()) {
            const QChar c = piece.at(end);
            // A surrogate pair is tested as one code point, so digits outside the basic plane
            // extend the run.
            if (c.isHighSurrogate() && end + 1 < piece.size()) {
                if (!QChar::isNumber(QChar::surrogateToUcs4(c, piece.at(end + 1))))
                    break;
                end += 2;
                continue;
            }
            if (!c.isNumber())
                break;
            ++end;
        }
        const QStringView run = piece.first(end);
        // Only an ASCII-digit run is parsed: "3beta" gives 3, while "beta" or a run of other
        // scripts' digits gives 0.
        bool asciiOnly = !run.isEmpty();
        for (const QChar c : run)
            asciiOnly = asciiOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const qint64 number = asciiOnly ? run.toLongLong(&ok, 10) : 0;
        // Digits too many for the integer still name a version above every real one: a minimum written
        // that way must lock the application out, not let it through as 0.
        if (asciiOnly && !ok)
            components.append(std::numeric_limits<qint64>::max());
        else
            components.append(ok ? number : 0);
    }
    return components;
}

int AppVersionPolicy::compareVersions(const QString &first, const QString &second)
{
    const QList<qint64> a = versionComponents(first);
    const QList<qint64> b = versionComponents(second);
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing trailing parts count as 0, so "1.2" and "1.2.0" compare equal.
        const qint64 left = i < a.size() ? a.at(i) : 0;
        const qint64 right = i < b.size() ? b.at(i) : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}
