/*
 * ElidedLabel draws text wrapped at word boundaries, optionally capped at a number of lines ending
 * in an ellipsis, and reports height-for-width. setText and setMaxLines first trim the text to a
 * cluster budget (m_shown), then clear the small width-keyed cache that layoutFor fills.
 * heightForWidth, sizeHint, visibleLines and paintEvent all read through layoutFor, and the last
 * two record in m_elided whether anything was cut. A font change clears the cache; a palette
 * change only repaints.
 */
#include "profile/ElidedLabel.h"

#include "platform/TextTools.h"
#include "platform/gui/AccessibleRole.h"
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

namespace knackmap::profile {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    platform::setAccessibleRole(staticMetaObject, QAccessible::StaticText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateShownText();
}

ElidedLabel *ElidedLabel::make(const QString &text, const QFont &font, int maxLines, const QColor &color,
                               const QString &objectName, QWidget *parent)
{
    auto *label = new ElidedLabel(text, parent);
    label->setFont(font);
    label->setMaxLines(maxLines);
    label->setColor(color);
    label->setObjectName(objectName);
    return label;
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateShownText();
    invalidateLayout();
}

void ElidedLabel::setMaxLines(int lines)
{
    // Negative values become 0, which means no line limit.
    m_maxLines = std::max(0, lines);
    updateShownText();
    invalidateLayout();
}

void ElidedLabel::updateShownText()
{
    // The budget grows with the line count, e.g. 3 lines allow 3 × kShownLineClusters, but never
    // more than the long-text cap.
    const qsizetype clusters = m_maxLines == 0 ? TextTools::kShownLongTextClusters
                                               : std::min(m_maxLines * TextTools::kShownLineClusters,
                                                          TextTools::kShownLongTextClusters);
    m_shown = TextTools::shownText(m_text, clusters);
    setAccessibleName(m_shown);
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor ElidedLabel::color() const
{
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

void ElidedLabel::invalidateLayout()
{
    m_cachedLayouts.clear();
    m_widestParagraph = -1;
    updateGeometry();
    update();
}

ElidedLabel::Layout ElidedLabel::layoutFor(int width) const
{
    // The cache is keyed by the requested width, not the widened one below, so repeated calls with
    // the same width hit it.
    for (const auto &[cachedWidth, cached] : std::as_const(m_cachedLayouts))
        if (cachedWidth == width)
            return cached;
    const int requestedWidth = width;
    Layout result;
    if (m_shown.isEmpty())
        return result;
    const QFontMetrics metrics(font());
    // Widened to fit at least one letter and an ellipsis, matching minimumSizeHint.
    width = std::max(width, metrics.horizontalAdvance(QStringLiteral("M…")));
    // Each paragraph starts its own line; within one, lines break at word boundaries.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    // The lines wider than the label (a single word longer than a line), as the layout measured them.
    QList<bool> wide;
    // No glyph that shows is narrower than a pixel: a few lines hold no more clusters than they are wide.
    const QString text =
        m_maxLines > 0 ? TextTools::shownText(m_shown, qsizetype(m_maxLines) * (width + 1)) : m_shown;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        paragraph.remove(QLatin1Char('\r'));
        // Lines are collected until there is one more than the limit, which is how the cut below
        // is detected.
        if (m_maxLines > 0 && lines.size() > m_maxLines)
            break;
        if (paragraph.isEmpty()) {
            lines.append(QString());
            wide.append(false);
            continue;
        }
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid() || (m_maxLines > 0 && lines.size() > m_maxLines))
                break;
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
            wide.append(line.naturalTextWidth() > width);
        }
        layout.endLayout();
    }
    // Trailing blank lines are dropped, but at least one line is kept.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty() && lines.size() > 1) {
        lines.removeLast();
        wide.removeLast();
    }

    if (m_maxLines > 0 && lines.size() > m_maxLines) {
        // The last shown line ends in an ellipsis, even when its own text would fit.
        const QString last = lines.at(m_maxLines - 1).trimmed();
        // Room is left for the ellipsis; if elidedText returns the text whole because it fits, the
        // ellipsis is appended anyway.
        const int room = width - metrics.horizontalAdvance(QStringLiteral("…"));
        lines = lines.mid(0, m_maxLines);
        wide = wide.mid(0, m_maxLines);
        // The last line is already elided here, so the wide-line pass below leaves it alone.
        wide.last() = false;
        lines.last() = metrics.elidedText(last, Qt::ElideRight, room);
        if (!lines.last().endsWith(QStringLiteral("…")))
            lines.last() += QStringLiteral("…");
        result.elided = true;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A single word longer than the line is cut rather than drawn past the edge.
        if (wide.at(i)) {
            lines[i] = metrics.elidedText(lines.at(i).trimmed(), Qt::ElideRight, width);
            result.elided = true;
        }
    }
    result.lines = lines;
    // When the cache is full, the oldest layout is evicted first.
    if (m_cachedLayouts.size() >= kCachedLayouts)
        m_cachedLayouts.removeFirst();
    m_cachedLayouts.append({requestedWidth, result});
    return result;
}

QStringList ElidedLabel::visibleLines() const
{
    const Layout layout = layoutFor(width());
    m_elided = layout.elided;
    return layout.lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int lines = int(layoutFor(width).lines.size());
    // The last line's leading is not counted: 3 lines with a line spacing of 17 and leading of 1
    // give 50.
    return lines == 0 ? 0 : lines * metrics.lineSpacing() - metrics.leading();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (m_widestParagraph < 0) {
        m_widestParagraph = 0;
        for (const QString &paragraph : m_shown.split(QLatin1Char('\n')))
            m_widestParagraph = std::max(m_widestParagraph, metrics.horizontalAdvance(paragraph));
    }
    // The widest paragraph plus one pixel, capped at 60 average characters, so long text wraps
    // rather than asking for a very wide label.
    const int width = std::min(m_widestParagraph + 1, metrics.averageCharWidth() * 60);
    return QSize(width, heightForWidth(width));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // At least one line high when there is text.
    return QSize(metrics.horizontalAdvance(QStringLiteral("M…")), m_shown.isEmpty() ? 0 : metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setPen(color());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const Layout layout = layoutFor(width());
    m_elided = layout.elided;
    int y = metrics.ascent();
    // Only the lines in the part to paint: a long bio in a scroll area shows a few of its lines.
    const QRect exposed = event->rect();
    for (const QString &line : layout.lines) {
        // A line covers y − ascent to y + descent; lines wholly outside the exposed rectangle are
        // skipped.
        if (y + metrics.descent() >= exposed.top() && y - metrics.ascent() <= exposed.bottom()) {
            // In right-to-left layouts each line is right-aligned.
            const int x =
                layoutDirection() == Qt::RightToLeft ? width() - metrics.horizontalAdvance(line) : 0;
            painter.drawText(QPoint(x, y), line);
        }
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        invalidateLayout();
    else if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace knackmap::profile
