#pragma once

#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

class UserDefaults;

// A list kept in the settings store as one JSON array under one key, read entry by entry. An entry this
// version cannot read (damaged, or written by a newer version) is left out of what it reads but never
// lost: every write keeps such entries as they were stored, after the written ones.
//
// Stored text that is no longer one whole JSON array (cut short, or with a wrong byte) still gives back
// every entry that is intact in it, also when QSettings can no longer read the value as bytes (its wrapper
// or a quote is damaged): the settings file's own text is read then. Before a write replaces such a value,
// the value is set aside as it was, under a key of its own that no later write uses again.
class StoredJsonList
{
public:
    StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey);

    struct Contents
    {
        QJsonArray entries; // in stored order
        // Something is stored that is not one whole JSON array, or the settings file was damaged where it
        // could have been: entries may be missing.
        bool damaged = false;
    };

    template <typename T>
    struct Read
    {
        QList<T> values;
        // Every stored entry was read: none was damaged or rejected.
        bool complete = true;
    };

    // The stored entries; none when nothing is stored.
    Contents contents() const;
    QJsonArray entries() const { return contents().entries; }

    // The entries that `decode` can read (it gives none for the others), in stored order.
    template <typename T>
    Read<T> read(const std::function<std::optional<T>(const QJsonValue &)> &decode) const
    {
        const Contents stored = contents();
        Read<T> result;
        result.complete = !stored.damaged;
        for (const QJsonValue &entry : stored.entries) {
            if (std::optional<T> value = decode(entry))
                result.values.append(std::move(*value));
            else
                result.complete = false;
        }
        return result;
    }

    // Stores `written` followed by the stored entries that `isReadable` rejects, and writes the settings
    // file. A damaged stored value is set aside first. False when the file could not take it (the list is
    // kept in memory and written with the next write that succeeds).
    bool write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable);

    // The keys stored values were set aside under, in the order they were set aside.
    QStringList setAsideKeys() const;

    // The entries of stored text. Text that is not one JSON array is split into the objects it still
    // holds whole at the array's top level: a damaged object is left out, and at worst its neighbour when
    // the damage hit a quote, a bracket or the comma between them. Takes time in proportion to the text;
    // `visited`, when given, is set to the number of bytes it looked at.
    static Contents parse(QByteArrayView text, qsizetype *visited = nullptr);

private:
    QString setAsideKey(int number) const;
    bool isTaken(int number) const;

    UserDefaults &m_defaults;
    QString m_key;
    QString m_setAsideKey;
};
