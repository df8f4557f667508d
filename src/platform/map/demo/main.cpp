// A small window with thousands of clustered pins, for trying the map widget by hand:
//   mapview-demo [--tiles] [--count N] [--screenshot file.png]
// Without --tiles it draws the bundled land outline; with it, tiles from the build's tile URLs.

#include <random>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/map/ConfiguredTileOptions.h"
#include "platform/map/MapPopover.h"
#include "platform/map/MapView.h"
#include "platform/map/MapViewDelegate.h"
#include "platform/map/MarkerAnnotationView.h"
#include "platform/map/NetworkTileSource.h"

using namespace mapview;

namespace {

// The same strings are registered as view classes in main and used to dequeue views in viewFor.
const QString kPinIdentifier = QStringLiteral("demo.pin");
const QString kClusterIdentifier = QStringLiteral("demo.cluster");

class DemoDelegate : public MapViewDelegate
{
public:
    explicit DemoDelegate(MapView *map) : m_map(map) {}

    MapAnnotationView *viewFor(MapView *map, const MapAnnotationPtr &annotation) override
    {
        // Clusters get a fixed blue tint, their member count as glyph and required priority, so
        // they are not hidden in favour of the low-priority pins.
        if (auto cluster = std::dynamic_pointer_cast<ClusterAnnotation>(annotation)) {
            auto *view = qobject_cast<MarkerAnnotationView *>(
                map->dequeueReusableAnnotationView(kClusterIdentifier, annotation));
            view->setMarkerTintColor(QColor(37, 99, 235));
            view->setGlyphText(QString::number(cluster->memberCount()));
            view->setDisplayPriority(MapAnnotationView::kDisplayPriorityRequired);
            return view;
        }
        auto *view = qobject_cast<MarkerAnnotationView *>(
            map->dequeueReusableAnnotationView(kPinIdentifier, annotation));
        static const QColor palette[] = {QColor(234, 88, 12), QColor(22, 163, 74), QColor(147, 51, 234),
                                         QColor(219, 39, 119), QColor(13, 148, 136)};
        // Hashing the title picks one of the five palette colours, so pins with the same name
        // share a colour.
        view->setMarkerTintColor(palette[qHash(annotation->title()) % 5]);
        view->setShowsTitle(true);
        view->setGlyphText(annotation->title().left(1));
        // Every pin carries the same clustering identifier, so any pins may merge into one
        // cluster.
        view->setClusteringIdentifier(QStringLiteral("demo"));
        view->setDisplayPriority(MapAnnotationView::kDisplayPriorityDefaultLow);
        return view;
    }

    void didSelect(MapView *, MapAnnotationView *view) override
    {
        // Selecting a cluster zooms to it instead of opening a popover.
        if (std::dynamic_pointer_cast<ClusterAnnotation>(view->annotation())) {
            // Zoom to the cluster's members.
            const auto members =
                std::static_pointer_cast<ClusterAnnotation>(view->annotation())->memberAnnotations();
            // The bounds start inverted so the first member sets both ends; with no members the
            // centre becomes 0,0 and both spans fall to the 0.005 floor.
            double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
            for (const auto &m : members) {
                minLat = std::min(minLat, m->coordinate().latitude);
                maxLat = std::max(maxLat, m->coordinate().latitude);
                minLon = std::min(minLon, m->coordinate().longitude);
                maxLon = std::max(maxLon, m->coordinate().longitude);
            }
            // Deselected without animation so the cluster does not stay selected while the region
            // changes.
            m_map->deselectAnnotation(view->annotation(), false);
            // Spans are 1.4 times the members' extent for a margin, e.g. members 2° apart in
            // latitude give a 2.8° span, with a 0.005° floor so coincident members still give a
            // usable region.
            m_map->setRegion(
                {{(minLat + maxLat) / 2, (minLon + maxLon) / 2},
                 {std::max(0.005, (maxLat - minLat) * 1.4), std::max(0.005, (maxLon - minLon) * 1.4)}},
                true);
            return;
        }
        // The popover is a child of the map; it is deleted in its didClose handler.
        auto *popover = new MapPopover(m_map);
        // The title is HTML-escaped because the label renders the bold markup as rich text;
        // coordinates are shown with four decimals.
        auto *card = new QLabel(QStringLiteral("<b>%1</b><br>%2, %3")
                                    .arg(view->annotation()->title().toHtmlEscaped())
                                    .arg(view->annotation()->coordinate().latitude, 0, 'f', 4)
                                    .arg(view->annotation()->coordinate().longitude, 0, 'f', 4));
        card->setWordWrap(true);
        popover->setContentWidget(card);
        popover->setContentWidth(220);
        // The annotation itself is captured rather than read from the view at close time.
        QObject::connect(popover, &MapPopover::didClose, popover, [this, popover, a = view->annotation()] {
            m_map->deselectAnnotation(a, false);
            // deleteLater rather than delete, because the popover is still emitting didClose when
            // this runs.
            popover->deleteLater();
        });
        // The popover prefers the edge below the pin.
        popover->show(view, MapPopover::Edge::Bottom);
    }

private:
    MapView *m_map;
};

// The fixed seed of 42 gives the same pins on every run, which keeps screenshots comparable.
QList<MapAnnotationPtr> makePins(int count)
{
    struct City
    {
        const char *name;
        double lat, lon, spread;
    };
    static const City cities[] = {
        {"Berlin", 52.52, 13.40, 0.6},         {"Paris", 48.86, 2.35, 0.7},
        {"London", 51.51, -0.13, 0.7},         {"Madrid", 40.42, -3.70, 0.8},
        {"Rome", 41.90, 12.50, 0.8},           {"Stockholm", 59.33, 18.07, 0.9},
        {"New York", 40.71, -74.0, 1.0},       {"San Francisco", 37.77, -122.42, 0.8},
        {"Chicago", 41.88, -87.63, 1.0},       {"Toronto", 43.65, -79.38, 0.9},
        {"Mexico City", 19.43, -99.13, 1.0},   {"São Paulo", -23.55, -46.63, 1.2},
        {"Buenos Aires", -34.60, -58.38, 1.0}, {"Lagos", 6.52, 3.38, 1.0},
        {"Nairobi", -1.29, 36.82, 1.0},        {"Cairo", 30.04, 31.24, 1.0},
        {"Mumbai", 19.08, 72.88, 1.2},         {"Singapore", 1.35, 103.82, 0.5},
        {"Tokyo", 35.68, 139.69, 1.0},         {"Seoul", 37.57, 126.98, 0.8},
        {"Sydney", -33.87, 151.21, 1.0},       {"Auckland", -36.85, 174.76, 0.7},
        {"Reykjavik", 64.15, -21.94, 0.5},     {"Cape Town", -33.92, 18.42, 0.8},
    };
    static const char *names[] = {"Ada",  "Ben",   "Chloé", "Dario", "Emma", "Finn", "Greta",
                                  "Hugo", "Ines",  "Jonas", "Kira",  "Lars", "Mia",  "Noah",
                                  "Olga", "Pablo", "Quinn", "Rosa",  "Sven", "Tara"};
    std::mt19937 random(42);
    std::normal_distribution<double> gauss(0, 1);
    std::uniform_int_distribution<int> city(0, int(std::size(cities)) - 1);
    std::uniform_int_distribution<int> name(0, int(std::size(names)) - 1);
    QList<MapAnnotationPtr> pins;
    for (int i = 0; i < count; ++i) {
        const City &c = cities[city(random)];
        // The distance scale is a half-normal value times the city's spread plus 0.02, e.g. Berlin
        // (0.6) with a draw of 1 gives 0.62 degrees.
        const double spread = c.spread * std::abs(gauss(random)) + 0.02;
        // Latitude scatter uses 0.6 of the longitude scatter.
        const Coordinate at{c.lat + gauss(random) * spread * 0.6, c.lon + gauss(random) * spread};
        pins.push_back(std::make_shared<MapAnnotation>(at, QString::fromUtf8(names[name(random)])));
    }
    return pins;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mapview-demo"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption tilesOption(QStringLiteral("tiles"),
                                         QStringLiteral("Load tiles from the network."));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Number of pins."),
                                         QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Render to a PNG and quit."), QStringLiteral("file"));
    const QCommandLineOption regionOption(QStringLiteral("region"), QStringLiteral("lat,lon,latSpan,lonSpan"),
                                          QStringLiteral("region"));
    const QCommandLineOption popoverOption(QStringLiteral("popover"),
                                           QStringLiteral("Select the pin nearest the centre at start."));
    parser.addOptions({tilesOption, countOption, shotOption, regionOption, popoverOption});
    parser.process(app);

