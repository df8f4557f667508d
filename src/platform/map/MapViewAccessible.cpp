/*
 * Presents the map and its annotation views to assistive technology through Qt's accessibility
 * framework. A factory installed at application start builds one interface for each MapView and
 * one for each MapAnnotationView. The map's children are its own child widgets followed by the
 * annotation views now shown, in reading order, which is worked out again on every call, so a
 * child index holds only until the views change. Each annotation view reports its name, state and
 * place on screen, and it offers a press action that selects its annotation.
 */
#include "platform/map/MapViewAccessible.h"

#include <algorithm>

#include <QCoreApplication>

#include "platform/ShownText.h"
#include "platform/map/MapAnnotation.h"
#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapView.h"

namespace mapview {

namespace {
// Returns nullptr for every other class name, which leaves the object to the other factories.
QAccessibleInterface *mapAccessibleFactory(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry, most derived first.
    if (className == QLatin1String(MapView::staticMetaObject.className())) {
        if (auto *map = qobject_cast<MapView *>(object))
            return new MapViewAccessible(map);
    }
    if (className == QLatin1String(MapAnnotationView::staticMetaObject.className())) {
        if (auto *view = qobject_cast<MapAnnotationView *>(object))
            return new MapAnnotationViewAccessible(view);
    }
    return nullptr;
}

void installMapAccessibility()
{
    QAccessible::installFactory(mapAccessibleFactory);
}

// A view counts as shown only when it is not hidden, not fully transparent and its frame, in map
// coordinates, meets the given area.
bool isShown(const MapAnnotationView *view, const QRectF &area)
{
    return !view->isHidden() && view->alpha() > 0.0 && area.intersects(view->frame());
}
} // namespace

MapViewAccessible::MapViewAccessible(MapView *map) : QAccessibleWidget(map, QAccessible::Graphic) {}

MapView *MapViewAccessible::map() const
{
    return static_cast<MapView *>(widget());
}

QAccessible::Role MapViewAccessible::role() const
{
    return QAccessible::Graphic;
}

QString MapViewAccessible::text(QAccessible::Text t) const
{
    // A name or description set on the widget itself wins over the defaults below.
    const QString own = QAccessibleWidget::text(t);
    if (!own.isEmpty())
        return own;
    switch (t) {
    case QAccessible::Name:
        return QCoreApplication::translate("mapview::MapView", "Map");
    case QAccessible::Description:
        return QCoreApplication::translate("mapview::MapView",
                                           "The arrow keys move the map; plus and minus zoom in and out.");
    default:
        return own;
    }
}

QList<MapAnnotationView *> MapViewAccessible::shownViews() const
{
    const QRectF area = map()->rect();
    QList<MapAnnotationView *> views = map()->annotationViews();
    views.removeIf([&area](const MapAnnotationView *view) { return !isShown(view, area); });
    // Reading order is top to bottom by frame centre, then left to right. For example, centres
    // (50, 10) and (20, 30) sort the first one first, because 10 < 30.
    std::sort(views.begin(), views.end(), [](const MapAnnotationView *a, const MapAnnotationView *b) {
        const QPointF pa = a->frame().center();
        const QPointF pb = b->frame().center();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return views;
}

int MapViewAccessible::childCount() const
{
    return QAccessibleWidget::childCount() + int(shownViews().size());
}

QAccessibleInterface *MapViewAccessible::child(int index) const
{
    // Indexes below the widget count go to child widgets, and the rest go to shown views. With 2
    // widgets, index 3 gives views.at(1), and an index past the views gives nullptr.
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets)
        return QAccessibleWidget::child(index);
    const QList<MapAnnotationView *> views = shownViews();
    const qsizetype at = index - widgets;
    if (at < 0 || at >= views.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(views.at(at));
}

int MapViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (auto *view = qobject_cast<MapAnnotationView *>(child->object())) {
        // A view that is not shown now has no index.
        const qsizetype at = shownViews().indexOf(view);
        return at < 0 ? -1 : QAccessibleWidget::childCount() + int(at);
    }
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface *MapViewAccessible::childAt(int x, int y) const
{
    // Child widgets lie over the map, so they are asked first.
    if (QAccessibleInterface *widgetChild = QAccessibleWidget::childAt(x, y))
        return widgetChild;
    // The x and y come in global screen coordinates, while hitTest takes a point in the view's own
    // coordinates, which is why the frame origin is subtracted.
    const QPointF point = map()->mapFromGlobal(QPoint(x, y));
    const QList<MapAnnotationView *> views = shownViews();
    // The last in reading order lies lowest on the map, drawn over the others it meets.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if ((*it)->hitTest(point - (*it)->frameOrigin()))
            return QAccessible::queryAccessibleInterface(*it);
    }
    return nullptr;
}

MapAnnotationViewAccessible::MapAnnotationViewAccessible(MapAnnotationView *view) : QAccessibleObject(view) {}

MapAnnotationView *MapAnnotationViewAccessible::view() const
{
    return static_cast<MapAnnotationView *>(object());
}

QAccessibleInterface *MapAnnotationViewAccessible::parent() const
{
    // There is no parent once the view is gone or no longer on a map.
    return view() && view()->mapView() ? QAccessible::queryAccessibleInterface(view()->mapView()) : nullptr;
}

QAccessible::State MapAnnotationViewAccessible::state() const
{
    QAccessible::State state;
    MapAnnotationView *shown = view();
    // A view off the map, hidden or transparent reports only that it is invisible.
    if (!shown || !shown->mapView() || !isShown(shown, shown->mapView()->rect())) {
        state.invisible = true;
        return state;
    }
    state.selectable = true;
    state.selected = shown->isSelected();
    state.disabled = !shown->isEnabled();
    return state;
}

QString MapAnnotationViewAccessible::text(QAccessible::Text t) const
{
    MapAnnotationView *shown = view();
    if (!shown)
        return {};
    const MapAnnotationPtr annotation = shown->annotation();
    switch (t) {
    // Of a member's long name, what a screen reader needs: its beginning.
    case QAccessible::Name:
        // A label set on the view takes the place of the annotation's title.
        if (!shown->accessibilityLabel().isEmpty())
            return TextTools::shownText(shown->accessibilityLabel());
        return annotation ? TextTools::shownText(annotation->title()) : QString();
    case QAccessible::Description:
        return annotation ? TextTools::shownText(annotation->subtitle()) : QString();
    default:
        return {};
    }
}

QRect MapAnnotationViewAccessible::rect() const
{
    MapAnnotationView *shown = view();
    if (!shown || !shown->mapView())
        return {};
    const QRect frame = shown->frame().toAlignedRect();
    // The frame is in map coordinates, so only its corner is moved to the screen and its size is
    // kept.
    return QRect(shown->mapView()->mapToGlobal(frame.topLeft()), frame.size());
}

void *MapAnnotationViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the action interface is added to what the base class offers.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return QAccessibleObject::interface_cast(type);
}

QStringList MapAnnotationViewAccessible::actionNames() const
{
    return {pressAction()};
}

void MapAnnotationViewAccessible::doAction(const QString &actionName)
{
    MapAnnotationView *shown = view();
    // Any other action name, a disabled view or a view off the map does nothing. Otherwise the
    // press selects the annotation with animation, just like a click would.
    if (actionName != pressAction() || !shown || !shown->mapView() || !shown->isEnabled())
        return;
    if (const MapAnnotationPtr annotation = shown->annotation())
        shown->mapView()->selectAnnotation(annotation, true);
}

// Once per application, when it starts (see the map library's CMakeLists.txt: every program that links the
// map links this file).
Q_COREAPP_STARTUP_FUNCTION(installMapAccessibility)

} // namespace mapview
