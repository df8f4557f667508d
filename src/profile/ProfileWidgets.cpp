/*
 * Implements the small widgets the profile views are built from: a painted one-pixel divider, a
 * panel that fills its background with a tint from the palette, a section with a heading above a
 * content layout the caller fills, and a link row. The link row decides once, in its constructor,
 * whether its URL may be opened. Its cursor, focus, colour, hover underline, key handling and
 * click handling all follow from whether that URL was kept.
 */
#include "profile/ProfileWidgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/gui/AccessibleRole.h"
#include "platform/gui/ExternalUrl.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    // Fixed at one pixel high but expanding sideways, so it spans whatever width its layout gives
    // it.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::separator(palette()));
}

TintedPanel::TintedPanel(Tint tint, QWidget *parent) : QWidget(parent), m_tint(tint) {}

void TintedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color;
    if (m_tint == Tint::ControlBackground) {
        color = palette().color(QPalette::Base);
        // At 70 percent of the base colour, what lies under the card shows through slightly.
        color.setAlphaF(0.7f);
    } else {
        // A bar: the window colour, a shade apart from the content above it.
        color = palette().color(QPalette::Window);
        // Example: a light window is darkened by 3 percent and a dark one lightened by 15 percent,
        // so the bar stands apart in both themes.
        color = color.lightness() > 128 ? color.darker(103) : color.lighter(115);
    }
    painter.fillRect(rect(), color);
}

SectionView::SectionView(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::Grouping);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new ElidedLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setFont(style::font(style::TextStyle::Subheadline, QFont::DemiBold));
    column->addWidget(heading);
    // The caller's widgets go into this nested layout, which keeps them below the heading with the
    // same 8 px spacing.
    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    column->addLayout(m_content);
    setAccessibleName(title);
}

// A URL that isOpenableExternalURL rejects is dropped here, so the row then behaves as plain text
// throughout.
LinkRow::LinkRow(const QString &icon, SymbolView::Kind iconKind, const QString &text,
                 const std::optional<QUrl> &url, QWidget *parent)
    : QWidget(parent), m_url(url && platform::isOpenableExternalURL(*url) ? url : std::nullopt)
{
    // A link when it opens something, else a text.
    platform::setAccessibleRole(
        staticMetaObject,
        [](const QWidget *row) {
            // The role is decided per row when it is asked for, so rows with and without a kept
            // URL report differently; the second lambda lets assistive activation open the link as
            // a click does.
            return static_cast<const LinkRow *>(row)->isOpenable() ? QAccessible::Link
                                                                   : QAccessible::StaticText;
        },
        [](QWidget *row) { static_cast<LinkRow *>(row)->activate(); });
    const QFont font = style::font(style::TextStyle::Body);
    const int iconSize = QFontMetrics(font).height();
    // Asset icons are drawn at 16 px, while symbol icons take the body font's line height so they
    // match the text.
    m_icon = new SymbolView(icon, iconKind == SymbolView::Kind::Asset ? 16 : iconSize, this, iconKind);
    m_text = new ElidedLabel(text, this);
    m_text->setFont(font);
    m_text->setMaxLines(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    // The row is named by the text as shown, not by the raw text.
    setAccessibleName(m_text->shownText());
    if (m_url) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(style::plainToolTip(m_url->toDisplayString()));
        const QColor link = style::link(palette());
        m_text->setColor(link);
        // Only symbol icons take the link colour; asset icons keep their own colours.
        if (iconKind == SymbolView::Kind::Symbol)
            m_icon->setColor(link);
    }
}

QString LinkRow::text() const
{
    return m_text->text();
}

bool LinkRow::activate()
{
    return m_url && platform::openExternalURL(*m_url);
}

void LinkRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the row, so pressing and then dragging off the row cancels the
    // open.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    QWidget::mouseReleaseEvent(event);
}

void LinkRow::keyPressEvent(QKeyEvent *event)
{
    // Without a URL these keys go to the base class like any other key.
    if (m_url &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinkRow::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void LinkRow::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void LinkRow::setHovered(bool hovered)
{
    // Rows without a URL never underline on hover.
    if (!m_url)
        return;
    QFont font = m_text->font();
    font.setUnderline(hovered);
    m_text->setFont(font);
}

} // namespace knackmap::profile
