/*
 * Qt Test suite for the symbol and asset helpers. It checks that every interface and pin symbol
 * resolves to a glyph that draws something, and that platform and logo assets render within the
 * asked box. Unknown names must fall back to a drawn symbol but to no asset. Tint and device pixel
 * ratio must reach the pixmaps, and rendering off the GUI thread must match rendering on it. Each
 * data-driven slot has a `_data` twin that adds named rows, which `QFETCH` reads back one row per
 * run, and `opaquePixels` is the shared "something was drawn" measure.
 */
#include <memory>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QThread>

#include "platform/gui/SymbolIcon.h"
#include "support/EventNet.h"

using namespace knackmap::platform;

namespace {

// Symbols the views, menus and toolbars ask for.
const QStringList kInterfaceSymbols{
    u"arrow.clockwise"_qs,
    u"arrow.down.app"_qs,
    u"arrow.down.doc"_qs,
    u"arrow.up.arrow.down"_qs,
    u"bookmark"_qs,
    u"building.2"_qs,
    u"checkmark"_qs,
    u"checkmark.circle"_qs,
    u"checkmark.circle.fill"_qs,
    u"checkmark.shield.fill"_qs,
    u"clock"_qs,
    u"envelope"_qs,
    u"exclamationmark.bubble"_qs,
    u"exclamationmark.circle"_qs,
    u"eye"_qs,
    u"eye.slash.fill"_qs,
    u"globe"_qs,
    u"hand.raised"_qs,
    u"hand.raised.fill"_qs,
    u"info.circle.fill"_qs,
    u"ipad.and.iphone"_qs,
    u"line.3.horizontal.decrease.circle"_qs,
    u"line.3.horizontal.decrease.circle.fill"_qs,
    u"location.slash"_qs,
    u"lock.circle"_qs,
    u"macbook.and.iphone"_qs,
    u"mappin.and.ellipse"_qs,
    u"mappin.circle"_qs,
    u"mappin.slash"_qs,
    u"minus.circle"_qs,
    u"newspaper.fill"_qs,
    u"person"_qs,
    u"person.2"_qs,
    u"person.2.wave.2.fill"_qs,
    u"person.3"_qs,
    u"person.badge.plus"_qs,
    u"person.crop.circle.badge.checkmark"_qs,
    u"person.crop.circle.badge.plus"_qs,
    u"person.crop.circle.badge.questionmark"_qs,
    u"person.fill"_qs,
    u"person.text.rectangle"_qs,
    u"plus.circle"_qs,
    u"plus.circle.fill"_qs,
    u"rectangle.portrait.and.arrow.right"_qs,
    u"safari"_qs,
    u"sidebar.right"_qs,
    u"slider.horizontal.3"_qs,
    u"tag"_qs,
    u"textformat.abc"_qs,
    u"textformat.abc.dottedunderline"_qs,
    u"trash"_qs,
    u"wrench.and.screwdriver"_qs,
    u"xmark"_qs,
    u"xmark.circle"_qs,
    u"xmark.circle.fill"_qs,
};

// The pin symbol library, in library order (one name appears twice there).
const QStringList kPinSymbols{
    u"person.crop.circle.fill"_qs,
    u"person.2.fill"_qs,
    u"person.3.fill"_qs,
    u"figure.stand"_qs,
    u"figure.wave"_qs,
    u"heart.fill"_qs,
    u"hand.wave.fill"_qs,
    u"bubble.left.and.bubble.right.fill"_qs,
    u"envelope.fill"_qs,
    u"phone.fill"_qs,
    u"video.fill"_qs,
    u"megaphone.fill"_qs,
    u"apple.logo"_qs,
    u"desktopcomputer"_qs,
    u"laptopcomputer"_qs,
    u"macpro.gen3"_qs,
    u"macstudio"_qs,
    u"macmini"_qs,
    u"iphone"_qs,
    u"ipad"_qs,
    u"applewatch"_qs,
    u"airpodspro"_qs,
    u"homepod.fill"_qs,
    u"appletv.fill"_qs,
    u"display"_qs,
    u"keyboard.fill"_qs,
    u"computermouse.fill"_qs,
    u"printer.fill"_qs,
    u"externaldrive.fill"_qs,
    u"briefcase.fill"_qs,
    u"building.2.fill"_qs,
    u"chart.line.uptrend.xyaxis"_qs,
    u"chart.bar.fill"_qs,
    u"chart.pie.fill"_qs,
    u"dollarsign.circle.fill"_qs,
    u"creditcard.fill"_qs,
    u"doc.text.fill"_qs,
    u"folder.fill"_qs,
    u"calendar"_qs,
    u"clock.fill"_qs,
    u"checkmark.seal.fill"_qs,
    u"target"_qs,
    u"lightbulb.fill"_qs,
    u"puzzlepiece.fill"_qs,
    u"network"_qs,
    u"curlybraces"_qs,
    u"terminal.fill"_qs,
    u"chevron.left.forwardslash.chevron.right"_qs,
    u"function"_qs,
    u"cpu.fill"_qs,
    u"memorychip.fill"_qs,
    u"server.rack"_qs,
    u"cloud.fill"_qs,
    u"lock.fill"_qs,
    u"key.fill"_qs,
    u"wifi"_qs,
    u"antenna.radiowaves.left.and.right"_qs,
    u"bolt.fill"_qs,
    u"gearshape.fill"_qs,
    u"wrench.and.screwdriver.fill"_qs,
    u"hammer.fill"_qs,
    u"paintpalette.fill"_qs,
    u"paintbrush.fill"_qs,
    u"pencil.and.outline"_qs,
    u"camera.fill"_qs,
    u"photo.fill"_qs,
    u"video.fill"_qs,
    u"film.fill"_qs,
    u"music.note"_qs,
    u"headphones"_qs,
    u"mic.fill"_qs,
    u"waveform"_qs,
    u"sparkles"_qs,
    u"star.fill"_qs,
    u"theatermasks.fill"_qs,
    u"books.vertical.fill"_qs,
    u"text.book.closed.fill"_qs,
    u"graduationcap.fill"_qs,
    u"book.fill"_qs,
    u"brain.head.profile"_qs,
    u"atom"_qs,
    u"flask.fill"_qs,
    u"microscope.fill"_qs,
    u"globe.americas.fill"_qs,
    u"map.fill"_qs,
    u"compass.drawing"_qs,
    u"binoculars.fill"_qs,
    u"leaf.fill"_qs,
    u"tree.fill"_qs,
    u"sun.max.fill"_qs,
    u"moon.stars.fill"_qs,
    u"sparkle.magnifyingglass"_qs,
    u"heart.text.square.fill"_qs,
    u"cross.case.fill"_qs,
    u"pills.fill"_qs,
    u"figure.run"_qs,
    u"figure.walk"_qs,
    u"figure.yoga"_qs,
    u"dumbbell.fill"_qs,
    u"sportscourt.fill"_qs,
    u"tennis.racket"_qs,
    u"bicycle"_qs,
    u"cup.and.saucer.fill"_qs,
    u"carrot.fill"_qs,
    u"fork.knife"_qs,
    u"takeoutbag.and.cup.and.straw.fill"_qs,
    u"wineglass.fill"_qs,
    u"birthday.cake.fill"_qs,
    u"house.fill"_qs,
    u"bed.double.fill"_qs,
    u"sofa.fill"_qs,
    u"pawprint.fill"_qs,
    u"gift.fill"_qs,
    u"bag.fill"_qs,
    u"cart.fill"_qs,
    u"airplane"_qs,
    u"mappin.circle.fill"_qs,
    u"location.fill"_qs,
    u"location.north.line.fill"_qs,
    u"signpost.right.fill"_qs,
    u"car.fill"_qs,
    u"bus.fill"_qs,
    u"tram.fill"_qs,
    u"sailboat.fill"_qs,
    u"mountain.2.fill"_qs,
    u"beach.umbrella.fill"_qs,
    u"building.columns.fill"_qs,
    u"flag.fill"_qs,
    u"star.circle.fill"_qs,
    u"bolt.circle.fill"_qs,
    u"flame.fill"_qs,
    u"hands.clap.fill"_qs,
    u"trophy.fill"_qs,
    u"medal.fill"_qs,
    u"crown.fill"_qs,
    u"shield.fill"_qs,
    u"exclamationmark.triangle.fill"_qs,
    u"questionmark.circle.fill"_qs,
    u"infinity"_qs,
    u"paperplane.fill"_qs,
    u"link"_qs,
    u"tag.fill"_qs,
    u"bookmark.fill"_qs,
    u"bell.fill"_qs,
};

// Brand asset keys; `platformIconsCount` pins the list at 34, and `everyAssetResolves_data` adds
// the two logo names to it for 36 rows.
const QStringList kPlatformKeys{
    u"behance"_qs,   u"bluesky"_qs,  u"bumble"_qs,         u"cnn"_qs,        u"discord"_qs, u"dribbble"_qs,
    u"epicGames"_qs, u"etsy"_qs,     u"facebook"_qs,       u"github"_qs,     u"gitlab"_qs,  u"instagram"_qs,
    u"linkedin"_qs,  u"medium"_qs,   u"microsoftTeams"_qs, u"pinterest"_qs,  u"reddit"_qs,  u"reuters"_qs,
    u"shopify"_qs,   u"slack"_qs,    u"snapchat"_qs,       u"soundcloud"_qs, u"spotify"_qs, u"steam"_qs,
    u"substack"_qs,  u"telegram"_qs, u"threads"_qs,        u"tiktok"_qs,     u"tinder"_qs,  u"twitch"_qs,
    u"twitter"_qs,   u"vimeo"_qs,    u"whatsapp"_qs,       u"youtube"_qs,
};

// Counts pixels more than half opaque, so faint antialiased edges do not count; a 24 x 24 image
// gives at most 576.
int opaquePixels(const QImage &image)
{
    int count = 0;
    // Converting first gives `pixel()` a real alpha channel whatever format the renderer returned,
    // so `qAlpha` is meaningful.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

} // namespace

class TestSymbolIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds one row per distinct name across both lists, tagged by the name itself.
    void everySymbolResolves_data()
    {
        QTest::addColumn<QString>("name");
        QSet<QString> seen;
        // "video.fill" occurs twice in the pin list, so without the `seen` check two rows would
        // share a data tag.
        for (const QString &name : kInterfaceSymbols + kPinSymbols) {
            if (!seen.contains(name))
                QTest::newRow(qPrintable(name)) << name;
            seen.insert(name);
        }
    }
    void everySymbolResolves()
    {
        QFETCH(QString, name);
        QVERIFY(hasSymbol(name));
        // An unknown name still yields a non-empty fallback path (see `unknownNamesFallBack`), so
        // a differing path shows this name did not fall through to the fallback.
        QVERIFY(symbolResourcePath(name) != symbolResourcePath(u"no.such.symbol"_qs));
        const QImage image = symbolImage(name, QSize(24, 24), 1.0, Qt::black);
        // The image is exactly the asked size at a ratio of 1.0, unlike assets, which may come out
        // smaller.
        QCOMPARE(image.size(), QSize(24, 24));
        QVERIFY2(opaquePixels(image) > 10, "the glyph draws nothing");
    }

