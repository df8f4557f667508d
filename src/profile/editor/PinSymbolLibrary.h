#pragma once

#include <QList>
#include <QString>

namespace knackmap::editor {

// The fixed set of symbols a member can put on their map pin, grouped for browsing, each with a few
// lower-case search words.
class PinSymbolLibrary
{
public:
    struct Entry
    {
        QString name; // the symbol name stored in the profile
        QString tags; // search words separated by single blanks

        bool operator==(const Entry &) const = default;
    };

    struct Category
    {
        QString title;
        QList<Entry> symbols;

        bool operator==(const Category &) const = default;
    };

    PinSymbolLibrary() = delete;

    // Built once, on first use, from any thread.
    static const QList<Category> &categories();
    // Every entry in category order; a name that stands in two categories appears twice.
    static const QList<Entry> &allEntries();

    // Entries whose name or tags contain the trimmed, lower-cased query; all entries for a blank query.
    static QList<Entry> filteredEntries(const QString &query);

    // "person.crop.circle.fill" reads "Person Crop Circle".
    static QString readableName(const QString &symbolName);
};

} // namespace knackmap::editor