    MapView map;
    map.resize(1100, 720);
    map.setWindowTitle(QStringLiteral("Map widget demo"));
    map.registerViewClass<MarkerAnnotationView>(kPinIdentifier);
    map.registerViewClass<MarkerAnnotationView>(kClusterIdentifier);
    DemoDelegate delegate(&map);
    map.setDelegate(&delegate);

    // Without --tiles no tile source is set on the map.
    std::unique_ptr<NetworkTileSource> tiles;
    if (parser.isSet(tilesOption)) {
        NetworkTileSource::Options options = configuredTileOptions();
        options.userAgent = "mapview-demo/1.0 (Qt map widget demo)";
        tiles = std::make_unique<NetworkTileSource>(options);
        map.setTileSource(tiles.get());
    }

    // The default region is centred at 30° N, 10° E, spanning 110° of latitude and 200° of
    // longitude.
    CoordinateRegion region{{30, 10}, {110, 200}};
    const QStringList parts = parser.value(regionOption).split(QLatin1Char(','));
    // Anything other than exactly four comma-separated parts keeps the default region; a part that
    // does not parse becomes 0.
    if (parts.size() == 4)
        region = {{parts[0].toDouble(), parts[1].toDouble()}, {parts[2].toDouble(), parts[3].toDouble()}};
    map.setRegion(region, false);
    // A count that does not parse as a number becomes 0, giving no pins.
    map.addAnnotations(makePins(parser.value(countOption).toInt()));
    map.show();

    if (parser.isSet(popoverOption)) {
        // The 200 ms delay lets the map lay out and create annotation views, because only
        // annotations with a view can be measured.
        QTimer::singleShot(200, &map, [&map] {
            const QPointF centre(map.width() / 2.0, map.height() / 2.0);
            MapAnnotationPtr nearest;
            // The starting distance is larger than any distance inside the window, so the first
            // pin with a view always wins.
            double best = 1e9;
            for (const auto &a : map.annotations()) {
                auto *view = map.view(a);
                // Clusters are skipped; the nearest individual pin is chosen.
                if (!view || std::dynamic_pointer_cast<ClusterAnnotation>(a))
                    continue;
                const double d = QLineF(view->frame().center(), centre).length();
                if (d < best) {
                    best = d;
                    nearest = a;
                }
            }
            if (nearest)
                map.selectAnnotation(nearest, false);
        });
    }
    if (parser.isSet(shotOption)) {
        const QString file = parser.value(shotOption);
        // With network tiles the capture waits 4 s for tiles to arrive, otherwise 400 ms.
        QTimer::singleShot(parser.isSet(tilesOption) ? 4000 : 400, &map, [&map, file] {
            // The widget is rendered to a pixmap and saved, then quit ends app.exec().
            map.grab().save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}
