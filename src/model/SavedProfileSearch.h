#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include "model/ProfileFilters.h"

class QJsonValue;

// A named copy of the search state, kept in the settings.
struct SavedProfileSearch
{
    QUuid id = QUuid::createUuid();
    QString name;
    ProfileFilters filters;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    // All four keys are required.
    static SavedProfileSearch fromSettingsJson(const QJsonValue &value);
    QJsonObject toSettingsJson() const;
    // The stored list: one bad entry fails the whole list.
    static QList<SavedProfileSearch> listFromSettingsJson(const QJsonValue &value);
    static QJsonArray listToSettingsJson(const QList<SavedProfileSearch> &searches);

    bool operator==(const SavedProfileSearch &) const = default;
};

// The canonical text of a UUID: upper-case hexadecimal with hyphens, no braces.
QString uuidText(const QUuid &id);
