#pragma once

#include <QString>
#include <QStringList>

// The part of a text that a view lays out. On QtCore alone, for the map widget too.
namespace TextTools {

// How much of a text that members or the server supply a view lays out. Shaping costs time in a text's
// length, and far more per mark in a cluster of many combining marks: one letter followed by a million
// marks kept the GUI thread busy for seconds. Views lay out a bounded prefix; the data keeps the whole text.
// A grapheme cluster longer than this many code units (the stream-safe form allows 30 marks after a
// letter) is abuse: the prefix ends inside it.
inline constexpr qsizetype kShownClusterUnits = 32;
// Per line of a view: more than the widest line shows, so the view's own elision decides where it cuts.
inline constexpr qsizetype kShownLineClusters = 400;
// A text shown whole (the bio the inspector shows): above the 2,000 characters the editor keeps.
inline constexpr qsizetype kShownLongTextClusters = 2500;
// A prefix holds at most this many code units per cluster on average (kShownClusterUnits at least): more
// than letters with their accents take, fewer than a row of joined emoji.
inline constexpr qsizetype kShownUnitsPerCluster = 3;

// The longest prefix of `text` that holds at most `maxClusters` grapheme clusters,
// kShownUnitsPerCluster * `maxClusters` code units and no more than kShownClusterUnits combining marks in a
// row, and ends where a cluster ends, or kShownClusterUnits into a longer cluster (never between the halves
// of a surrogate pair). Reads only that much of the text; `text` itself, not a copy, when it is short enough.
QString shownPrefix(const QString &text, qsizetype maxClusters = kShownLineClusters);
// The same followed by "…" when the text goes on: what a view lays out of a text.
QString shownText(const QString &text, qsizetype maxClusters = kShownLineClusters);

// The items joined with `separator`, as far as a view lays out: the whole join, or a prefix of it that
// shownPrefix and shownText (of up to kShownLongTextClusters clusters) read as they read the whole join. A
// list of any length costs no more to show as one text than its first items.
QString shownJoin(const QStringList &items, QStringView separator);

} // namespace TextTools
