/*
 * Keeps the process-wide Mac model list, built from the shipped catalog resource on first access
 * and swapped whole by replace. One static Catalog pairs the sorted list with a name index over
 * each model's names. Matching by text goes through the index, while menus read the list. Both
 * load and replace sort by family, then name, before a Catalog is built. The menu grouping puts
 * eight fixed families first, then the rest in localized order.
 */
#include "model/MacModelCatalog.h"

#include <algorithm>
#include <array>

#include "model/CatalogName.h"
#include "model/CatalogResources.h"
#include "platform/HardwareModel.h"

namespace {

// The list and its index by name, replaced together.
struct Catalog
{
    explicit Catalog(QList<MacModel> list)
        : models(std::move(list)), index(models, [](const MacModel &model) {
              // These are the names indexed for one row: the friendly name, then the identifiers,
              // then the aliases. Any of them leads back to that model.
              return QStringList{model.friendlyName} + model.identifiers + model.aliases;
          })
    {}

    QList<MacModel> models;
    CatalogNameIndex index;
};

Catalog &storage()
{
    // Function-local static, so the shipped file is read on the first call to any accessor. An
    // unreadable file gives an empty list rather than an error.
    static Catalog catalog(MacModelCatalog::load(MacModelCatalog::shippedPath()));
    return catalog;
}

} // namespace

const QList<MacModel> &MacModelCatalog::all()
{
    return storage().models;
}

void MacModelCatalog::replace(QList<MacModel> models)
{
    sort(models);
    // The list and its index are rebuilt and assigned as one object, so the index's row numbers
    // keep pointing into the list they were built from.
    storage() = Catalog(std::move(models));
}

bool MacModelCatalog::sortOrder(const MacModel &left, const MacModel &right)
{
    return catalogEntryLess(left.family, left.friendlyName, right.family, right.friendlyName);
}

void MacModelCatalog::sort(QList<MacModel> &models)
{
    std::stable_sort(models.begin(), models.end(), sortOrder);
}

std::optional<MacModel> MacModelCatalog::match(const QString &text)
{
    const Catalog &catalog = storage();
    if (const std::optional<qsizetype> row = catalog.index.find(text))
        return catalog.models.at(*row);
    return std::nullopt;
}

std::optional<MacModel> MacModelCatalog::match(const QString &text, const QList<MacModel> &models)
{
    const QString wanted = normalizedCatalogName(text);
    // Text that normalizes to nothing matches no model.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const MacModel &model : models) {
        if (anyNameMatches(wanted, model.friendlyName, {&model.identifiers, &model.aliases}))
            return model;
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
            // Each well-known family is erased once placed, so only the families left over are
            // sorted after them.
            result.append(MacFamily{it.key(), it.value()});
            groups.erase(it);
        }
    }
    QStringList others = groups.keys();
    // QMap keys come in plain string order; here they are re-sorted with the localized comparison.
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
    // Static, so the system is asked once per process. Later calls return that same answer, even
    // when it was none.
    static const std::optional<QString> identifier = currentMacHardwareModel();
    return identifier;
}

QList<MacModel> MacModelCatalog::load(const QString &path)
{
    std::optional<MacModelCatalogPayload> payload = readCatalogFile<MacModelCatalogPayload>(path);
    if (!payload)
        return {};
    sort(payload->models);
    return std::move(payload->models);
}

QString MacModelCatalog::shippedPath()
{
    ensureCatalogResources();
    return QStringLiteral(":/catalogs/mac_models.json");
}
