/*
 * Builds and paints one banner card: a 24-pixel symbol label, a message label cut to two lines,
 * and a link button shown only when the content has a URL. setContent pushes a Content value into
 * these three widgets and asks the layout to measure again. The button's click handler reads the
 * stored m_content, so it opens the URL set last. minimumReadableWidth adds up the same margins
 * and spacing the constructor gives the layout. paintEvent draws the rounded, bordered background
 * once into a cached image and reuses it until the size, pixel ratio or colours change.
 */
#include "map/MapBannerCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "platform/TextTools.h"
#include "platform/gui/DropShadow.h"
#include "platform/gui/ExternalUrl.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileActionButton.h"

MapBannerCard::MapBannerCard(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(kMaximumWidth);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(24, 24);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);

    // At most two lines, cut with an ellipsis when the card is narrow.
    m_message = new knackmap::profile::ElidedLabel(QString(), this);
    m_message->setObjectName(QStringLiteral("bannerMessage"));
    m_message->setMaxLines(2);
    QFont messageFont = m_message->font();
    messageFont.setWeight(QFont::Medium);
    m_message->setFont(messageFont);
    QSizePolicy messagePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the layout ask how tall the two wrapped lines are at the width it
    // offers.
    messagePolicy.setHeightForWidth(true);
    m_message->setSizePolicy(messagePolicy);
    layout->addWidget(m_message, 1, Qt::AlignVCenter);

    // The button keeps its whole title. The prominent style of the profile's buttons, which marks the
    // keyboard focus (a default push button looks focused all the time).
    m_button = new knackmap::profile::ProfileActionButton(
        QString(), QString(), knackmap::profile::ProfileActionButton::Appearance::Prominent, this);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Stays hidden until setContent is given a URL.
    m_button->hide();
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    // The lambda captures this; the button is a child of the card, so the connection cannot
    // outlive it.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_content.url)
            knackmap::platform::openExternalURL(*m_content.url);
    });

    knackmap::platform::DropShadow::cast(this, {QColor(0, 0, 0, int(0.33 * 255)), 16, QPointF(0, 5), 8});
}

QString MapBannerCard::buttonTitleFor(const std::optional<QString> &title)
{
    // For example, "  " trims to empty and gets the default title, while " Go " is returned with
    // its spaces.
    if (title && !title->trimmed().isEmpty())
        return *title;
    return tr("Learn More");
}

void MapBannerCard::setContent(const Content &content)
{
    // The empty-text test lets a first call whose Content equals the default one still reach the
    // widgets. A Content with an empty message is applied every time.
    if (content == m_content && !m_message->text().isEmpty())
        return;
    m_content = content;
    // The pixmap takes the ratio and the Highlight colour at this moment, so a later change to
    // either shows only when a call gets past the check above.
    m_icon->setPixmap(knackmap::platform::symbolPixmap(content.symbolName, QSize(20, 20), devicePixelRatioF(),
                                                       palette().color(QPalette::Highlight)));
    m_icon->setAccessibleName(knackmap::platform::symbolDescription(content.symbolName));
    m_message->setText(content.message);
    m_button->setVisible(content.url.has_value());
    m_button->setText(TextTools::shownText(buttonTitleFor(content.buttonTitle)));
    // The button's visibility and the message's length change the card's size hint.
    updateGeometry();
}

int MapBannerCard::minimumReadableWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    // For example, margins of 14 and 14, the fixed 24-pixel icon, spacing 12 and the 200-pixel
    // message give 264. A shown button adds 12 plus its hinted width.
    int width = margins.left() + m_icon->width() + spacing + kMinimumMessageWidth + margins.right();
    // isHidden tests only the button's own flag, so the button is counted even while the card
    // itself is not shown yet.
    if (!m_button->isHidden())
        width += spacing + m_button->sizeHint().width();
    return width;
}

void MapBannerCard::paintEvent(QPaintEvent *)
{
    // The map repaints under the card on every frame of a move; an antialiased path that size costs each
    // frame far more than its image.
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.94f);
    QColor stroke = palette().color(QPalette::Mid);
    stroke.setAlphaF(0.65f);
    const qreal ratio = devicePixelRatioF();
    // For example, 300×60 at ratio 1.5 needs a 450×90 image.
    const QSize pixels = size() * ratio;
    const std::pair<QRgb, QRgb> colors{fill.rgba(), stroke.rgba()};
    // Size, ratio and both colours form the cache key. A change to any of them redraws the image.
    if (m_background.size() != pixels || m_background.devicePixelRatio() != ratio ||
        m_backgroundColors != colors) {
        m_backgroundColors = colors;
        m_background = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_background.setDevicePixelRatio(ratio);
        m_background.fill(Qt::transparent);
        QPainter painter(&m_background);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel stroke on pixel centres inside the widget's rect.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
    QPainter painter(this);
    // The image's device pixel ratio makes it cover the logical rect exactly.
    painter.drawImage(QPoint(), m_background);
}
