/*
 * Tests the notification path at two levels: NotificationCenter turns a posted name into a signal,
 * and DBusLocalNotifier escapes a body and sends it as a Notify call on a D-Bus connection.
 * FakeNotificationService stands in for the desktop's notification interface. It is exported on
 * the session bus and records every Notify call, so the test can inspect what was sent. Tests that
 * need the bus skip themselves when there is no session bus, or when another process already owns
 * the notification name. The last test checks that posting with no receiver, or on a connection
 * that never existed, fails quietly and leaves the bus usable.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTest>

#include "platform/DBusLocalNotifier.h"
#include "platform/NotificationCenter.h"
#include "support/EventNet.h"

// Plays the desktop's notification service on the session bus and keeps what it was asked to show.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call, filled in field order by the aggregate initialisation in Notify.
    struct Call
    {
        QString appName, summary, body;
        QVariantMap hints;
    };
    // Grows by one per Notify call and is never cleared, so calls[0] is the first notification
    // this object received.
    QList<Call> calls;

public Q_SLOTS:
    // The argument list matches the interface's Notify method, which lets ExportAllSlots publish
    // it over D-Bus. The unnamed arguments are ignored. The returned id is the call count after
    // appending, so the first call gets 1 and every later id is new.
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        calls.append({appName, summary, body, hints});
        return uint(calls.size());
    }
};

class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centreSignalsByName()
    {
        NotificationCenter &centre = NotificationCenter::instance();
        QCOMPARE(&centre, &NotificationCenter::instance());
        QSignalSpy spy(&centre, &NotificationCenter::savedMapRegionsDidChange);
        QVERIFY(centre.post(QStringLiteral("tradeloomSavedMapRegionsDidChange")));
        QVERIFY(!centre.post(QStringLiteral("tradeloomSomethingElseDidChange")));
        centre.postSavedMapRegionsDidChange();
        QCOMPARE(spy.count(), 2);
    }

    // The plain row passes through unchanged. The markup row expects each <, >, & and " replaced
    // by its entity, so tags and links arrive as visible text.
    void bodyIsEscapedAsPlainText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << QStringLiteral("Ana sent you a friend request.")
                               << QStringLiteral("Ana sent you a friend request.");
        QTest::newRow("markup")
            << QStringLiteral("<b>Eve</b> & <a href=\"x\">co</a>")
            << QStringLiteral("&lt;b&gt;Eve&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;co&lt;/a&gt;");
    }

    void bodyIsEscapedAsPlainText()
    {
        QFETCH(QString, body);
        QFETCH(QString, sent);
        QCOMPARE(DBusLocalNotifier::escapedBody(body), sent);
    }

    void postsToTheSessionService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (run the tests inside dbus-run-session)");
        const QString name = QStringLiteral("org.freedesktop.Notifications");
        if (bus.interface()->isServiceRegistered(name))
            QSKIP("a notification service already runs on this session bus");

        // The object is exported at the path before the name is claimed, so a call routed to the
        // name already finds a receiver.
        FakeNotificationService service;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(name));

        DBusLocalNotifier notifier(bus);
        notifier.post({QStringLiteral("knackmap.friendRequests.1"), QStringLiteral("New friend request"),
                       QStringLiteral("<i>Ana</i> sent you a friend request."), true});
        // post() is asynchronous, so this polls the event loop until the call arrives or
        // kEventNetMs runs out.
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, testsupport::kEventNetMs);
        QCOMPARE(service.calls[0].appName, QStringLiteral("Knackmap"));
        QCOMPARE(service.calls[0].summary, QStringLiteral("New friend request"));
        QCOMPARE(service.calls[0].body, QStringLiteral("&lt;i&gt;Ana&lt;/i&gt; sent you a friend request."));
        // The request above ends with true, and the hints sent with it must carry a sound-name
        // entry.
        QVERIFY(service.calls[0].hints.contains(QStringLiteral("sound-name")));

        // The name and object are released before the stack-allocated service is destroyed, so the
        // bus never routes to a dead object.
        bus.unregisterService(name);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    void missingServiceIsNotAnError()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() &&
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            QSKIP("a notification service runs on this session bus");
        DBusLocalNotifier notifier(bus);
        // Neither post has a receiver: the first goes to a bus without the service, the second to
        // a named connection that was never opened. Both must return without crashing or failing
        // the test.
        notifier.post({QStringLiteral("id"), QStringLiteral("Title"), QStringLiteral("Body"), true});
        DBusLocalNotifier disconnected(QDBusConnection(QStringLiteral("knackmap-no-such-connection")));
        disconnected.post({QStringLiteral("id"), QStringLiteral("Title"), QStringLiteral("Body"), false});
        if (!bus.isConnected())
            return;
        // The bus answers a connection's calls in order: once a later call is answered, the notification's
        // failure has arrived too, and the connection still works.
        QDBusPendingCallWatcher later(bus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
        QSignalSpy answered(&later, &QDBusPendingCallWatcher::finished);
        QVERIFY(answered.wait(testsupport::kEventNetMs));
        QVERIFY(!later.isError());
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
