/*
 * Decodes, encodes and hashes one skill. The hash covers id, name and level, the same fields the
 * defaulted operator== compares, so equal skills hash alike.
 */
#include "model/TradeloomSkill.h"

#include "model/JsonCoding.h"

TradeloomSkill TradeloomSkill::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    TradeloomSkill skill;
    skill.id = json::requiredInt64(object, JsonKey("id"));
    skill.name = json::requiredString(object, JsonKey("name"));
    // A missing level reads as Working, the same as the struct's default.
    skill.level = json::enumOr(object, JsonKey("level"), SkillLevel::Working);
    return skill;
}

QJsonObject TradeloomSkill::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("level"), rawValue(level)},
                       {QStringLiteral("name"), name}};
}

size_t qHash(const TradeloomSkill &skill, size_t seed) noexcept
{
    return qHashMulti(seed, skill.id, skill.name, static_cast<int>(skill.level));
}
