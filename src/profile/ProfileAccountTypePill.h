#pragma once

#include <QWidget>

#include "model/TradeloomProfile.h"

namespace knackmap::profile {

// The account-type badge: title and symbol on a tint of the type's colour. A profile hidden by
// moderation shows title and symbol in red on the same tint.
class ProfileAccountTypePill : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileAccountTypePill(const TradeloomProfile &profile, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    QColor tintColor() const { return m_tint; }             // background and border
    QColor foregroundColor() const { return m_foreground; } // title and symbol

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconSize() const;

    QString m_title;
    QString m_symbol;
    QColor m_tint;
    QColor m_foreground;
};

} // namespace knackmap::profile
