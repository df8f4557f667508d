#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

// The text of a settings file in the INI form that QSettings writes, read line by line the way its reader
// splits it. It serves where that reader cannot: to see that damage made a line run into the lines after it,
// and to read a damaged value's text as the file holds it.
namespace inifile {

struct Line
{
    enum class Kind
    {
        Entry,
        Section,
        Comment,
        Other
    };
    Kind kind = Kind::Other;
    qsizetype start = 0;      // the line's first byte that is no white space
    qsizetype end = 0;        // one past its last byte; line breaks inside quotes belong to the line
    qsizetype equals = -1;    // the first '=' outside quotes, or -1
    qsizetype section = -1;   // index of the section line it stands under, or -1 before any
    bool joined = false;      // it runs over a line break (inside quotes, or after a backslash)
    bool open = false;        // the file ends inside its quotes
    bool commentTail = false; // a ';' outside quotes cut it short
};

// The lines as QSettings' reader splits them: a quote or a backslash carries a line over a line break, and
// ';' outside quotes starts a comment that ends the line (kept here as part of it).
QList<Line> lines(QByteArrayView text);

// The text with each line that a stray quote or a trailing backslash would run into whole lines after it
// made to stand alone, by escaping that backslash and its quotes (all but the pair around its value); nothing
// when no line runs into another. Whole lines are never changed.
std::optional<QByteArray> withRunOnLinesMended(QByteArrayView text);

// Whether the text is settings text as QSettings writes it: not empty, UTF-8, no control bytes, and every
// line a section, a comment or a key and its value that ends on its own line.
bool isWhole(QByteArrayView text);

// A value as it stands after '=', unescaped without failing: a quote without its backslash stands for a
// quote, an unknown escape for the byte after it. The "@ByteArray(...)" wrapper is taken off when it is
// whole, its opening alone when the text was cut.
QByteArray valueText(QByteArrayView value);

// A key as the file spells it ('/' as '\\', other bytes than letters, digits, '_', '-' and '.' as %XX).
QByteArray escapedKey(QStringView key);

// How a file held a key.
struct Found
{
    enum class Where
    {
        Exact,
        OtherSection,
        SimilarKey
    };
    Where where = Where::Exact;
    QByteArray value; // its value text, as valueText gives it
};

// The value of `key` (as the file spells it) in settings text: its line in the general section, the
// last one when there are several; else such a line under another section; else a line whose key is at most
// two bytes away from it (a damaged key). Nothing when there is none.
std::optional<Found> find(QByteArrayView text, QByteArrayView key);

// Whether the text has a line for exactly `key` (as the file spells it) under any section.
bool holds(QByteArrayView text, QByteArrayView key);

} // namespace inifile
