#include "profile/ProfileActionButton.h"

#include <QEvent>
#include <QGuiApplication>

#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileDisplayRules.h"
#include "profile/ProfileStyle.h"

namespace knackmap::profile {

ProfileActionButton::ProfileActionButton(const QString &title, const QString &symbol, Appearance appearance,
                                         QWidget *parent)
    : QPushButton(title, parent), m_symbol(symbol), m_appearance(appearance)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // as desktop buttons do: a click does not take the keyboard focus
    applyStyle();
}

ProfileActionButton *ProfileActionButton::friendship(FriendshipStatus status, Appearance appearance,
                                                     QWidget *parent)
{
    auto *button = new ProfileActionButton(actionTitle(status), friendshipSymbol(status), appearance, parent);
    button->setToolTip(style::plainToolTip(actionTitle(status)));
    return button;
}

void ProfileActionButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    applyStyle();
}

void ProfileActionButton::setControlSize(Size size)
{
    m_size = size;
    applyStyle();
}

void ProfileActionButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        applyStyle();
}

void ProfileActionButton::applyStyle()
{
    // The application palette, not ours: the style sheet below rewrites ours.
    const QPalette pal = QGuiApplication::palette();
    const bool prominent = m_appearance == Appearance::Prominent;
    QColor background =
        prominent ? (m_destructive ? style::systemRed() : style::accent(pal)) : pal.color(QPalette::Button);
    QColor text = prominent ? QColor(Qt::white)
                            : (m_destructive ? style::systemRed() : pal.color(QPalette::ButtonText));
    if (!isEnabled())
        text.setAlphaF(0.45f);
    QColor border = prominent ? background.darker(115) : style::separator(pal);
    const QColor hover = prominent ? background.lighter(108) : background.darker(104);
    const QColor pressed = background.darker(prominent ? 112 : 110);
    const int verticalPadding = m_size == Size::Large ? 7 : 4;
    // The keyboard's ring, two pixels wide (the button keeps its size), in a colour that stands out
    // from the button: the accent around a bordered one, the text colour around a filled one.
    const QColor focusRing = prominent ? pal.color(QPalette::WindowText) : style::accent(pal);

    const int iconSize = fontMetrics().height() - 1;
    if (!m_symbol.isEmpty()) {
        setIcon(platform::symbolIcon(m_symbol, text));
        setIconSize(QSize(iconSize, iconSize));
    }
    const QString sheet =
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: %4px 14px; }"
                       "QPushButton:hover { background-color: %5; }"
                       "QPushButton:pressed { background-color: %6; }"
                       "QPushButton:focus { border: 2px solid %7; padding: %8px 13px; }")
            .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb), border.name(QColor::HexArgb))
            .arg(verticalPadding)
            .arg(hover.name(QColor::HexArgb), pressed.name(QColor::HexArgb), focusRing.name(QColor::HexArgb))
            .arg(verticalPadding - 1);
    // Applying a style sheet changes the palette, which brings us back here: stop when nothing changes.
    if (sheet != m_sheet) {
        m_sheet = sheet;
        setStyleSheet(sheet);
    }
}

} // namespace knackmap::profile
