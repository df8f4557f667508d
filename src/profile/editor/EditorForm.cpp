/*
 * Builds the editor's grouped form. A FormSection stacks a header, a Panel and an optional footer
 * caption in a column, and its addRow overloads wrap each field in a margined holder inside the
 * panel's layout, which the Panel walks when painting dividers. Free helpers make captions,
 * subheadings and buttons styled through ProfileStyle. BusyIndicator spins an arc on a timer that
 * runs only while the widget is shown.
 */
#include "profile/editor/EditorForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

// The rounded background of a group, with a divider under every row but the last.
class FormSection::Panel : public QWidget
{
public:
    explicit Panel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The frame is inset by half a pixel so the 1-pixel outline falls on whole pixels instead
        // of being cut at the widget's edges.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, 8, 8);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(style::separator(palette()), 1));
        painter.drawPath(path);

        // A line between each pair of shown rows.
        const auto *rows = layout();
        const QWidget *previous = nullptr;
        for (int i = 0; rows && i < rows->count(); ++i) {
            const QWidget *row = rows->itemAt(i)->widget();
            if (!row || row->isHidden())
                continue;
            if (previous) {
                // The line sits midway in the gap between two rows: for a row ending at y 40 and
                // the next starting at 42, y is 41.5. It runs 12 pixels in from each side.
                const qreal y = (previous->geometry().bottom() + row->geometry().top()) / 2.0 + 0.5;
                painter.drawLine(QPointF(12, y), QPointF(width() - 12, y));
            }
            previous = row;
        }
    }
};

FormSection::FormSection(const QString &title, const QString &footer, QWidget *parent)
    : QWidget(parent), m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("sectionHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setFont(style::font(style::TextStyle::Subheadline, QFont::DemiBold));
    header->setContentsMargins(4, 0, 0, 0);
    QPalette headerPalette = header->palette();
    // The header takes the secondary text colour through its own palette.
    headerPalette.setColor(QPalette::WindowText, style::secondaryText(palette()));
    header->setPalette(headerPalette);
    layout->addWidget(header);

    m_panel = new Panel(this);
    // Rows go into m_rows on the panel; the 1-pixel spacing is the gap in which Panel draws each
    // divider.
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(0, 2, 0, 2);
    m_rows->setSpacing(1);
    layout->addWidget(m_panel);

    // An empty footer adds no label at all.
    if (!footer.isEmpty()) {
        QLabel *footerLabel = makeCaption(footer, this);
        footerLabel->setObjectName(QStringLiteral("sectionFooter"));
        footerLabel->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(footerLabel);
    }
}

QWidget *FormSection::addRow(QWidget *row)
{
    auto *holder = new QWidget(m_panel);
    holder->setProperty("formRow", true);
    auto *layout = new QHBoxLayout(holder);
    // The 12-pixel side margins match the 12-pixel inset of Panel's dividers.
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(row);
    m_rows->addWidget(holder);
    return holder;
}

QWidget *FormSection::addRow(const QString &label, QWidget *field)
{
    auto *holder = new QWidget(m_panel);
    holder->setProperty("formRow", true);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(12);
    auto *title = new QLabel(label, holder);
    title->setTextFormat(Qt::PlainText);
    // A 150-pixel minimum title width lines up short titles across rows, and the field gets the
    // remaining width through stretch 1. The buddy lets the title's mnemonic move focus to the
    // field.
    title->setMinimumWidth(150);
    title->setBuddy(field);
    layout->addWidget(title);
    layout->addWidget(field, 1);
    m_rows->addWidget(holder);
    return holder;
}

QLabel *makeCaption(const QString &text, QWidget *parent, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style::font(style::TextStyle::Caption));
    QPalette palette = label->palette();
    // An invalid colour falls back to the secondary text colour derived from the label's own
    // palette.
    palette.setColor(QPalette::WindowText, color.isValid() ? color : style::secondaryText(palette));
    label->setPalette(palette);
    return label;
}

QLabel *makeSubheading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style::font(style::TextStyle::Subheadline, QFont::Medium));
    return label;
}

QPushButton *makeLabel(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(platform::symbolIcon(symbol), title, parent);
    button->setIconSize(QSize(14, 14));
    // Not auto-default, so when it takes focus in a dialog it does not become the default button
    // that Return presses.
    button->setAutoDefault(false);
    return button;
}

QAbstractButton *makeSymbolButton(const QString &symbol, const QString &help, QWidget *parent,
                                  const QColor &tint)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(platform::symbolIcon(symbol, tint));
    button->setIconSize(QSize(16, 16));
    // The help text is both the tooltip and the accessible name, since an icon-only button has no
    // text for screen readers.
    button->setToolTip(style::plainToolTip(help));
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    // Fixed at the 16 by 16 size hint.
    setFixedSize(sizeHint());
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 pixels so the 2-pixel pens stay inside the widget. A full circle in the separator
    // colour is the track, and a 100-degree arc in the secondary text colour is the moving part.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(style::separator(palette()), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(style::secondaryText(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree and grow counterclockwise, so negating m_angle turns
    // the arc clockwise as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    // Timers other than this widget's own go to the base class.
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // The arc steps 30 degrees every 80 ms, wrapping at 360: after 330 comes 0.
    m_angle = (m_angle + 30) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // It starts only when none is running, so repeated show events never stack timers.
    if (!m_timer)
        m_timer = startTimer(80);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Zero means no timer is running, which showEvent checks before starting one.
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace knackmap::editor
