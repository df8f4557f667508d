#include "app/ProfileRowDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ProfileListModel.h"
#include "profile/AvatarView.h"
#include "profile/ProfileAccountTypePill.h"

namespace {
constexpr int kAvatarSize = 34;
constexpr int kSpacing = 10;
constexpr int kVerticalPadding = 4;
constexpr int kHorizontalPadding = 8;
constexpr int kPillWidth = 92;
constexpr int kHiddenMarkerSize = 8;

QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() - 1.5);
    return font;
}

QFont headlineFont(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}
} // namespace

QSize ProfileRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int textHeight =
        QFontMetrics(headlineFont(option.font)).height() + 4 + QFontMetrics(captionFont(option.font)).height();
    return QSize(240, std::max(kAvatarSize, textHeight) + 2 * kVerticalPadding + 4);
}

void ProfileRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ProfileListModel *>(index.model());
    const TradeloomProfile *profile = model ? model->profileAt(index.row()) : nullptr;
    if (!profile)
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    const QRect cell = option.rect;
    const bool selected = selectedProfileID && selectedProfileID() == profile->id;
    if (selected || option.state.testFlag(QStyle::State_MouseOver)) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlphaF(selected ? 0.22 : 0.08);
        QPainterPath background;
        background.addRoundedRect(QRectF(cell.adjusted(4, 1, -4, -1)), 6, 6);
        painter->fillPath(background, highlight);
    }

    const bool hasHeadline = !profile->headline.isEmpty();
    QRect content = cell.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    int x = content.left();

    if (profile->moderationHidden) {
        const int top = hasHeadline ? content.top() + 13 : content.center().y() - kHiddenMarkerSize / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xFF, 0x3B, 0x30));
        painter->drawEllipse(QRect(x, top, kHiddenMarkerSize, kHiddenMarkerSize));
        x += kHiddenMarkerSize + kSpacing;
    }

    const int avatarTop = hasHeadline ? content.top() : content.center().y() - kAvatarSize / 2;
    AvatarView::paintAvatar(painter, QRect(x, avatarTop, kAvatarSize, kAvatarSize), *profile);
    x += kAvatarSize + kSpacing;

    const QRect pillArea(content.right() - kPillWidth + 1, content.top(), kPillWidth, content.height());
    const QRect textArea(x, content.top(), pillArea.left() - 8 - x, content.height());

    const QFont nameFont = headlineFont(option.font);
    const QFont headFont = captionFont(option.font);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics headMetrics(headFont);
    const int blockHeight = nameMetrics.height() + (hasHeadline ? 4 + headMetrics.height() : 0);
    int y = hasHeadline ? textArea.top() : textArea.center().y() - blockHeight / 2;

    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(textArea.left(), y, textArea.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(profile->displayName, Qt::ElideRight, textArea.width()));
    const int nameBaseline = y + nameMetrics.ascent();
    if (hasHeadline) {
        y += nameMetrics.height() + 4;
        painter->setFont(headFont);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(textArea.left(), y, textArea.width(), headMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          headMetrics.elidedText(profile->headline, Qt::ElideRight, textArea.width()));
    }

    // The pill sits on the name's first baseline, right-aligned in its fixed column.
    ProfileAccountTypePill::paintPill(painter, pillArea, nameBaseline, *profile, option.font);
    painter->restore();
}
