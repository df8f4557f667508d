/*
 * Posts each local notification as one asynchronous Notify call to the freedesktop notification
 * service. The call goes over a connection given to the constructor, or else one taken from the
 * session bus on the first post and kept from then on.
 */
#include "platform/DBusLocalNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include "KnackmapConfig.h"

DBusLocalNotifier::DBusLocalNotifier(QDBusConnection connection) : m_connection(std::move(connection)) {}

QString DBusLocalNotifier::escapedBody(const QString &body)
{
    return body.toHtmlEscaped();
}

void DBusLocalNotifier::post(const LocalNotification &notification)
{
    // Taken here rather than at construction, so only the first post pays for connecting.
    if (!m_connection)
        m_connection = QDBusConnection::sessionBus();
    // Without a connected bus the notification is dropped without a word.
    if (!m_connection->isConnected())
        return;

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // desktop-entry ties the notification to the application's desktop file; the service either
    // plays a named sound or is told to stay silent.
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(knackmap::config::kBundleIdentifier));
    if (notification.playsDefaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    // The arguments follow the order and types of Notify's signature; any other order or type and
    // the service rejects the call.
    call << QString::fromLatin1(knackmap::config::kApplicationName) // app_name
         << uint(0)                                                 // replaces_id
         << QString()                                               // app_icon
         << notification.title                                      // summary: plain text by definition
         << escapedBody(notification.body)                          // body
         << QStringList()                                           // actions
         << hints << int(-1);                                       // expire_timeout: the server's default
    // Without a notification service the call fails; nothing is shown and nothing is reported.
    call.setAutoStartService(true);
    // The reply is never awaited, so a rejected call goes unnoticed.
    m_connection->asyncCall(call);
}