    // Guards the pin list itself: 144 entries but 143 distinct, because of the repeated
    // "video.fill".
    void librarySize()
    {
        QCOMPARE(kPinSymbols.size(), 144);
        QCOMPARE(QSet<QString>(kPinSymbols.begin(), kPinSymbols.end()).size(), 143);
    }

    void everyAssetResolves_data()
    {
        QTest::addColumn<QString>("name");
        // Concatenating a temporary list puts the two logos after the 34 platform keys.
        for (const QString &name : kPlatformKeys + QStringList{u"LogoHarnwick"_qs, u"LogoAlone"_qs})
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyAssetResolves()
    {
        QFETCH(QString, name);
        QVERIFY(hasAsset(name));
        const QImage image = assetImage(name, QSize(32, 32), 1.0);
        QVERIFY(!image.isNull());
        // Only an upper bound is checked, because an asset keeps its proportions and may fill the
        // 32 x 32 box in one direction only.
        QVERIFY(image.width() <= 32 && image.height() <= 32);
        QVERIFY2(opaquePixels(image) > 20, "the asset draws nothing");
        QVERIFY(!assetIcon(name).isNull());
    }

    void platformIconsCount() { QCOMPARE(kPlatformKeys.size(), 34); }

    // Rows cover names that are absent, empty, path-like, markup, or match a real symbol
    // ("person.fill") only when case is ignored, so lookup must be exact.
    void unknownNamesFallBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << u"rocket.launch.fill"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("path-like") << u"../../etc/passwd"_qs;
        QTest::newRow("markup") << u"<b>x</b>"_qs;
        QTest::newRow("case differs") << u"Person.Fill"_qs;
    }
    // Symbols and assets differ on a miss: symbol calls still give a path, a glyph with more than
    // 10 opaque pixels and a non-null icon, while assets report absence and give a null image.
    void unknownNamesFallBack()
    {
        QFETCH(QString, name);
        QVERIFY(!hasSymbol(name));
        QVERIFY(!symbolResourcePath(name).isEmpty());
        QVERIFY(opaquePixels(symbolImage(name, QSize(24, 24), 1.0, Qt::black)) > 10);
        QVERIFY(!symbolIcon(name).isNull());
        QVERIFY(!hasAsset(name));
        QVERIFY(assetImage(name, QSize(16, 16), 1.0).isNull());
    }

