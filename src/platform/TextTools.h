#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

// Text handling shared by the state and the views: trimming as members' input is compared, counting
// user-perceived characters, canonical equality and the current locale's comparisons.
namespace TextTools {

// Removes whitespace and line breaks (Unicode separators, tab, CR, LF, VT, FF, NEL) at both ends.
QString trimmed(const QString &text);
bool isBlank(const QString &text);

// The number of user-perceived characters (grapheme clusters): "e" plus a combining accent counts one.
qsizetype graphemeCount(const QString &text);

// How much of a text that members or the server supply a view lays out. Shaping costs time in a text's
// length, and far more per mark in a cluster of many combining marks: one letter followed by a million
// marks kept the GUI thread busy for seconds. Views lay out a bounded prefix; the data keeps the whole text.
// A grapheme cluster longer than this many code units (the stream-safe form allows 30 marks after a
// letter) is abuse: the prefix ends inside it.
inline constexpr qsizetype kShownClusterUnits = 32;
// Per line of a view: more than the widest line shows, so the view's own elision decides where it cuts.
inline constexpr qsizetype kShownLineClusters = 400;
// A text shown whole (the bio the inspector shows): above the 2,000 characters the editor keeps.
inline constexpr qsizetype kShownLongTextClusters = 3000;
// A prefix holds at most this many code units per cluster on average (kShownClusterUnits at least).
inline constexpr qsizetype kShownUnitsPerCluster = 4;

// The longest prefix of `text` that holds at most `maxClusters` grapheme clusters and
// kShownUnitsPerCluster * `maxClusters` code units, and ends where a cluster ends, or kShownClusterUnits
// into a longer cluster (never between the halves of a surrogate pair). Reads only that much of the text;
// `text` itself, not a copy, when it is short enough.
QString shownPrefix(const QString &text, qsizetype maxClusters = kShownLineClusters);
// The same followed by "…" when the text goes on: what a view lays out of a text.
QString shownText(const QString &text, qsizetype maxClusters = kShownLineClusters);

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

} // namespace TextTools
