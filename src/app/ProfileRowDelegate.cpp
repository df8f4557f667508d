/*
 * Draws each sidebar profile row with a painter, using the profile that
 * ProfileListModel::profileAt returns. paint lays out a fixed-height cell from left to right: a
 * selection or hover fill, a focus ring, an optional hidden marker, the avatar, the name and
 * headline, and then the account-type pill in a fixed right-hand column. Avatar pictures come from
 * pictureFor, which asks the shared image loader once per address and repaints the view when a
 * picture arrives. paintAvatar and paintAccountTypePill are static, so other views can draw the
 * same shapes.
 */
#include "app/ProfileRowDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include "app/ProfileListModel.h"
#include "platform/TextTools.h"
#include "platform/gui/RemoteImageLoader.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileDisplayRules.h"
#include "profile/ProfileStyle.h"

namespace style = knackmap::profile::style;

namespace {
// Pixel sizes shared by sizeHint and paint; changing one moves the layout of every row.
constexpr int kAvatarSize = 34;
constexpr int kSpacing = 10;
constexpr int kVerticalPadding = 4;
constexpr int kRowInset = 6;
constexpr int kPillWidth = 92;
constexpr int kHiddenMarkerSize = 8;
constexpr int kPillHorizontalPadding = 6;
constexpr int kPillVerticalPadding = 2;
constexpr int kPillGap = 4;

QFont nameFont()
{
    return style::font(style::TextStyle::Headline);
}

QFont headlineFont()
{
    return style::font(style::TextStyle::Caption);
}

QFont pillFont()
{
    return style::font(style::TextStyle::Caption2, QFont::DemiBold);
}
} // namespace

QSize ProfileRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // One height for every row (two text lines or the avatar), so the list can skip measuring rows.
    const int textHeight = QFontMetrics(nameFont()).height() + 4 + QFontMetrics(headlineFont()).height();
    // With a 17 px name line and a 14 px caption line, the text needs 35 px, more than the 34 px
    // avatar, so the row is 35 + 8 + 8 = 51 px tall.
    return QSize(240, std::max(kAvatarSize, textHeight) + 2 * kVerticalPadding + 8);
}

void ProfileRowDelegate::paintAvatar(QPainter *painter, const QRectF &circle, const TradeloomProfile &profile,
                                     const QImage &picture)
{
    // Saved and restored so that the clip and the render hints do not leak into the rest of the
    // row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    // Intersecting keeps any clip the caller has already set.
    painter->setClipPath(clip, Qt::IntersectClip);

    const QColor base = knackmap::profile::avatarBackdropColor(profile.pinColorHex);
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    // The gradient runs from a lighter top (118 %) down to the base colour at the bottom.
    gradient.setColorAt(0, base.lighter(118));
    gradient.setColorAt(1, base);
    painter->fillRect(circle, gradient);

    if (!picture.isNull()) {
        // The picture is scaled to cover the circle and then centred: a 100 × 50 picture in a 34
        // px circle becomes 68 × 34 and starts 17 px left of the circle, and the clip cuts off the
        // overflow.
        const QSizeF filled = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - filled.width() / 2,
                            circle.center().y() - filled.height() / 2, filled.width(), filled.height());
        painter->drawImage(target, picture);
    } else {
        QFont font = style::font(style::TextStyle::Body);
        // Held at 1 px or more, so a tiny circle never gives a zero pixel size.
        font.setPixelSize(
            std::max(1, int(std::lround(knackmap::profile::avatarInitialsSize(circle.width())))));
        font.setWeight(QFont::Bold);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(circle, Qt::AlignCenter,
                          knackmap::profile::avatarInitialsText(profile.avatarInitials));
    }
    painter->restore();
}

void ProfileRowDelegate::paintAccountTypePill(QPainter *painter, const QRect &column, qreal centreY,
                                              const TradeloomProfile &profile, qreal devicePixelRatio)
{
    const QString text = title(profile.accountType);
    const QColor tint = knackmap::profile::accountTypeColor(profile.accountType);
    // A hidden profile's icon and label turn red, while the fill and border keep the account
    // type's tint.
    const QColor foreground = profile.moderationHidden ? style::systemRed() : tint;
    const QFont font = pillFont();
    const QFontMetrics metrics(font);
    const int iconSize = metrics.height() - 2;
    // The pill never grows wider than its column; when the width is clamped, the label is elided
    // to the space that remains.
    const int width = std::min(column.width(), 2 * kPillHorizontalPadding + iconSize + kPillGap +
                                                   metrics.horizontalAdvance(text));
    const int height = 2 * kPillVerticalPadding + metrics.height();
    // Right-aligned: the pill's right edge falls on the column's last pixel.
    const QRectF bounds(column.right() + 1 - width, centreY - height / 2.0, width, height);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    QColor fill = tint;
    fill.setAlphaF(0.14f);
    painter->fillPath(shape, fill);
    QColor border = tint;
    border.setAlphaF(0.24f);
    painter->setPen(QPen(border, 0.5));
    painter->setBrush(Qt::NoBrush); // only the outline: the fill above stays the type's tint
    painter->drawPath(shape);

    // The device pixel ratio lets the symbol be drawn sharp on high-density screens.
    const QPixmap icon =
        knackmap::platform::symbolPixmap(knackmap::profile::accountTypeSymbol(profile.accountType),
                                         QSize(iconSize, iconSize), devicePixelRatio, foreground);
    painter->drawPixmap(
        QPointF(bounds.left() + kPillHorizontalPadding, bounds.top() + (height - iconSize) / 2.0), icon);
    painter->setFont(font);
    painter->setPen(foreground);
    // The label starts after the padding, icon and gap, and runs to the pill's right edge with no
    // right padding.
    const QRectF textRect(bounds.left() + kPillHorizontalPadding + iconSize + kPillGap, bounds.top(),
                          bounds.right() - (bounds.left() + kPillHorizontalPadding + iconSize + kPillGap),
                          height);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(text, Qt::ElideRight, int(textRect.width())));
    painter->restore();
}

