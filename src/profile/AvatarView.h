#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "model/TradeloomProfile.h"

namespace knackmap::platform {
class RemoteImageLoader;
}

namespace knackmap::profile {

// The round avatar: the member's picture, or their initials in white over the pin colour.
class AvatarView : public QWidget
{
    Q_OBJECT

public:
    // `diameter` in logical pixels. Without a loader the shared one is used.
    AvatarView(const TradeloomProfile &profile, int diameter, QWidget *parent = nullptr,
               platform::RemoteImageLoader *loader = nullptr);

    void setProfile(const TradeloomProfile &profile);
    const TradeloomProfile &profile() const { return m_profile; }
    int diameter() const { return m_diameter; }

    // True once the picture has arrived; until then (and when it fails) the initials are shown.
    bool showsPicture() const { return !m_picture.isNull(); }

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startLoading();

    TradeloomProfile m_profile;
    int m_diameter;
    QPointer<platform::RemoteImageLoader> m_loader;
    QUrl m_loadingUrl;
    QImage m_picture;
    QObject *m_loadContext = nullptr; // replaced for each URL so late answers for an old one are dropped
};

} // namespace knackmap::profile
