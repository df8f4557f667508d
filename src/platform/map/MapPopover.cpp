#include "platform/map/MapPopover.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapView.h"

namespace mapview {

namespace {
constexpr int kPadding = 12;
constexpr int kGap = 6;
} // namespace

MapPopover::MapPopover(QObject *parent) : QObject(parent) {}

MapPopover::~MapPopover()
{
    if (qApp)
        qApp->removeEventFilter(this);
    delete m_frame.data();
    delete m_content.data();
}

void MapPopover::setContentWidget(QWidget *widget)
{
    if (m_content && m_content != widget)
        m_content->deleteLater();
    m_content = widget;
    if (widget && m_frame) {
        widget->setParent(m_frame);
        widget->show();
        reposition();
    } else if (widget) {
        widget->hide();
    }
}

QWidget *MapPopover::contentWidget() const
{
    return m_content;
}

void MapPopover::setContentWidth(int width)
{
    m_width = std::max(1, width);
    reposition();
}

QSize MapPopover::preferredContentSize() const
{
    if (!m_content)
        return QSize(m_width, 0);
    const int height =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(m_width) : m_content->sizeHint().height();
    return QSize(m_width, std::max(0, height));
}

QSize MapPopover::contentSize() const
{
    return m_followsPreferred ? preferredContentSize() : m_fixedSize;
}

void MapPopover::setContentSize(QSize size)
{
    m_fixedSize = size;
    m_followsPreferred = false;
    reposition();
}

bool MapPopover::isShown() const
{
    return m_frame && m_frame->isVisible();
}

void MapPopover::show(MapAnnotationView *anchor, Edge preferredEdge)
{
    if (!anchor || !anchor->mapView())
        return;
    if (isShown())
        close();
    m_anchor = anchor;
    m_map = anchor->mapView();
    m_edge = preferredEdge;
    QWidget *window = m_map->window();
    if (!m_frame) {
        m_frame = new QFrame(window);
        m_frame->setObjectName(QStringLiteral("mapPopover"));
        m_frame->setAutoFillBackground(true);
        m_frame->setFrameShape(QFrame::StyledPanel);
        m_frame->setStyleSheet(
            QStringLiteral("#mapPopover { border-radius: 10px; border: 1px solid palette(mid); "
                           "background: palette(window); }"));
        auto *shadow = new QGraphicsDropShadowEffect(m_frame);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 70));
        m_frame->setGraphicsEffect(shadow);
    } else if (m_frame->parentWidget() != window) {
        m_frame->setParent(window);
    }
    if (m_content) {
        m_content->setParent(m_frame);
        m_content->show();
    }
    connect(m_map, &MapView::annotationViewsChanged, this, &MapPopover::reposition, Qt::UniqueConnection);
    connect(m_map, &MapView::regionChanged, this, &MapPopover::reposition, Qt::UniqueConnection);
    connect(m_map, &QObject::destroyed, this, [this] { closeFor(CloseReason::AnchorLeft); });
    connect(anchor, &QObject::destroyed, this, [this] { closeFor(CloseReason::AnchorLeft); });
    qApp->installEventFilter(this);
    m_frame->show();
    m_frame->raise();
    reposition();
}

void MapPopover::close()
{
    closeFor(CloseReason::Closed);
}

void MapPopover::closeFor(CloseReason reason)
{
    if (m_closing || !m_frame || !m_frame->isVisible())
        return;
    m_closing = true;
    m_closeReason = reason;
    qApp->removeEventFilter(this);
    if (m_map) {
        disconnect(m_map, nullptr, this, nullptr);
    }
    if (m_anchor)
        disconnect(m_anchor, nullptr, this, nullptr);
    m_frame->hide();
    m_anchor = nullptr;
    m_closing = false;
    Q_EMIT didClose();
}

void MapPopover::reposition()
{
    if (!m_frame || !m_frame->isVisible())
        return;
    // The anchor left the map (removed, scrolled away and reused, or folded into a cluster).
    if (!m_anchor || !m_map || m_anchor->mapView() != m_map || !m_anchor->annotation() ||
        m_map->view(m_anchor->annotation()) != m_anchor) {
        closeFor(CloseReason::AnchorLeft);
        return;
    }
    const QSize content = contentSize();
    if (m_content)
        m_content->setGeometry(kPadding, kPadding, content.width(), content.height());
    const QSize size(content.width() + 2 * kPadding, content.height() + 2 * kPadding);
    QWidget *window = m_frame->parentWidget();
    const QRectF anchorRect = m_anchor->frame();
    const QPoint topLeft = m_map->mapTo(window, anchorRect.topLeft().toPoint());
    const QRect a(topLeft, anchorRect.size().toSize());
    QPoint pos;
    switch (m_edge) {
    case Edge::Bottom:
        pos = QPoint(a.center().x() - size.width() / 2, a.bottom() + kGap);
        if (pos.y() + size.height() > window->height() && a.top() - kGap - size.height() >= 0)
            pos.setY(a.top() - kGap - size.height());
        break;
    case Edge::Top:
        pos = QPoint(a.center().x() - size.width() / 2, a.top() - kGap - size.height());
        if (pos.y() < 0)
            pos.setY(a.bottom() + kGap);
        break;
    case Edge::Left:
        pos = QPoint(a.left() - kGap - size.width(), a.center().y() - size.height() / 2);
        break;
    case Edge::Right:
        pos = QPoint(a.right() + kGap, a.center().y() - size.height() / 2);
        break;
    }
    pos.setX(std::clamp(pos.x(), 4, std::max(4, window->width() - size.width() - 4)));
    pos.setY(std::clamp(pos.y(), 4, std::max(4, window->height() - size.height() - 4)));
    m_frame->setGeometry(QRect(pos, size));
}

bool MapPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_frame || !m_frame->isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            break;
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inside = m_frame->rect().contains(m_frame->mapFromGlobal(global));
        if (!inside && !m_frame->isAncestorOf(widget) && widget != m_frame)
            closeFor(CloseReason::Dismissed);
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closeFor(CloseReason::Dismissed);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace mapview
