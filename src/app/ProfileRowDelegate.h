#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

struct TradeloomProfile;

// Paints a sidebar profile row (hidden marker, avatar, name, headline, account-type pill) without widgets,
// so that lists of any length scroll smoothly. Avatar pictures load for the rows that get painted.
class ProfileRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The selected profile's id, asked on every paint.
    std::function<std::optional<qint64>()> selectedProfileID;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The round avatar as the avatar view draws it: a picture, or initials over the pin colour.
    static void paintAvatar(QPainter *painter, const QRectF &circle, const TradeloomProfile &profile,
                            const QImage &picture);
    // The account-type badge as the pill view draws it, right-aligned in `column`, centred on `centreY`.
    static void paintAccountTypePill(QPainter *painter, const QRect &column, qreal centreY,
                                     const TradeloomProfile &profile, qreal devicePixelRatio);

private:
    QImage pictureFor(const TradeloomProfile &profile, QWidget *view) const;

    mutable QSet<QUrl> m_requested;
};
