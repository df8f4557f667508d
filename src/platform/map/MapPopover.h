#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

#include "platform/map/PopoverPlacement.h"

namespace mapview {

class MapAnnotationView;
class MapView;

// A transient popover inside the map's window, anchored to an annotation view. It follows the anchor,
// closes on a click outside it, on Escape and when the anchor leaves the map, and then emits didClose.
// It hosts any widget at a fixed width and the widget's preferred height for that width. It stands
// beside its anchor over the map (the preferred edge first); where it fits on no edge as it opens, the
// map moves the anchor to where it does.
class MapPopover : public QObject
{
    Q_OBJECT
public:
    using Edge = PopoverEdge;
    // Why the popover last closed: close() was called, the member dismissed it (Escape, a click outside
    // it), or its anchor left the map.
    enum class CloseReason
    {
        Closed,
        Dismissed,
        AnchorLeft
    };

    explicit MapPopover(QObject *parent = nullptr);
    ~MapPopover() override;

    // Takes ownership of the widget.
    void setContentWidget(QWidget *widget);
    QWidget *contentWidget() const;
    void setContentWidth(int width);
    int contentWidth() const { return m_width; }
    // The content size; by default the content width and the widget's preferred height for it.
    QSize contentSize() const;
    void setContentSize(QSize size);
    QSize preferredContentSize() const;
    // Whether the content may grow or shrink with the widget's preferred height.
    bool followsPreferredSize() const { return m_followsPreferred; }

    // Areas of the window the popover stays off where it can (the buttons of a panel beside the map), in
    // the window's coordinates; asked for each time the popover is placed.
    void setKeepClearAreas(std::function<QList<QRect>()> areas);
    // Places the popover again, as after its anchor moved; for a host whose keep-clear areas moved.
    void updatePosition() { reposition(); }

    void show(MapAnnotationView *anchor, Edge preferredEdge = Edge::Bottom);
    void close();
    bool isShown() const;
    CloseReason closeReason() const { return m_closeReason; }
    MapAnnotationView *anchor() const { return m_anchor; }
    QFrame *frame() const { return m_frame; }

Q_SIGNALS:
    void didClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Notify
    {
        Now,
        Later, // from the event loop
    };

    void reposition();
    bool anchorStands() const;
    void place();
    void closeFor(CloseReason reason, Notify notify = Notify::Now);
    // The content's controls that Tab reaches, in their order.
    QList<QWidget *> contentControls() const;
    // Puts the content's controls right after the map in the window's Tab order.
    void followMapInTabOrder();
    // Whether an input event belongs to the popover's window (not to a dialog or another window).
    bool isForPopoverWindow(QObject *watched) const;

    QPointer<QFrame> m_frame;
    QPointer<QWidget> m_content;
    QPointer<MapAnnotationView> m_anchor;
    QPointer<MapView> m_map;
    Edge m_edge = Edge::Bottom;
    // Whether the next placement may move the map to make room (as the popover opens or changes size),
    // and the edge it moved the map for.
    bool m_revealPending = false;
    std::optional<Edge> m_revealEdge;
    int m_width = 360;
    QSize m_fixedSize;
    std::function<QList<QRect>()> m_keepClearAreas;
    bool m_followsPreferred = true;
    bool m_closing = false;
    CloseReason m_closeReason = CloseReason::Closed;
};

} // namespace mapview
