#pragma once

#include <QDBusConnection>

#include "platform/LocalNotifier.h"

// Local notifications through the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus. Calls are asynchronous and their outcome is not observed.
class DBusLocalNotifier final : public LocalNotifier
{
public:
    explicit DBusLocalNotifier(QDBusConnection connection = QDBusConnection::sessionBus());

    void post(const LocalNotification &notification) override;

    // The body as the service shows it: the service may read markup in bodies, so member-supplied text
    // is escaped to stay plain.
    static QString escapedBody(const QString &body);

private:
    QDBusConnection m_connection;
};
