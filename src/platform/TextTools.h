#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <string>

#include "platform/ShownText.h"

// Text handling shared by the state and the views: trimming as members' input is compared, counting
// user-perceived characters, canonical equality and the current locale's comparisons.
namespace TextTools {

// Removes whitespace and line breaks (Unicode separators, tab, CR, LF, VT, FF, NEL) at both ends.
QString trimmed(const QString &text);
bool isBlank(const QString &text);

// The number of user-perceived characters (grapheme clusters): "e" plus a combining accent counts one.
qsizetype graphemeCount(const QString &text);

// Equality by Unicode canonical equivalence: precomposed and decomposed forms of a letter are equal.
bool canonicallyEqual(const QString &a, const QString &b);

// Lower-casing by the current locale's rules, or by a given locale's, as QLocale::toLower applies them: for
// matching what members write and search. The Greek final sigma ς becomes σ, as a capital Σ does, so that a
// word matches however it was typed and wherever it stands. Fixed data (symbol names, tags, cache keys)
// folds with QString::toCaseFolded(), the same under every locale; a Turkish locale would turn its capital
// I into a dotless i.
QString localizedLowercase(const QString &text);
QString localizedLowercase(const QString &text, const QLocale &locale);

// The comparisons below follow the current locale's collation rules; the C locale, which has none,
// takes English ones.

// The current locale's comparison ignoring letter case (accents still count); <0, 0 or >0.
int localizedCaseInsensitiveCompare(const QString &a, const QString &b);
bool localizedCaseInsensitiveEquals(const QString &a, const QString &b);

// The file-browser order of the current locale: case-insensitive, digit runs compared as numbers
// ("Mac 9" before "Mac 10").
int localizedStandardCompare(const QString &a, const QString &b);

// A collator for the current locale that ignores letter case, owned by the calling thread. Sort keys
// made with it order texts as localizedCaseInsensitiveCompare does; long lists compare those instead.
QCollator &caseInsensitiveCollator();
QCollatorSortKey caseInsensitiveSortKey(const QString &text);

// The same order's sort keys as bytes: two keys compare with std::strcmp as their texts do. Made by the
// million, such keys need no allocation of their own and their first bytes can stand in for them. A writer
// follows the locale that was current when it was made, and belongs to the thread that made it.
class SortKeyWriter
{
public:
    SortKeyWriter();
    // Appends the key of `text` to `keys` with a zero byte at its end (the key has no other); returns
    // where the key begins.
    std::size_t append(QStringView text, std::string &keys) const;

private:
    void *m_collator;
};

} // namespace TextTools
