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
// every entry that is intact in it. Before a write replaces such a value, the value is set aside as it
// was, under a key of its own that no later write uses again.
class StoredJsonList
{
public:
    StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey);

    struct Contents
    {
        QJsonArray entries; // in stored order
        // Something is stored that is not one whole JSON array: entries may be missing.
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

    // Stores `written` followed by the stored entries that `isReadable` rejects. A damaged stored value is
    // set aside first.
    void write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable);

    // The keys stored values were set aside under, in the order they were set aside.
    QStringList setAsideKeys() const;

    // The entries of stored text. Text that is not one JSON array is split into the objects it still
    // holds whole at the array's top level: a damaged object is left out, and at worst its neighbour when
    // the damage hit a quote, a bracket or the comma between them.
    static Contents parse(QByteArrayView text);

private:
    QString setAsideKey(int number) const;

    UserDefaults &m_defaults;
    QString m_key;
    QString m_setAsideKey;
};
