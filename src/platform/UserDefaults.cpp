/*
 * Wraps one INI settings file in a QSettings and adds typed reading and writing on top. Before
 * QSettings opens the file, the constructor reads the file's raw text and mends run-on lines. It
 * keeps that text, and records whether the file looked damaged, so that fileValue and fileHeld can
 * look keys up in the text as it was on disk. Every set and remove marks its key as written since
 * opening and as unsynced, and emits valueChanged only when the stored value really changes. sync
 * records whether the write failed, so that unsaved can tell which keys are held only in memory.
 */
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "KnackmapConfig.h"
#include "platform/IniFileText.h"

namespace {

// The file's text, mended when mending was needed. When damaged is false and the text is empty,
// there was no file.
struct FileAtOpen
{
    QByteArray text;
    bool damaged = false;
};

// The file's text before QSettings reads it. A line that damage would run into whole lines after it is
// mended in the file first (atomically, as QSettings writes), or QSettings would read those lines as part of
// its value and leave them out of the next save.
FileAtOpen readAndMend(const QString &path)
{
    const QFileInfo info(path);
    // A missing file is not damage: the text stays empty, so fileValue and fileHeld find nothing.
    if (!info.exists())
        return {};
    QFile file(path);
    // The path exists but is a folder or cannot be opened: it counts as damaged and has no text.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return {QByteArray(), true};
    FileAtOpen opened{file.readAll(), false};
    file.close();
    if (std::optional<QByteArray> mended = inifile::withRunOnLinesMended(opened.text)) {
        QSaveFile out(path);
        // The mended text is kept in memory and the file counts as damaged whether or not the
        // atomic save commits.
        if (out.open(QIODevice::WriteOnly) && out.write(*mended) == mended->size())
            out.commit();
        else
            out.cancelWriting();
        opened.text = std::move(*mended);
        opened.damaged = true;
    } else {
        // There was nothing to mend, but the text can still fail the whole-file check, for example
        // when it was cut short.
        opened.damaged = !inifile::isWhole(opened.text);
    }
    return opened;
}

std::optional<qint64> parseInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    // A conversion that reports failure gives no value.
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 result = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(result) : std::nullopt;
    }
    case QMetaType::QString: {
        // INI files hold numbers as text; accept exactly one decimal integer.
        bool ok = false;
        // Base 10 only: "42" and "-7" are read, but "0x10" and "3.5" give no value.
        const qint64 result = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(result) : std::nullopt;
    }
    // Doubles are left out here; integer() handles them itself by truncating.
    default:
        return std::nullopt;
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent) : QObject(parent)
{
    FileAtOpen opened = readAndMend(filePath);
    m_fileText = std::move(opened.text);
    m_fileDamaged = opened.damaged;
    // Made after readAndMend, so QSettings reads the mended file.
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    // A function-local static is set up once, even with several threads, and is never deleted.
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
    // Scalars read back as text (a Bool true gives "true"); lists, byte arrays and dates give
    // none.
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
    // The value is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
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
    // INI files store booleans as text, so " Yes " gives true. Numeric text falls through to
    // parseInteger, where "2" gives true and "0" gives false.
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
    // Text that is not a number makes ok false, and the fallback is returned.
    const double result = v.toDouble(&ok);
    return ok ? result : fallback;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    // Only a stored byte array counts; plain text in the file gives none.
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
    // A single element that fails parseInteger makes the whole list none rather than a shorter
    // list.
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

std::optional<UserDefaults::FileValue> UserDefaults::fileValue(const QString &key) const
{
    // Once the key has been written or removed, the text read at opening no longer describes it.
    // Empty text means there was no file or it could not be read.
    if (m_fileText.isEmpty() || m_writtenSinceOpen.contains(key))
        return std::nullopt;
    std::optional<inifile::Found> found = inifile::find(m_fileText, inifile::escapedKey(key));
    if (!found)
        return std::nullopt;
    // The flag is true only when the key was found in exactly the form asked for.
    return FileValue{std::move(found->value), found->where == inifile::Found::Where::Exact};
}

bool UserDefaults::fileHeld(const QString &key) const
{
    return !m_fileText.isEmpty() && inifile::holds(m_fileText, inifile::escapedKey(key));
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    // Both sets are marked before the write and even when the value does not change, so fileValue
    // stops using the opening text for this key from now on.
    m_writtenSinceOpen.insert(key);
    m_unsynced.insert(key);
    const QVariant old = m_settings->value(key);
    m_settings->setValue(key, value);
    // Values are compared as QSettings reads them back, so storing an equal value emits nothing.
    if (old != m_settings->value(key))
        Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    m_writtenSinceOpen.insert(key);
    m_unsynced.insert(key);
    // Removing a key that is absent still marks it as written and unsynced, but emits nothing.
    const bool existed = m_settings->contains(key);
    m_settings->remove(key);
    if (existed)
        Q_EMIT valueChanged(key);
}

bool UserDefaults::sync()
{
    if (m_settings->status() == QSettings::NoError) {
        m_settings->sync();
    } else {
        // A QSettings keeps its first error for good. One opened anew over the same file shares the changes
        // not written yet and writes them as it opens, so its status tells how this write went.
        auto fresh = std::make_unique<QSettings>(m_settings->fileName(), QSettings::IniFormat);
        m_settings.swap(fresh);
    }
    // Only AccessError counts as a failed write. The unsynced keys are kept on failure so unsaved
    // can name them, and cleared only after a successful write.
    m_lastSyncFailed = m_settings->status() == QSettings::AccessError;
    if (!m_lastSyncFailed)
        m_unsynced.clear();
    return !m_lastSyncFailed;
}

bool UserDefaults::unsaved(const QString &key) const
{
    // True only while the last sync failed and the key has changed since the last successful one.
    return m_lastSyncFailed && m_unsynced.contains(key);
}
