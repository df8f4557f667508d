/*
 * One skill of a member: id, name and level, with JSON coding, equality and a Qt hash so it can
 * serve as a QHash or QSet key.
 */
#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include "model/SkillLevel.h"

class QJsonValue;

struct TradeloomSkill
{
    qint64 id = 0;
    QString name;
    SkillLevel level = SkillLevel::Working;

    static TradeloomSkill fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const TradeloomSkill &) const = default;
};

size_t qHash(const TradeloomSkill &skill, size_t seed = 0) noexcept;
