/*
 * Implements name normalisation, Finder-like ordering, name matching, the name index and
 * whole-file reading for catalogs. The linear matcher and the hash index both compare normalised
 * forms, so they agree on which names are the same.
 */
#include "model/CatalogName.h"

#include <tuple>

#include <QFile>

#include "platform/TextTools.h"

QString normalizedCatalogName(const QString &text)
{
    const QString lower = text.toLower();
    QString result;
    result.reserve(lower.size());
    bool pendingSpace = false;
    // Leading separators set pendingSpace to false while the result is still empty, and trailing
    // ones set it with nothing after them. So "  -Mac  Pro- " gives "mac pro". Letters outside
    // a-z, such as "é", are dropped and act as separators.
    for (const QChar c : lower) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!keep) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result += QLatin1Char(' ');
            pendingSpace = false;
        }
        result += c;
    }
    return result;
}

int localizedStandardCompare(const QString &left, const QString &right)
{
    return TextTools::localizedStandardCompare(left, right);
}

bool catalogEntryLess(const QString &leftGroup, const QString &leftName, const QString &rightGroup,
                      const QString &rightName)
{
    // The collator is called for the groups only when they differ as strings, which skips it for
    // entries of the same category.
    if (leftGroup != rightGroup) {
        if (const int order = localizedStandardCompare(leftGroup, rightGroup))
            return order < 0;
    }
    if (const int order = localizedStandardCompare(leftName, rightName))
        return order < 0;
    // When the collator calls two different texts equal, such as "ipad" and "iPad", comparing code
    // units decides between them, so sorting gets a strict order.
    return std::tie(leftGroup, leftName) < std::tie(rightGroup, rightName);
}

bool anyNameMatches(const QString &wanted, const QString &name,
                    std::initializer_list<const QStringList *> lists)
{
    // Every call normalises each name again; CatalogNameIndex pays that cost once per catalog.
    if (normalizedCatalogName(name) == wanted)
        return true;
    for (const QStringList *list : lists) {
        for (const QString &other : *list) {
            if (normalizedCatalogName(other) == wanted)
                return true;
        }
    }
    return false;
}

std::optional<qsizetype> CatalogNameIndex::find(const QString &text) const
{
    const auto found = m_rows.constFind(normalizedCatalogName(text));
    if (found == m_rows.constEnd())
        return std::nullopt;
    return found.value();
}

void CatalogNameIndex::add(const QString &name, qsizetype row)
{
    // Empty keys are never stored, so a text that normalises to nothing finds no row.
    QString key = normalizedCatalogName(name);
    // An earlier entry of the same name keeps it.
    if (!key.isEmpty() && !m_rows.contains(key))
        m_rows.insert(std::move(key), row);
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives none. An empty file gives empty bytes, which the JSON
    // parse in readCatalogFile then rejects.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
