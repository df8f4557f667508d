#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The member's settings store: typed values under verbatim keys ("tradeloom.savedSearches"), kept in an
// INI file through QSettings. Every write or removal that changes what a key holds emits valueChanged
// with that key, so views that show a setting can follow it.
//
// The file is also read as text when the store opens, for what QSettings cannot tell: whether the file was
// damaged, and what a damaged value held. A line whose stray quote would make QSettings read the lines after
// it as part of its value is mended in the file first, so that no other key is lost with it.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // A store over the given file; tests use a file of their own.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's store, created on first use in the user's configuration folder.
    static UserDefaults &standard();

    QString filePath() const;
    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;

    // Text, or nothing when the key is absent or holds a list, bytes or a date.
    std::optional<QString> string(const QString &key) const;
    // An integer written as such (or as its decimal text); `fallback` when absent or unreadable.
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    bool boolean(const QString &key, bool fallback = false) const;
    double real(const QString &key, double fallback = 0) const;
    // Bytes stored with setData; nothing for any other kind of value.
    std::optional<QByteArray> data(const QString &key) const;
    // A date stored with setDate; nothing for any other kind of value.
    std::optional<QDateTime> date(const QString &key) const;
    // A list whose every element is an integer; nothing when absent, not a list or any element is not one.
    std::optional<QList<qint64>> integerList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setBoolean(const QString &key, bool value);
    void setReal(const QString &key, double value);
    void setData(const QString &key, const QByteArray &value);
    void setDate(const QString &key, const QDateTime &value);
    void setIntegerList(const QString &key, const QList<qint64> &value);
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk now (they are also written when the store goes away). False when the
    // file could not take them (it is read-only, a folder stands in its place): they are kept, and tried
    // again at the next write.
    bool sync();
    // Whether a change to `key` has not reached the file: the last write after it failed.
    bool unsaved(const QString &key) const;

    // As the file stood when the store opened:
    // whether it was there but no whole settings text (empty, garbage, not a readable file, a line that
    // damage ran into the next or that QSettings does not write);
    bool fileWasDamaged() const { return m_fileDamaged; }
    // the value text of `key`, read from the file's text so that a value QSettings misreads (a damaged
    // "@ByteArray(...)", a stray quote) still gives all it holds; failing a line for it, one under another
    // section or under a key damage made from it. Nothing once `key` has been written since.
    struct FileValue
    {
        QByteArray text;
        bool exact = true; // the key's own line in the general section
    };
    std::optional<FileValue> fileValue(const QString &key) const;
    // whether it had a line for exactly `key`, under any section.
    bool fileHeld(const QString &key) const;

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
    QByteArray m_fileText;
    bool m_fileDamaged = false;
    QSet<QString> m_writtenSinceOpen;
    QSet<QString> m_unsynced; // written since the last write that reached the file
    bool m_lastSyncFailed = false;
};
