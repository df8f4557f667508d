// Shows the map screen over a few thousand generated members, selects one, opens its card and writes
// a picture of the window: map_screen_demo [output.png] [member count] [inspector]
#include <QApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "api/TradeloomAPIClient.h"
#include "map/TradeloomMKMapView.h"
#include "map/TradeloomMapCoordinator.h"
#include "map/TradeloomMapWorkspaceView.h"
#include "platform/LocalNotifier.h"
#include "platform/MemorySecretStore.h"
#include "platform/UserDefaults.h"
#include "state/TradeloomAppState.h"

namespace {

// Spins a nested event loop for the given time, so timers, layout and background work complete in
// real time before the next step.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Builds count reproducible profiles scattered around the city table, with ids from 1 to count.
QList<TradeloomProfile> members(int count)
{
    // Each city supplies the centre its members are scattered around, plus the city and country
    // text for the card.
    struct City
    {
        const char *name;
        const char *country;
        double latitude;
        double longitude;
    };
    static const City cities[] = {
        {"San Francisco", "United States", 37.77, -122.42},
        {"New York", "United States", 40.71, -74.0},
        {"Austin", "United States", 30.27, -97.74},
        {"Chicago", "United States", 41.88, -87.63},
        {"Seattle", "United States", 47.61, -122.33},
        {"Denver", "United States", 39.74, -104.99},
        {"Toronto", "Canada", 43.65, -79.38},
        {"Vancouver", "Canada", 49.28, -123.12},
        {"Mexico City", "Mexico", 19.43, -99.13},
        {"Atlanta", "United States", 33.75, -84.39},
        {"Boston", "United States", 42.36, -71.06},
        {"Miami", "United States", 25.76, -80.19},
        {"Los Angeles", "United States", 34.05, -118.24},
        {"Minneapolis", "United States", 44.98, -93.27},
        {"Dallas", "United States", 32.78, -96.8},
        {"Phoenix", "United States", 33.45, -112.07},
    };
    static const char *first[] = {"Ada",    "Grace",   "Linus", "Margaret", "Alan",  "Katherine",
                                  "Dennis", "Barbara", "Ken",   "Frances",  "Guido", "Radia",
                                  "Bjarne", "Hedy",    "Tim",   "Annie"};
    static const char *last[] = {"Lovelace", "Hopper",  "Torvalds",   "Hamilton", "Turing",
                                 "Johnson",  "Ritchie", "Liskov",     "Thompson", "Allen",
                                 "Rossum",   "Perlman", "Stroustrup", "Lamarr"};
    static const char *colors[] = {"#2563EB", "#DC2626", "#16A34A", "#9333EA",
                                   "#EA580C", "#0891B2", "#DB2777"};
    static const char *symbols[] = {
        "person.crop.circle.fill", "laptopcomputer", "desktopcomputer", "iphone",
        "briefcase.fill",          "heart.fill",     "macmini",         "building.2.fill"};
    // The fixed seed gives the same members for the same count on every run. Changing the order of
    // the bounded() calls below changes every profile after that point.
    QRandomGenerator random(7);
    QList<TradeloomProfile> profiles;
    for (int i = 0; i < count; ++i) {
        const City &city = cities[random.bounded(int(std::size(cities)))];
        TradeloomProfile profile;
        // Ids run from 1 to count, so no id repeats.
        profile.id = i + 1;
        profile.displayName =
            QStringLiteral("%1 %2").arg(QLatin1String(first[random.bounded(int(std::size(first)))]),
                                        QLatin1String(last[random.bounded(int(std::size(last)))]));
        profile.headline = QStringLiteral("Mac developer");
        profile.bio = QStringLiteral("Builds apps for the Mac and loves a good keyboard.");
        profile.city = QString::fromLatin1(city.name);
        profile.country = QString::fromLatin1(city.country);
        // generateDouble gives a value in [0, 1). Subtracting 0.5 and multiplying by 1.6 gives an
        // offset in [-0.8, 0.8) degrees; for example, a draw of 0.75 moves the member 0.4 degrees
        // north of its city.
        profile.latitude = city.latitude + (random.generateDouble() - 0.5) * 1.6;
        profile.longitude = city.longitude + (random.generateDouble() - 0.5) * 1.6;
        profile.isVisibleOnMap = true;
        profile.mapVisibility = MapVisibility::Public;
        // Two of every three members are exact. Profiles with ids 1, 4, 7 and so on (i divisible
        // by 3) get approximate precision.
        profile.locationPrecision = i % 3 ? LocationPrecision::Exact : LocationPrecision::Approximate;
        profile.pinColorHex = QString::fromLatin1(colors[random.bounded(int(std::size(colors)))]);
        profile.pinSymbolName = QString::fromLatin1(symbols[random.bounded(int(std::size(symbols)))]);
        profile.mainComputer = QStringLiteral("MacBook Pro");
        profiles.append(profile);
    }
    return profiles;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Arguments are the output path, the member count and an optional third word; missing ones
    // fall back to the defaults shown. A count that is not a number becomes 0 through toInt, which
    // leaves an empty map.
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("map-screen.png");
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3000;

    // The defaults file lives in a temporary directory, so the demo reads and writes no real
    // settings; the directory goes away when main returns.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    TradeloomAppStateServices services;
    // The services are wired up by hand. The API client gets a fixed local base URL, and secrets
    // and notifications are kept in memory.
    services.apiClient =
        std::make_unique<TradeloomAPIClient>(QUrl(QStringLiteral("http://127.0.0.1:9/api/v110")));
    services.defaults = &defaults;
    services.secretStore = std::make_shared<MemorySecretStore>();
    services.notifier = std::make_shared<RecordingLocalNotifier>();
    TradeloomAppState state(std::move(services));
    state.setProfiles(members(count));
    // The profiles, the first region and request id 1 are in the state before the view exists, so
    // the view opens on that region.
    state.setMapRegion({38.5, -97.0, 30.0, 50.0});
    state.setMapRegionRequestID(1);

    TradeloomConfig config;
    // Sets up a banner with text, an action title and a link, so the banner appears in the
    // picture.
    config.mapBanner =
        MapBannerConfig{true, QStringLiteral("Community meetup on Friday in Austin."), QStringLiteral("RSVP"),
                        QUrl(QStringLiteral("https://example.org/meetup"))};
    state.setConfig(config);

    TradeloomMapWorkspaceView::Services viewServices;
    viewServices.defaults = &defaults;
    // With network tiles turned off, the map draws no fetched tiles.
    viewServices.networkTiles = false;
    TradeloomMapWorkspaceView view(state, {}, viewServices);
    view.resize(1200, 800);
    view.show();
    // Gives the view real time to lay out and place its pins on the wide region before the zoom.
    wait(1500);

    // Zoom into the Bay Area, then select one member there as a click on its pin would.
    state.updateMapRegion(37.6, -122.2, 3.0, 3.0);
    // A longer wait, so the zoom and the pins in the new region can settle before a member is
    // selected.
    wait(2500);
    for (const TradeloomProfile &profile : state.filteredProfiles()) {
        // Picks the first filtered member within 0.6 degrees of San Francisco's centre. The
        // longitude test adds 122.42 because the longitude is negative; for example, -122.0 gives
        // 0.42 and passes. The scatter reaches 0.8 degrees, so not every member placed in that
        // city qualifies.
        if (qAbs(profile.latitude - 37.77) < 0.6 && qAbs(profile.longitude + 122.42) < 0.6) {
            // The third argument "inspector" selects through selectProfile; otherwise only the
            // selected id is set.
            if (argc > 3 && QByteArray(argv[3]) == "inspector")
                state.selectProfile(profile);
            else
                state.setSelectedProfileID(profile.id);
            break;
        }
    }
    wait(1500);
    // grab renders the whole window into a pixmap, and save chooses the image format from the file
    // extension.
    view.grab().save(output);
    return 0;
}
