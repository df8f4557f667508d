/*
 * AvatarView paints a round avatar: a gradient in the profile's pin colour, covered by the remote
 * picture once it has loaded, or otherwise the initials. setProfile stores the profile and calls
 * startLoading, which requests the avatar URL through the loader with a fresh child QObject as
 * context. The callback ignores any answer whose context is no longer the current one.
 * pictureChanged fires when a picture arrives or when a shown picture is dropped for a new URL.
 */
#include "profile/AvatarView.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/TextTools.h"
#include "platform/gui/AccessibleRole.h"
#include "platform/gui/RemoteImageLoader.h"
#include "profile/ProfileDisplayRules.h"

namespace knackmap::profile {

AvatarView::AvatarView(const TradeloomProfile &profile, int diameter, QWidget *parent,
                       platform::RemoteImageLoader *loader)
    : QWidget(parent), m_diameter(diameter), m_loader(loader ? loader : platform::RemoteImageLoader::shared())
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::Graphic);
    setFixedSize(diameter, diameter);
    setProfile(profile);
}

void AvatarView::setProfile(const TradeloomProfile &profile)
{
    m_profile = profile;
    setAccessibleName(TextTools::shownText(profile.displayName));
    startLoading();
    update();
}

void AvatarView::startLoading()
{
    const QUrl url = m_profile.avatarURL.value_or(QUrl());
    // Nothing restarts for the same URL while a picture is shown or a load is in flight; after a
    // failed load (no picture, no context) the same URL is requested again.
    if (url == m_loadingUrl && (!m_picture.isNull() || m_loadContext))
        return;
    // A new address starts a new load; whatever the old one brings is ignored.
    delete m_loadContext;
    m_loadContext = nullptr;
    m_loadingUrl = url;
    const bool hadPicture = !m_picture.isNull();
    m_picture = QImage();
    if (hadPicture)
        Q_EMIT pictureChanged();
    // With an empty URL or no loader, the initials stay.
    if (url.isEmpty() || !m_loader)
        return;
    m_loadContext = new QObject(this);
    QObject *context = m_loadContext;
    m_loader->load(url, context, [this, context](const QImage &image, platform::RemoteImageLoader::Error) {
        if (context != m_loadContext)
            return;
        // Clearing the context marks the load as done, so a second answer for it is ignored.
        m_loadContext->deleteLater();
        m_loadContext = nullptr;
        // A failed or empty image keeps the initials.
        if (image.isNull())
            return;
        m_picture = image;
        update();
        Q_EMIT pictureChanged();
    });
}

void AvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_diameter, m_diameter);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);

    // The backdrop: the pin colour as a soft top-to-bottom gradient.
    const QColor base = avatarBackdropColor(m_profile.pinColorHex);
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, base.lighter(118));
    gradient.setColorAt(1, base);
    painter.fillRect(circle, gradient);

    if (!m_picture.isNull()) {
        // Scaled to fill: the shorter side fits, the rest is cropped by the circle.
        const QSizeF source = m_picture.size();
        // For example, a 200×100 picture in a 40-pixel circle scales to 80×40 and is drawn from x
        // = -20, so the circle crops the sides.
        const QSizeF filled = source.scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((m_diameter - filled.width()) / 2.0, (m_diameter - filled.height()) / 2.0,
                            filled.width(), filled.height());
        painter.drawImage(target, m_picture);
        return;
    }

    QFont font = this->font();
    // At least 1 pixel, since a zero pixel size is not valid for a font.
    font.setPixelSize(std::max(1, int(std::lround(avatarInitialsSize(m_diameter)))));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, avatarInitialsText(m_profile.avatarInitials));
}

} // namespace knackmap::profile
