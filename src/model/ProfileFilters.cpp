/*
 * Decides whether the directory filters are in use, and saves them to and reads them from the
 * settings as JSON. Text filters count as unset when they are blank after trimming; the account
 * type counts whenever it is present. Settings keys are the camelCase field names, and enums are
 * stored by their raw values.
 */
#include "model/ProfileFilters.h"

#include "model/JsonCoding.h"

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

bool ProfileFilters::hasAdvancedFilters() const
{
    // Language, iLife, city and country count only when non-blank, so whitespace alone in one of
    // these fields leaves that filter off.
    return !isBlank(language) || !isBlank(iLife) || !isBlank(city) || !isBlank(country) ||
           accountType.has_value();
}

bool ProfileFilters::isDefault() const
{
    // Sort order is not checked, so a changed sort alone still counts as default.
    return isBlank(query) && selectedSkills.isEmpty() && scope == ProfileScopeFilter::Everyone &&
           !hasAdvancedFilters();
}

ProfileFilters ProfileFilters::fromSettingsJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    ProfileFilters filters;
    filters.query = json::requiredString(object, JsonKey("query"));
    filters.selectedSkills = json::requiredStringList(object, JsonKey("selectedSkills"));
    filters.scope = json::requiredEnum<ProfileScopeFilter>(object, JsonKey("scope"));
    filters.sortOrder = json::requiredEnum<ProfileSortOrder>(object, JsonKey("sortOrder"));
    filters.language = json::requiredString(object, JsonKey("language"));
    filters.iLife = json::requiredString(object, JsonKey("iLife"));
    filters.city = json::requiredString(object, JsonKey("city"));
    filters.country = json::requiredString(object, JsonKey("country"));
    // The key may be missing, matching toSettingsJson, which writes it only when an account type
    // is set.
    filters.accountType = json::optionalEnum<AccountType>(object, JsonKey("accountType"));
    return filters;
}

QJsonObject ProfileFilters::toSettingsJson() const
{
    QJsonObject object{
        {QStringLiteral("query"), query},
        {QStringLiteral("selectedSkills"), QJsonArray::fromStringList(selectedSkills)},
        {QStringLiteral("scope"), rawValue(scope)},
        {QStringLiteral("sortOrder"), rawValue(sortOrder)},
        {QStringLiteral("language"), language},
        {QStringLiteral("iLife"), iLife},
        {QStringLiteral("city"), city},
        {QStringLiteral("country"), country},
    };
    if (accountType)
        object.insert(QStringLiteral("accountType"), rawValue(*accountType));
    return object;
}