    void tintAndHighDpi_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("1x red") << 1.0 << QColor(255, 0, 0);
        QTest::newRow("2x blue") << 2.0 << QColor(0, 0, 255);
        QTest::newRow("1.5x green") << 1.5 << QColor(0, 160, 0);
    }
    // Renders one symbol at each row's ratio and tint, then checks size, ratio and colour.
    void tintAndHighDpi()
    {
        QFETCH(qreal, dpr);
        QFETCH(QColor, tint);
        const QPixmap pm = symbolPixmap(u"heart.fill"_qs, QSize(20, 20), dpr, tint);
        // The pixmap is measured in device pixels, the logical size times the ratio rounded; at
        // 1.5 that is 20 * 1.5 = 30 per side.
        QCOMPARE(pm.size(), QSize(qRound(20 * dpr), qRound(20 * dpr)));
        QCOMPARE(pm.devicePixelRatio(), dpr);
        const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        // Every opaque pixel carries the tint.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Only fully opaque pixels are compared, because partly transparent edge pixels
                // are blended and need not equal the tint exactly.
                if (qAlpha(p) == 255)
                    QCOMPARE(QColor(p).rgb(), tint.rgb());
            }

        const QIcon icon = symbolIcon(u"heart.fill"_qs, tint);
        // The icon path must honour the ratio as well, giving the same 30 x 30 at 1.5 as the
        // direct pixmap call.
        const QPixmap fromIcon = icon.pixmap(QSize(20, 20), dpr);
        QCOMPARE(fromIcon.size(), QSize(qRound(20 * dpr), qRound(20 * dpr)));
    }

    // Read on another thread, every symbol (and the fallback) looks as drawn on the GUI thread.
    void readOnAnyThreadAsOnTheGuiThread_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("1x white") << 1.0 << QColor(Qt::white);
        QTest::newRow("1.5x translucent") << 1.5 << QColor(40, 90, 200, 120);
        QTest::newRow("2x black") << 2.0 << QColor(Qt::black);
    }
    // Renders all names on a worker thread and compares each image with a GUI-thread rendering at
    // the same size, ratio and tint.
    void readOnAnyThreadAsOnTheGuiThread()
    {
        QFETCH(qreal, dpr);
        QFETCH(QColor, tint);
        // The empty string and an unknown name are appended so the fallback glyph is compared too.
        const QStringList names = symbolNames() << QString() << u"no.such.symbol"_qs;
        QList<QImage> read;
        // The lambda writes `read` by reference on the worker; the calling thread reads it only
        // after `wait` returns.
        std::unique_ptr<QThread> worker(
            QThread::create([&] { read = symbolImagesOnAnyThread(names, QSize(16, 16), dpr, tint); }));
        worker->start();
        QVERIFY(worker->wait(testsupport::kEventNetMs));
        QCOMPARE(read.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QImage drawn = symbolImage(names.at(i), QSize(16, 16), dpr, tint);
            // The worker must set the ratio on each image itself, not only match the pixels.
            QCOMPARE(read.at(i).devicePixelRatio(), dpr);
            // `QImage` equality compares pixel data, so any drift in antialiasing or tint on the
            // worker thread fails here with the name.
            if (read.at(i) != drawn)
                QFAIL(qPrintable(u"\"%1\" differs"_qs.arg(names.at(i))));
        }
    }

    void logosKeepTheirShape()
    {
        // The logo's natural size is more than three times as wide as tall, which the scaled image
        // must keep.
        const QSizeF wide = assetDefaultSize(u"LogoHarnwick"_qs);
        QVERIFY(wide.width() > 3 * wide.height());
        // Height limits the fit here: 36 logical pixels at ratio 2.0 give 72 device pixels, so the
        // width must exceed 216 but stays within 800.
        const QImage image = assetImage(u"LogoHarnwick"_qs, QSize(400, 36), 2.0);
        QCOMPARE(image.height(), 72);
        QVERIFY(image.width() > 3 * image.height());
        QCOMPARE(image.devicePixelRatio(), 2.0);
    }

    void brandColoursAndTemplates()
    {
        // A brand asset keeps its colour whatever tint is asked for; one without a colour takes it.
        const QImage youtube = assetImage(u"youtube"_qs, QSize(16, 16), 1.0, Qt::green);
        // The red check takes only fully opaque pixels with red above 200, so the green tint must
        // not have replaced the brand colour.
        bool sawRed = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                sawRed |= qAlpha(youtube.pixel(x, y)) == 255 && QColor(youtube.pixel(x, y)).red() > 200;
        QVERIFY(sawRed);
        const QImage github = assetImage(u"github"_qs, QSize(16, 16), 1.0, Qt::green);
        bool sawGreen = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                sawGreen |=
                    qAlpha(github.pixel(x, y)) == 255 && QColor(github.pixel(x, y)) == QColor(Qt::green);
        QVERIFY(sawGreen);
    }
};

// Creates the application object that the pixmap and icon calls need, then runs every private slot
// with its data rows.
QTEST_MAIN(TestSymbolIcon)
#include "tst_symbolicon.moc"
