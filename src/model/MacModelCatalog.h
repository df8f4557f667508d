#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QMap>
#include <QString>

#include "model/MacModel.h"

struct MacFamily
{
    QString family;
    QList<MacModel> models;

    bool operator==(const MacFamily &) const = default;
};

// The Mac models members can list, loaded once from the shipped catalog and replaceable by the server's.
// Read and replaced on the main thread.
class MacModelCatalog
{
public:
    // The current list, sorted; the shipped catalog on first use (empty when it cannot be loaded).
    static const QList<MacModel> &all();
    // Replaces the list for the rest of the process, sorting it first.
    static void replace(QList<MacModel> models);

    // By family, then by name, both in Finder-like order.
    static bool sortOrder(const MacModel &left, const MacModel &right);
    static void sort(QList<MacModel> &models);

    // The first model whose name, a hardware identifier or an alias equals the text after normalisation. Of
    // the current list, looked up by name in constant time; of a given list, by walking it.
    static std::optional<MacModel> match(const QString &text);
    static std::optional<MacModel> match(const QString &text, const QList<MacModel> &models);

    // The models of a list by family, each family's models in list order.
    static QMap<QString, QList<MacModel>> groupedByKey(const QList<MacModel> &models);
    // The well-known families first in their usual order, then the others in Finder-like order.
    static QList<MacFamily> familiesInMenuOrder();
    static QList<MacFamily> familiesInMenuOrder(const QList<MacModel> &models);

    // This machine's hardware model identifier, read once; none when the system gives none.
    static std::optional<QString> currentModelIdentifier();

    // Reads a catalog file, sorted; empty when it is missing or malformed in any way.
    static QList<MacModel> load(const QString &path);
    static QString shippedPath();
};

// Reads this machine's hardware model identifier now.
std::optional<QString> currentMacHardwareModel();
