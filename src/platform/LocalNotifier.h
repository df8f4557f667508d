#pragma once

#include <QList>
#include <QString>

// A notification shown to the member by the desktop at once. Title and body are plain text.
struct LocalNotification
{
    QString identifier;
    QString title;
    QString body;
    bool playsDefaultSound = true;

    bool operator==(const LocalNotification &) const = default;
};

// Hands local notifications to the desktop. Posting never fails from the caller's view: a desktop
// without a notification service simply shows nothing.
class LocalNotifier
{
public:
    virtual ~LocalNotifier() = default;
    virtual void post(const LocalNotification &notification) = 0;
};

// Keeps what was posted instead of showing it; for tests.
class RecordingLocalNotifier final : public LocalNotifier
{
public:
    void post(const LocalNotification &notification) override { m_posted.append(notification); }
    const QList<LocalNotification> &posted() const { return m_posted; }
    void clear() { m_posted.clear(); }

private:
    QList<LocalNotification> m_posted;
};
