#pragma once

#include <functional>
#include <optional>

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

class UserDefaults;

// A list kept in the settings store as one JSON array under one key, read entry by entry. An entry this
// version cannot read (damaged, or written by a newer version) is left out of what it reads but never
// lost: every write keeps such entries as they were stored, after the written ones. A stored value that
// is no JSON array at all holds no entries; it is set aside under a second key before a write replaces it.
class StoredJsonList
{
public:
    StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey);

    // The stored entries; none when nothing, or no JSON array, is stored.
    QJsonArray entries() const;

    // The entries that `decode` can read (it gives none for the others), in stored order.
    template <typename T>
    QList<T> read(const std::function<std::optional<T>(const QJsonValue &)> &decode) const
    {
        QList<T> result;
        for (const QJsonValue &entry : entries()) {
            if (std::optional<T> value = decode(entry))
                result.append(std::move(*value));
        }
        return result;
    }

    // Stores `written` followed by the stored entries that `isReadable` rejects.
    void write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable);

private:
    UserDefaults &m_defaults;
    QString m_key;
    QString m_setAsideKey;
};
