#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "model/AccountType.h"
#include "model/ProfileScopeFilter.h"
#include "model/ProfileSortOrder.h"

class QJsonValue;

// The directory search state. Its JSON form (camelCase keys) is kept only in the settings.
struct ProfileFilters
{
    QString query;
    QStringList selectedSkills;
    ProfileScopeFilter scope = ProfileScopeFilter::Everyone;
    ProfileSortOrder sortOrder = ProfileSortOrder::NameAscending;
    // The advanced filters.
    QString language;
    QString iLife;
    QString city;
    QString country;
    std::optional<AccountType> accountType;

    // True when an advanced filter holds more than whitespace or an account type is set.
    bool hasAdvancedFilters() const;
    // True when the state searches nothing; the sort order does not count.
    bool isDefault() const;

    // Every key but "accountType" is required.
    static ProfileFilters fromSettingsJson(const QJsonValue &value);
    QJsonObject toSettingsJson() const;

    bool operator==(const ProfileFilters &) const = default;
};