QImage ProfileRowDelegate::pictureFor(const TradeloomProfile &profile, QWidget *view) const
{
    if (!profile.avatarURL || profile.avatarURL->isEmpty())
        return {};
    auto *loader = knackmap::platform::RemoteImageLoader::shared();
    const QUrl url = *profile.avatarURL;
    const QImage cached = loader->cachedImage(url);
    // A cached picture is returned at once. An address already asked for returns the cached
    // result, which stays null while the load runs or after it fails, so the avatar shows initials
    // and the address is not asked for again.
    if (!cached.isNull() || m_requested.contains(url))
        return cached;
    // Asked once per address; the row repaints when the picture arrives, failures keep the initials.
    m_requested.insert(url);
    // The view may be gone when the loader answers; the guarded pointer then reads null and
    // nothing is updated.
    const QPointer<QWidget> viewport(view);
    // The delegate is passed as the loader's context object; const_cast is needed because paint is
    // const.
    loader->load(url, const_cast<ProfileRowDelegate *>(this), [viewport](const QImage &image, auto) {
        if (viewport && !image.isNull())
            viewport->update();
    });
    return {};
}

void ProfileRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    // Rows of any other model paint nothing.
    const auto *model = qobject_cast<const ProfileListModel *>(index.model());
    const TradeloomProfile *profile = model ? model->profileAt(index.row()) : nullptr;
    if (!profile)
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect cell = option.rect;
    // With no callback, or when it returns no id, no row is selected.
    const bool selected = selectedProfileID && selectedProfileID() == profile->id;
    if (selected || option.state.testFlag(QStyle::State_MouseOver)) {
        QColor highlight = style::accent(option.palette);
        highlight.setAlphaF(selected ? 0.18f : 0.07f);
        QPainterPath background;
        // The fill stops kRowInset short of the right edge and 1 px short of the top and bottom.
        background.addRoundedRect(QRectF(cell.adjusted(0, 1, -kRowInset, -1)), 6, 6);
        painter->fillPath(background, highlight);
    }

    // The row that has the keyboard wears a ring, apart from the selection's fill.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(cell.adjusted(0, 1, -kRowInset, -1)).adjusted(0.75, 0.75, -0.75, -0.75), 6,
                            6);
        painter->setPen(QPen(style::accent(option.palette), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(ring);
    }

    const bool hasHeadline = !profile->headline.isEmpty();
    const QRect content =
        cell.adjusted(kRowInset, kVerticalPadding + 4, -2 * kRowInset, -kVerticalPadding - 4);
    int x = content.left();

    if (profile->moderationHidden) {
        // With a headline, the dot sits 13 px below the top of the content; otherwise it is
        // centred vertically.
        const int top = hasHeadline ? content.top() + 13 : content.center().y() - kHiddenMarkerSize / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(style::systemRed());
        painter->drawEllipse(QRect(x, top, kHiddenMarkerSize, kHiddenMarkerSize));
        painter->setBrush(Qt::NoBrush);
        x += kHiddenMarkerSize + kSpacing;
    }

    // With a headline, the avatar aligns with the top of the two lines; with only a name, it is
    // centred.
    const int avatarTop = hasHeadline ? content.top() : content.center().y() - kAvatarSize / 2;
    QWidget *view = const_cast<QWidget *>(option.widget);
    if (auto *itemView = qobject_cast<QAbstractItemView *>(view))
        view = itemView->viewport();
    paintAvatar(painter, QRectF(x, avatarTop, kAvatarSize, kAvatarSize), *profile,
                pictureFor(*profile, view));
    x += kAvatarSize + kSpacing;

    const QRect pillColumn(content.right() + 1 - kPillWidth, content.top(), kPillWidth, content.height());
    // For content 220 px wide with no marker, the text starts 44 px in and is 220 − 92 − 8 − 44 =
    // 76 px wide.
    const QRect textArea(x, content.top(), pillColumn.left() - 8 - x, content.height());

    const QFont name = nameFont();
    const QFont caption = headlineFont();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics captionMetrics(caption);
    const int blockHeight = nameMetrics.height() + (hasHeadline ? 4 + captionMetrics.height() : 0);
    // A name on its own is centred in the text area.
    int y = hasHeadline ? textArea.top() : textArea.center().y() - blockHeight / 2;

    // No glyph that shows is narrower than a pixel: a line holds no more clusters than it is wide.
    const qsizetype lineClusters = std::max(0, textArea.width()) + 1;
    painter->setFont(name);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(textArea.left(), y, textArea.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(TextTools::shownText(profile->displayName, lineClusters),
                                             Qt::ElideRight, textArea.width()));
    // Kept so that the pill can be centred on the name's line.
    const qreal nameCentre = y + nameMetrics.height() / 2.0;
    if (hasHeadline) {
        y += nameMetrics.height() + 4;
        painter->setFont(caption);
        painter->setPen(style::secondaryText(option.palette));
        painter->drawText(QRect(textArea.left(), y, textArea.width(), captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(TextTools::shownText(profile->headline, lineClusters),
                                                    Qt::ElideRight, textArea.width()));
    }

    // The pill stands beside the name's first line, right-aligned in its fixed column.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    paintAccountTypePill(painter, pillColumn, nameCentre, *profile, dpr);
    painter->restore();
}
