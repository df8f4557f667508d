#pragma once

#include <QList>

#include "model/JsonCoding.h"
#include "model/TradeloomSkill.h"

// Reply of the skills list; "skills" must be there, even when empty.
struct SkillsResponse
{
    QList<TradeloomSkill> skills;

    static SkillsResponse fromJson(const QJsonValue &value)
    {
        return SkillsResponse{json::requiredList<TradeloomSkill>(json::asObject(value), JsonKey("skills"))};
    }

    bool operator==(const SkillsResponse &) const = default;
};
