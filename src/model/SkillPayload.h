/*
 * Holds one skill as the profile save body sends it, written as its name and raw level.
 */
#pragma once

#include <QJsonObject>
#include <QString>

#include "model/SkillLevel.h"

struct SkillPayload
{
    QString name;
    /* A skill built without a level counts as Working. */
    SkillLevel level = SkillLevel::Working;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("level"), rawValue(level)}, {QStringLiteral("name"), name}};
    }

    bool operator==(const SkillPayload &) const = default;
};
