/*
 * Provides the doubles that map tests plug into a MapView in place of real tile loading and a real
 * delegate. FakeTileSource records each requested and cancelled key and answers according to its
 * mode. In Manual mode keys wait in a private pending list until the test calls deliverAll,
 * failOne or emptyOne, so the test decides exactly when each tile arrives. RecordingDelegate turns
 * each callback into one string in events and then runs an optional hook, so tests can assert both
 * the order and the number of calls. pin makes the titled annotations whose titles appear in those
 * strings.
 */
#pragma once

// Test doubles for the map widget: a tile source driven by the test and a delegate that records calls.

#include <functional>

#include <QHash>
#include <QImage>
#include <QStringList>

#include "platform/map/MapView.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MarkerAnnotationView.h"
#include "platform/map/TileSource.h"

namespace maptest {

using namespace mapview;

// Tiles appear when the test says so; in `cached` mode they are answered inside requestTile.
class FakeTileSource : public TileSource
{
    Q_OBJECT
public:
    // Manual queues each key for the test to answer. Cached emits tileLoaded and Failing emits
    // tileFailed synchronously, from inside requestTile itself.
    enum class Mode
    {
        Manual,
        Cached,
        Failing
    };
    Mode mode = Mode::Manual;
    // Every key passed to requestTile, in call order and with duplicates kept, whatever the mode.
    QList<TileKey> requested;
    // Every key passed to cancelTile, including keys that were already answered or never pending.
    QList<TileKey> cancelled;
    QColor color = QColor(200, 40, 40);
    // Tiles of one-pixel stripes of the colour and white, which look different scaled smooth or not.
    bool striped = false;

    // Builds a 256 by 256 premultiplied image. With striped set, every even column (x = 0, 2, 4,
    // …) is white and the odd columns keep the fill.
    QImage tile(const QColor &fill) const
    {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(fill);
        if (striped)
            for (int x = 0; x < image.width(); x += 2)
                for (int y = 0; y < image.height(); ++y)
                    image.setPixelColor(x, y, Qt::white);
        return image;
    }

    void requestTile(const TileKey &key) override
    {
        requested.append(key);
        // In Cached mode label tiles come back fully transparent, so only base-layer tiles carry
        // the colour.
        if (mode == Mode::Cached)
            Q_EMIT tileLoaded(key, tile(key.layer == TileLayer::Labels ? QColor(0, 0, 0, 0) : color));
        else if (mode == Mode::Failing)
            Q_EMIT tileFailed(key, QStringLiteral("offline"));
        else
            m_pending.append(key);
    }
    void cancelTile(const TileKey &key) override
    {
        cancelled.append(key);
        // removeAll drops every pending copy of the key, so a later deliverAll or failOne never
        // answers a cancelled request.
        m_pending.removeAll(key);
    }
    bool hasLayer(TileLayer) const override { return true; }
    QString attribution(TileLayer layer) const override
    {
        return layer == TileLayer::Standard ? QStringLiteral("Street tiles") : QStringLiteral("Imagery");
    }

    QList<TileKey> pending() const { return m_pending; }
    void deliverAll()
    {
        // The pending list is emptied before any signal goes out, so requests made from inside a
        // tileLoaded handler land in a fresh list and are not answered in this call. Every
        // delivered tile uses color, label keys included, unlike Cached mode.
        const auto keys = std::exchange(m_pending, {});
        for (const TileKey &key : keys)
            Q_EMIT tileLoaded(key, tile(color));
    }
    void failOne()
    {
        // With nothing pending no signal is emitted.
        if (m_pending.isEmpty())
            return;
        // Failures come off the front, so the oldest outstanding request fails first.
        Q_EMIT tileFailed(m_pending.takeFirst(), QStringLiteral("offline"));
    }
    // A source that answers with no image: the map takes it as a failure.
    void emptyOne()
    {
        if (m_pending.isEmpty())
            return;
        Q_EMIT tileLoaded(m_pending.takeFirst(), QImage());
    }

private:
    QList<TileKey> m_pending;
};

// Records every callback as a short line; hooks run inside the callbacks.
class RecordingDelegate : public MapViewDelegate
{
public:
    // One string per callback in call order, such as "viewFor:Home", "didAdd:2" or "render:full",
    // for count and matching to search.
    QStringList events;
    QString clusteringIdentifier; // given to every pin view
    // Runs after the didSelect line is appended, so a hook that inspects events already sees its
    // own entry.
    std::function<void(MapView *, MapAnnotationView *)> onSelect;
    std::function<void(MapView *, MapAnnotationView *)> onDeselect;
    // When set, this replaces the default view making entirely, including the nullptr for clusters
    // and the clustering identifier.
    std::function<MapAnnotationView *(MapView *, const MapAnnotationPtr &)> makeView;

    // A cluster of three members is logged as "cluster(3)", a null annotation as "null", and
    // anything else by its title.
    static QString name(const MapAnnotationPtr &a)
    {
        if (auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(a))
            return QStringLiteral("cluster(%1)").arg(cluster->memberCount());
        return a ? a->title() : QStringLiteral("null");
    }

    MapAnnotationView *viewFor(MapView *map, const MapAnnotationPtr &a) override
    {
        events.append(QStringLiteral("viewFor:") + name(a));
        if (makeView)
            return makeView(map, a);
        // The default path gives clusters no view.
        if (std::dynamic_pointer_cast<ClusterAnnotation>(a))
            return nullptr;
        // A queued "pin" view is reused when the map has one, so tests can observe reuse;
        // otherwise a new marker view is made.
        MapAnnotationView *view = map->dequeueReusableAnnotationView(QStringLiteral("pin"), a);
        if (!view)
            view = new MarkerAnnotationView(a, QStringLiteral("pin"));
        // Set on both reused and new views, so a reused view picks up a changed
        // clusteringIdentifier.
        view->setClusteringIdentifier(clusteringIdentifier);
        return view;
    }
    void didAdd(MapView *, const QList<MapAnnotationView *> &views) override
    {
        events.append(QStringLiteral("didAdd:%1").arg(views.size()));
    }
    void didSelect(MapView *map, MapAnnotationView *view) override
    {
        events.append(QStringLiteral("didSelect:") + name(view->annotation()));
        if (onSelect)
            onSelect(map, view);
    }
    void didDeselect(MapView *map, MapAnnotationView *view) override
    {
        events.append(QStringLiteral("didDeselect:") + name(view->annotation()));
        if (onDeselect)
            onDeselect(map, view);
    }
    void regionDidChange(MapView *, bool animated) override
    {
        events.append(QStringLiteral("regionDidChange:%1")
                          .arg(animated ? QStringLiteral("animated") : QStringLiteral("instant")));
    }
    void didFinishRenderingMap(MapView *, bool fully) override
    {
        events.append(
            QStringLiteral("render:%1").arg(fully ? QStringLiteral("full") : QStringLiteral("partial")));
    }

    // Prefix match, so count("did") counts didAdd, didSelect and didDeselect lines together.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Returns the matching lines in the order they were recorded.
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events) {
            if (e.startsWith(prefix))
                out.append(e);
        }
        return out;
    }
};

// The title given here is the text the delegate's name logs for a plain pin.
inline MapAnnotationPtr pin(const QString &title, Coordinate at)
{
    return std::make_shared<MapAnnotation>(at, title);
}

} // namespace maptest
