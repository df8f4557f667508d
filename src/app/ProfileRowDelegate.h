#pragma once

#include <functional>
#include <optional>

#include <QStyledItemDelegate>

// Paints a sidebar profile row (hidden marker, avatar, name, headline, account-type pill) without widgets,
// so that lists of any length scroll smoothly.
class ProfileRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The selected profile's id, asked on every paint.
    std::function<std::optional<int>()> selectedProfileID;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
