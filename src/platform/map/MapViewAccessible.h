#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QAccessibleWidget>

namespace mapview {

class MapAnnotationView;
class MapView;

// What assistive technology reads of a map: a picture named "Map" (or the widget's accessible name)
// whose children are the annotation views now shown, in reading order. Every map answers with it, and its
// views with MapAnnotationViewAccessible, from the start of the application on: this side registers itself,
// so that the widget need not know it.
class MapViewAccessible : public QAccessibleWidget
{
public:
    explicit MapViewAccessible(MapView *map);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    MapView *map() const;
    // The views a member could see now, top to bottom and then left to right.
    QList<MapAnnotationView *> shownViews() const;
};

// One annotation view: a button named by its accessibility label (else its annotation's title) that
// selects the annotation when pressed.
class MapAnnotationViewAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit MapAnnotationViewAccessible(MapAnnotationView *view);

    QAccessibleInterface *parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    MapAnnotationView *view() const;
};

} // namespace mapview
