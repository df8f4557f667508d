#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "model/AppleDevice.h"

// The Apple devices members can list, loaded once from the shipped catalog and replaceable by the server's.
// Read and replaced on the main thread.
class AppleDeviceCatalog
{
public:
    // The current list, sorted; the shipped catalog on first use (empty when it cannot be loaded).
    static const QList<AppleDevice> &all();
    // Replaces the list for the rest of the process, sorting it first.
    static void replace(QList<AppleDevice> devices);

    // By category, then by name, both in Finder-like order.
    static bool sortOrder(const AppleDevice &left, const AppleDevice &right);
    static void sort(QList<AppleDevice> &devices);

    // The first device whose name or an alias equals the text after normalisation. Of the current list,
    // looked up by name in constant time; of a given list, by walking it.
    static std::optional<AppleDevice> match(const QString &text);
    static std::optional<AppleDevice> match(const QString &text, const QList<AppleDevice> &devices);

    // Reads a catalog file, sorted; empty when it is missing or malformed in any way.
    static QList<AppleDevice> load(const QString &path);
    static QString shippedPath();
};
