/*
 * Converts Mac catalog entries, and the catalog payload that holds them, between JSON and their
 * structs. Reading and writing use the same snake_case keys, so an object written by toJson has
 * every key that fromJson reads. The payload reads its "models" array through requiredList, which
 * calls MacModel::fromJson on each element.
 */
#include "model/MacModel.h"

#include "model/JsonCoding.h"

MacModel MacModel::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    MacModel model;
    model.friendlyName = json::requiredString(object, JsonKey("friendly_name"));
    model.family = json::requiredString(object, JsonKey("family"));
    model.year = json::requiredInt64(object, JsonKey("year"));
    model.chip = json::requiredString(object, JsonKey("chip"));
    model.identifiers = json::requiredStringList(object, JsonKey("identifiers"));
    model.aliases = json::requiredStringList(object, JsonKey("aliases"));
    return model;
}

QJsonObject MacModel::toJson() const
{
    return QJsonObject{{QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)},
                       {QStringLiteral("chip"), chip},
                       {QStringLiteral("family"), family},
                       {QStringLiteral("friendly_name"), friendlyName},
                       {QStringLiteral("identifiers"), QJsonArray::fromStringList(identifiers)},
                       {QStringLiteral("year"), year}};
}

size_t qHash(const MacModel &model, size_t seed) noexcept
{
    // The hash leaves out identifiers and aliases. It still agrees with the defaulted operator==,
    // since equal models have equal values in the hashed fields.
    return qHashMulti(seed, model.friendlyName, model.family, model.year, model.chip);
}

MacModelCatalogPayload MacModelCatalogPayload::fromJson(const QJsonValue &value)
{
    const QJsonObject object = json::asObject(value);
    MacModelCatalogPayload payload;
    payload.version = json::requiredInt64(object, JsonKey("version"));
    payload.models = json::requiredList<MacModel>(object, JsonKey("models"));
    return payload;
}

QJsonObject MacModelCatalogPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("models"), json::encodeList(models)},
                       {QStringLiteral("version"), version}};
}
