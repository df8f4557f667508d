#pragma once

#include <optional>

#include <QDBusConnection>

#include "platform/LocalNotifier.h"

// Local notifications through the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus. Calls are asynchronous and their outcome is not observed.
class DBusLocalNotifier final : public LocalNotifier
{
public:
    // On the session bus, connected on the first notification: connecting blocks (and without a bus may
    // start one), which start-up need not wait for.
    DBusLocalNotifier() = default;
    explicit DBusLocalNotifier(QDBusConnection connection);

    void post(const LocalNotification &notification) override;

    // The body as the service shows it: the service may read markup in bodies, so member-supplied text
    // is escaped to stay plain.
    static QString escapedBody(const QString &body);

private:
    std::optional<QDBusConnection> m_connection;
};
