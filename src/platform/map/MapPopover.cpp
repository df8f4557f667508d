#include "platform/map/MapPopover.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/DropShadow.h"
#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapView.h"
#include "platform/map/PopoverPlacement.h"

namespace mapview {

namespace {
constexpr int kPadding = 12;
// Between the popover and the edges of the map and the window.
constexpr int kMargin = 4;
constexpr qreal kCornerRadius = 10;

// The card's frame draws its own rounded border: a style sheet here would hand every widget of every card
// to the style-sheet style, which polishes, measures and paints each one again on the way.
class PopoverFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    }
};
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
    // New content for the open popover takes the keyboard over from the old: the control of the same
    // name where it has one that takes it, else its first.
    const QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = m_content && m_content != widget && m_content->isAncestorOf(focus);
    const QString focusName = hadFocus ? focus->objectName() : QString();
    if (m_content && m_content != widget) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = widget;
    if (widget && m_frame) {
        widget->setParent(m_frame);
        widget->show();
        followMapInTabOrder();
        reposition();
        if (hadFocus) {
            const QList<QWidget *> controls = contentControls();
            const auto named = std::find_if(controls.cbegin(), controls.cend(), [&](const QWidget *control) {
                return control->isEnabled() && !focusName.isEmpty() && control->objectName() == focusName;
            });
            const auto first = std::find_if(controls.cbegin(), controls.cend(),
                                            [](const QWidget *control) { return control->isEnabled(); });
            if (named != controls.cend())
                (*named)->setFocus(Qt::OtherFocusReason);
            else if (first != controls.cend())
                (*first)->setFocus(Qt::OtherFocusReason);
            else if (m_map)
                m_map->setFocus(Qt::OtherFocusReason);
        }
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
    m_revealPending = m_revealPending || std::max(1, width) != m_width;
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
    m_revealPending = m_revealPending || size != contentSize();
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
    m_revealPending = true;
    m_revealEdge.reset();
    QWidget *window = m_map->window();
    if (!m_frame) {
        m_frame = new PopoverFrame(window);
        m_frame->setObjectName(QStringLiteral("mapPopover"));
        knackmap::platform::DropShadow::cast(m_frame,
                                             {QColor(0, 0, 0, 70), 18, QPointF(0, 3), kCornerRadius});
    } else if (m_frame->parentWidget() != window) {
        m_frame->setParent(window);
    }
    if (m_content) {
        m_content->setParent(m_frame);
        m_content->show();
    }
    connect(m_map, &MapView::annotationViewsChanged, this, &MapPopover::reposition, Qt::UniqueConnection);
    connect(m_map, &MapView::regionChanged, this, &MapPopover::reposition, Qt::UniqueConnection);
    // A widget sends `destroyed` from ~QWidget, when it is no longer the class our pointers name: they
    // are dropped before anything could read them. A map goes with its owner as a rule, and whoever hears
    // didClose may look at both: they hear it once the map has gone for good.
    connect(m_map, &QObject::destroyed, this, [this] {
        m_map.clear();
        closeFor(CloseReason::AnchorLeft, Notify::Later);
    });
    connect(anchor, &QObject::destroyed, this, [this] {
        m_anchor.clear();
        closeFor(CloseReason::AnchorLeft);
    });
    qApp->installEventFilter(this);
    // Placed before it shows, so that it never appears where it was, or at the window's corner.
    if (anchorStands())
        place();
    m_frame->show();
    m_frame->raise();
    followMapInTabOrder();
    reposition();
}

