#include "model/MacModelCatalog.h"

#include <algorithm>
#include <array>

#include <QFile>
#include <QJsonDocument>

#include "model/CatalogName.h"
#include "model/CatalogResources.h"
#include "model/JsonCoding.h"
#include "platform/HardwareModel.h"

namespace {

QList<MacModel> &storage()
{
    static QList<MacModel> models = MacModelCatalog::load(MacModelCatalog::shippedPath());
    return models;
}

bool matches(const QString &name, const QString &wanted)
{
    return normalizedCatalogName(name) == wanted;
}

} // namespace

const QList<MacModel> &MacModelCatalog::all()
{
    return storage();
}

void MacModelCatalog::replace(QList<MacModel> models)
{
    sort(models);
    storage() = std::move(models);
}

bool MacModelCatalog::sortOrder(const MacModel &left, const MacModel &right)
{
    if (left.family != right.family) {
        if (const int order = localizedStandardCompare(left.family, right.family))
            return order < 0;
    }
    if (const int order = localizedStandardCompare(left.friendlyName, right.friendlyName))
        return order < 0;
    // Texts the collator calls equal still need a fixed order.
    return std::tie(left.family, left.friendlyName) < std::tie(right.family, right.friendlyName);
}

void MacModelCatalog::sort(QList<MacModel> &models)
{
    std::stable_sort(models.begin(), models.end(), sortOrder);
}

std::optional<MacModel> MacModelCatalog::match(const QString &text)
{
    return match(text, all());
}

std::optional<MacModel> MacModelCatalog::match(const QString &text, const QList<MacModel> &models)
{
    const QString wanted = normalizedCatalogName(text);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const MacModel &model : models) {
        if (matches(model.friendlyName, wanted))
            return model;
        for (const QString &identifier : model.identifiers) {
            if (matches(identifier, wanted))
                return model;
        }
        for (const QString &alias : model.aliases) {
            if (matches(alias, wanted))
                return model;
        }
    }
    return std::nullopt;
}

QMap<QString, QList<MacModel>> MacModelCatalog::groupedByKey(const QList<MacModel> &models)
{
    QMap<QString, QList<MacModel>> groups;
    for (const MacModel &model : models)
        groups[model.family].append(model);
    return groups;
}

QList<MacFamily> MacModelCatalog::familiesInMenuOrder()
{
    return familiesInMenuOrder(all());
}

QList<MacFamily> MacModelCatalog::familiesInMenuOrder(const QList<MacModel> &models)
{
    static const std::array<QLatin1StringView, 8> wellKnown{
        QLatin1StringView("MacBook"),    QLatin1StringView("MacBook Air"), QLatin1StringView("MacBook Pro"),
        QLatin1StringView("iMac"),       QLatin1StringView("iMac Pro"),    QLatin1StringView("Mac mini"),
        QLatin1StringView("Mac Studio"), QLatin1StringView("Mac Pro")};
    QMap<QString, QList<MacModel>> groups = groupedByKey(models);
    QList<MacFamily> result;
    for (const QLatin1StringView family : wellKnown) {
        const auto it = groups.constFind(QString(family));
        if (it != groups.constEnd()) {
            result.append(MacFamily{it.key(), it.value()});
            groups.erase(it);
        }
    }
    QStringList others = groups.keys();
    std::stable_sort(others.begin(), others.end(),
                     [](const QString &a, const QString &b) { return localizedStandardCompare(a, b) < 0; });
    for (const QString &family : others)
        result.append(MacFamily{family, groups.value(family)});
    return result;
}

std::optional<QString> currentMacHardwareModel()
{
    const QString identifier = hardwareModelIdentifier().trimmed();
    if (identifier.isEmpty())
        return std::nullopt;
    return identifier;
}

std::optional<QString> MacModelCatalog::currentModelIdentifier()
{
    static const std::optional<QString> identifier = currentMacHardwareModel();
    return identifier;
}

QList<MacModel> MacModelCatalog::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    try {
        QList<MacModel> models = MacModelCatalogPayload::fromJson(document.object()).models;
        sort(models);
        return models;
    } catch (const DecodingError &) {
        return {};
    }
}

QString MacModelCatalog::shippedPath()
{
    ensureCatalogResources();
    return QStringLiteral(":/catalogs/mac_models.json");
}
