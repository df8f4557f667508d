#include "model/ProfileListDecoding.h"

#include <QJsonArray>
#include <QJsonValue>

void ProfileListDecoding::skip(const DecodingError &error, qsizetype position)
{
    if (!firstSkipped)
        firstSkipped = error.nestedIn(QLatin1Char('[') + QString::number(position) + QLatin1Char(']'));
    ++skipped;
}

void ProfileListDecoding::appendJson(const QJsonArray &entries, qsizetype firstPosition)
{
    profiles.reserve(profiles.size() + entries.size());
    qsizetype position = firstPosition;
    for (const QJsonValueConstRef entry : entries) {
        try {
            profiles.append(TradeloomProfile::fromJson(entry));
        } catch (const DecodingError &error) {
            skip(error, position);
        }
        ++position;
    }
}

void ProfileListDecoding::append(ProfileListDecoding &&later)
{
    if (profiles.isEmpty())
        profiles = std::move(later.profiles);
    else
        profiles.append(std::move(later.profiles));
    later.profiles = {};
    if (!firstSkipped)
        firstSkipped = std::move(later.firstSkipped);
    skipped += later.skipped;
}

void ProfileListDecoding::requireSomeReadable() const
{
    if (profiles.isEmpty() && firstSkipped)
        throw *firstSkipped;
}

ProfileListDecoding ProfileListDecoding::fromJson(const QJsonValue &value)
{
    ProfileListDecoding result;
    result.appendJson(json::asArray(value), 0);
    result.requireSomeReadable();
    return result;
}