QList<QWidget *> MapPopover::contentControls() const
{
    // Once placed after the map, the controls no longer follow the content in the window's chain: the
    // whole round is walked.
    QList<QWidget *> controls;
    if (!m_content)
        return controls;
    for (QWidget *widget = m_content->nextInFocusChain(); widget != m_content;
         widget = widget->nextInFocusChain()) {
        if (m_content->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
            controls << widget;
    }
    return controls;
}

void MapPopover::followMapInTabOrder()
{
    // Added to the window last, the content would wait behind every other control; it belongs to the
    // map, so Tab reaches it from there.
    if (!m_content || !m_map || m_map->window() != m_content->window())
        return;
    QWidget *previous = m_map;
    for (QWidget *control : contentControls()) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void MapPopover::close()
{
    closeFor(CloseReason::Closed);
}

void MapPopover::closeFor(CloseReason reason, Notify notify)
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
    // The keyboard goes back to the map the popover belonged to.
    if (m_map && m_frame->isAncestorOf(QApplication::focusWidget()))
        m_map->setFocus(Qt::OtherFocusReason);
    m_frame->hide();
    m_anchor = nullptr;
    m_closing = false;
    if (notify == Notify::Later)
        QMetaObject::invokeMethod(this, &MapPopover::didClose, Qt::QueuedConnection);
    else
        Q_EMIT didClose();
}

bool MapPopover::anchorStands() const
{
    // Not when the anchor left the map (removed, scrolled away and reused, or folded into a cluster).
    return m_anchor && m_map && m_anchor->mapView() == m_map && m_anchor->annotation() &&
           m_map->view(m_anchor->annotation()) == m_anchor;
}

void MapPopover::reposition()
{
    if (!m_frame || !m_frame->isVisible())
        return;
    if (!anchorStands()) {
        closeFor(CloseReason::AnchorLeft);
        return;
    }
    place();
}

void MapPopover::place()
{
    const QSize content = contentSize();
    if (m_content)
        m_content->setGeometry(kPadding, kPadding, content.width(), content.height());
    const QSize size(content.width() + 2 * kPadding, content.height() + 2 * kPadding);
    QWidget *window = m_frame->parentWidget();
    const QRectF anchorRect = m_anchor->frame();
    const QPoint topLeft = m_map->mapTo(window, anchorRect.topLeft().toPoint());
    const QRect a(topLeft, anchorRect.size().toSize());
    const QRect inWindow = window->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // Over the map, beside the pin, never over the window's other controls.
    const QRect overMap = QRect(m_map->mapTo(window, QPoint()), m_map->size())
                              .intersected(window->rect())
                              .adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QList<QRect> keepClear = m_keepClearAreas ? m_keepClearAreas() : QList<QRect>{};
    if (const auto placed = PopoverPlacement::fitBeside(size, a, overMap, m_edge, keepClear)) {
        m_revealPending = false;
        m_frame->setGeometry(placed->frame);
        return;
    }
    if (std::exchange(m_revealPending, false)) {
        // As a map callout does, the map moves the anchor to where the popover fits beside it.
        if (const auto shift = PopoverPlacement::shiftToFit(size, a, overMap, m_edge)) {
            m_revealEdge = shift->edge;
            const QPointF centre(m_map->width() / 2.0, m_map->height() / 2.0);
            m_map->setCenter(m_map->coordinateForPoint(centre - QPointF(shift->offset)), true);
        }
    }
    // On the way there (and should the map stop short) the popover keeps to the edge it is moving for.
    if (m_revealEdge) {
        m_frame->setGeometry(PopoverPlacement::besideEdge(size, a, *m_revealEdge, overMap));
        return;
    }
    // A map too small for it: beside the anchor anywhere in the window, or at least within the window.
    if (const auto placed = PopoverPlacement::fitBeside(size, a, inWindow, m_edge, keepClear)) {
        m_frame->setGeometry(placed->frame);
        return;
    }
    QRect frame = PopoverPlacement::besideEdge(size, a, m_edge, inWindow);
    frame.moveTo(
        std::clamp(frame.x(), inWindow.x(), std::max(inWindow.x(), inWindow.right() + 1 - size.width())),
        std::clamp(frame.y(), inWindow.y(), std::max(inWindow.y(), inWindow.bottom() + 1 - size.height())));
    m_frame->setGeometry(frame);
}

void MapPopover::setKeepClearAreas(std::function<QList<QRect>()> areas)
{
    m_keepClearAreas = std::move(areas);
    reposition();
}

bool MapPopover::isForPopoverWindow(QObject *watched) const
{
    // A dialog opened from the card (or any other window) keeps its own clicks and keys; so does the
    // popover's window while a modal dialog blocks it.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_frame->window())
        return false;
    const QWidget *modal = QApplication::activeModalWidget();
    return !modal || modal == m_frame->window();
}

bool MapPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_frame || !m_frame->isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (!isForPopoverWindow(watched))
            break;
        auto *widget = static_cast<QWidget *>(watched);
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inside = m_frame->rect().contains(m_frame->mapFromGlobal(global));
        if (!inside && !m_frame->isAncestorOf(widget) && widget != m_frame)
            closeFor(CloseReason::Dismissed);
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && isForPopoverWindow(watched)) {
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
