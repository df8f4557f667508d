#include "platform/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "KnackmapConfig.h"

namespace {

std::optional<qint64> parseInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 result = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(result) : std::nullopt;
    }
    case QMetaType::QString: {
        // INI files hold numbers as text; accept exactly one decimal integer.
        bool ok = false;
        const qint64 result = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(result) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString path = folder + u'/' + QLatin1String(knackmap::config::kOrganizationName) + u'/' +
                             QLatin1String(knackmap::config::kApplicationName) + QStringLiteral(".conf");
        // Lives for the whole process; QSettings writes on its own timer and at exit via sync below.
        return new UserDefaults(path);
    }();
    return *instance;
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return std::nullopt;
    }
}

qint64 UserDefaults::integer(const QString &key, qint64 fallback) const
{
    const QVariant v = m_settings->value(key);
    if (const auto parsed = parseInteger(v))
        return *parsed;
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    return fallback;
}

bool UserDefaults::boolean(const QString &key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"yes")
        return true;
    if (text == u"false" || text == u"no")
        return false;
    if (const auto number = parseInteger(v))
        return *number != 0;
    return fallback;
}

double UserDefaults::real(const QString &key, double fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double result = v.toDouble(&ok);
    return ok ? result : fallback;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QDateTime> UserDefaults::date(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime date = v.toDateTime();
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

std::optional<QList<qint64>> UserDefaults::integerList(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    QVariantList items;
    if (v.typeId() == QMetaType::QVariantList)
        items = v.toList();
    else if (v.typeId() == QMetaType::QStringList)
        for (const QString &text : v.toStringList())
            items.append(text);
    else if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        return QList<qint64>{}; // how INI files keep an empty list
    else if (v.typeId() == QMetaType::QString)
        items.append(v); // a one-element list reads back as plain text
    else
        return std::nullopt;

    QList<qint64> result;
    result.reserve(items.size());
    for (const QVariant &item : std::as_const(items)) {
        const auto number = parseInteger(item);
        if (!number)
            return std::nullopt;
        result.append(*number);
    }
    return result;
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    setValue(key, value);
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setValue(key, value);
}

void UserDefaults::setBoolean(const QString &key, bool value)
{
    setValue(key, value);
}

void UserDefaults::setReal(const QString &key, double value)
{
    setValue(key, value);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    setValue(key, value);
}

void UserDefaults::setDate(const QString &key, const QDateTime &value)
{
    setValue(key, value);
}

void UserDefaults::setIntegerList(const QString &key, const QList<qint64> &value)
{
    QVariantList items;
    items.reserve(value.size());
    for (qint64 number : value)
        items.append(number);
    setValue(key, items);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    const QVariant old = m_settings->value(key);
    m_settings->setValue(key, value);
    if (old != m_settings->value(key))
        Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    const bool existed = m_settings->contains(key);
    m_settings->remove(key);
    if (existed)
        Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}
