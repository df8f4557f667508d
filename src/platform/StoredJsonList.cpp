#include "platform/StoredJsonList.h"

#include <utility>

#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/UserDefaults.h"

namespace {

std::optional<QJsonArray> storedArray(const UserDefaults &defaults, const QString &key)
{
    const std::optional<QByteArray> bytes = defaults.data(key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

} // namespace

StoredJsonList::StoredJsonList(UserDefaults &defaults, QString key, QString setAsideKey)
    : m_defaults(defaults), m_key(std::move(key)), m_setAsideKey(std::move(setAsideKey))
{}

QJsonArray StoredJsonList::entries() const
{
    return storedArray(m_defaults, m_key).value_or(QJsonArray());
}

void StoredJsonList::write(QJsonArray written, const std::function<bool(const QJsonValue &)> &isReadable)
{
    if (const std::optional<QJsonArray> stored = storedArray(m_defaults, m_key)) {
        for (const QJsonValue &entry : *stored) {
            if (!isReadable(entry))
                written.append(entry);
        }
    } else if (m_defaults.contains(m_key)) {
        m_defaults.setValue(m_setAsideKey, m_defaults.value(m_key));
    }
    m_defaults.setData(m_key, QJsonDocument(written).toJson(QJsonDocument::Compact));
}
