#pragma once

#include <initializer_list>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "model/JsonCoding.h"

// The form catalog names are compared in: lower case, each run of characters other than a-z and 0-9 one
// space, no leading or trailing space. "MacBook-Pro (M3)" becomes "macbook pro m3".
QString normalizedCatalogName(const QString &text);

// Finder-like order: case-insensitive, digits by numeric value. Negative, zero or positive.
int localizedStandardCompare(const QString &left, const QString &right);

// Finder-like order of (group, name) pairs. Still a strict order where the collator sees no difference.
bool catalogEntryLess(const QString &leftGroup, const QString &leftName, const QString &rightGroup,
                      const QString &rightName);

// Whether the normalised form of `name` or of one of the listed names equals `wanted` (already normalised).
bool anyNameMatches(const QString &wanted, const QString &name,
                    std::initializer_list<const QStringList *> lists);

// The rows of a catalog's entries by the normalised form of each of their names: for each form the first
// entry in list order that has a name of that form, as walking the list with anyNameMatches finds it. Built
// once per catalog, so that matching a member's list of any length costs one lookup an item.
class CatalogNameIndex
{
public:
    CatalogNameIndex() = default;
    // `names(entry)` gives the names of an entry.
    template <typename Entry, typename Names>
    CatalogNameIndex(const QList<Entry> &entries, Names names)
    {
        for (qsizetype row = 0; row < entries.size(); ++row) {
            for (const QString &name : names(entries.at(row)))
                add(name, row);
        }
    }

    // The row of the entry that `text` names; none for a text that normalises to nothing.
    std::optional<qsizetype> find(const QString &text) const;

private:
    void add(const QString &name, qsizetype row);

    QHash<QString, qsizetype> m_rows;
};

std::optional<QByteArray> readWholeFile(const QString &path);

// A catalog file decoded as a whole; none when it is missing, unreadable or malformed anywhere.
template <typename Payload>
std::optional<Payload> readCatalogFile(const QString &path)
{
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    try {
        return Payload::fromJson(parseJsonDocument(*bytes));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}
