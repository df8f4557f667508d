#pragma once

#include <QUrl>
#include <QWidget>
#include <optional>

#include "profile/SymbolView.h"

class QVBoxLayout;

// Small building blocks of the profile views.
namespace knackmap::profile {

class ElidedLabel;

// A one-pixel separator line across the full width.
class Divider : public QWidget
{
    Q_OBJECT

public:
    explicit Divider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A panel with a soft background: the card's control background or the inspector's bar.
class TintedPanel : public QWidget
{
    Q_OBJECT

public:
    enum class Tint
    {
        ControlBackground,
        Bar
    };
    explicit TintedPanel(Tint tint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_tint;
};

// A titled section of the inspector: the title, then the content below it.
class SectionView : public QWidget
{
    Q_OBJECT

public:
    SectionView(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QVBoxLayout *contentLayout() const { return m_content; }

private:
    QString m_title;
    QVBoxLayout *m_content;
};

// A link with an icon and a plain-text title. It opens its URL through openExternalURL when clicked
// or activated from the keyboard; without an openable URL it is plain text.
class LinkRow : public QWidget
{
    Q_OBJECT

public:
    LinkRow(const QString &icon, SymbolView::Kind iconKind, const QString &text,
            const std::optional<QUrl> &url, QWidget *parent = nullptr);

    QString text() const;
    QString iconName() const { return m_icon->name(); }
    SymbolView::Kind iconKind() const { return m_icon->kind(); }
    std::optional<QUrl> url() const { return m_url; }
    bool isOpenable() const { return m_url.has_value(); }

    // Opens the link (what a click does). Returns false when nothing was opened.
    bool activate();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    SymbolView *m_icon;
    ElidedLabel *m_text;
    std::optional<QUrl> m_url;
};

} // namespace knackmap::profile
