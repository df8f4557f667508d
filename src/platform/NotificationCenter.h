#pragma once

#include <QObject>

// The process-wide notification centre: one signal per notification the application posts, so that
// any part can announce a change and any other can listen without knowing each other.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &instance();

    // The names under which the notifications are known.
    static constexpr const char *kSavedMapRegionsDidChange = "tradeloomSavedMapRegionsDidChange";

    // Posts a notification by its name; false when no notification has that name.
    bool post(const QString &name);

    void postSavedMapRegionsDidChange() { Q_EMIT savedMapRegionsDidChange(); }

Q_SIGNALS:
    // "tradeloomSavedMapRegionsDidChange": the list of saved map regions was written.
    void savedMapRegionsDidChange();

private:
    NotificationCenter() = default;
};
