#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace knackmap::profile {

// A capsule with an optional symbol and a one-line plain-text title (status chips and skill chips). Of a long
// title only a bounded prefix is measured, drawn and announced.
class ProfileChip : public QWidget
{
    Q_OBJECT

public:
    ProfileChip(const QString &title, const QString &symbol, const QFont &font, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString shownTitle() const { return m_shownTitle; }
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 5;
    static constexpr int kMaximumTextWidth = 280;

    int iconSize() const;
    int textWidth() const;
    // The title's whole width, measured once per font: layouts ask for the size hint again and again.
    int naturalTextWidth() const;

    QString m_title;
    QString m_shownTitle;
    QString m_symbol;
    mutable int m_naturalTextWidth = -1;
};

} // namespace knackmap::profile
