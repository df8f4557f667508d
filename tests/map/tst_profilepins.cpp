/*
 * Checks the map pins that show a member profile: how a tint is parsed, how the name plate is
 * measured, cut and placed, how a painted pin compares with its plate, disc and glyph drawn by
 * hand, and how glyphs and tinted discs read or drawn ahead are reused by later pins. Most cases
 * build a lone ProfileMarkerAnnotationView through pinView, lay it out and read its text, rects or
 * pixels. The coordinator cases instead fill a MapHarness with profiles, update and settle it,
 * then ask the map for its views. Drawn discs are counted by the shared discsDrawn(), so the
 * drawing-ahead cases use tints no other case uses and compare the count before and after.
 */
#include <QtTest>

#include "MapTestSupport.h"
#include "map/MapRules.h"
#include "map/ProfilePinViews.h"
#include "platform/gui/SymbolIcon.h"
#include "platform/map/MapModel.h"
#include "support/EventNet.h"

class TestProfilePins : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each _data slot adds rows that QtTest runs, one row at a time, through the slot of the same
    // name without the suffix.
    void tint_data();
    void tint();
    void namePlate_data();
    void namePlate();
    void nameIsCutAsAnyLine();
    void pinLooksAsIfDrawnWhole();
    void sameProfileKeepsTheLabel();
    void renamedPinTellsItsMap();
    void glyphLoadsOncePerSymbol();
    void glyphsReadAheadAreTheGlyphsDrawn();
    void pinsDrawnAheadFindTheirDiscs_data();
    void pinsDrawnAheadFindTheirDiscs();
    void coordinatorDrawsTheFirstMembersPinsAhead();
    void snappingFollowsTheFlags();
    void coordinatorStylesAndClusters_data();
    void coordinatorStylesAndClusters();
    void foreignAnnotationGetsNoView();
    void onlyPinsOnScreenGetViews();
};

namespace {

// Wraps the profile in a fresh ProfileMapAnnotation and passes the coordinator's pin reuse
// identifier, so a test gets the kind of view the coordinator makes. The settle state is empty
// unless given, and only snappingFollowsTheFlags passes one.
std::unique_ptr<ProfileMarkerAnnotationView> pinView(const TradeloomProfile &profile,
                                                     MapSettleStatePtr settleState = {})
{
    return std::make_unique<ProfileMarkerAnnotationView>(std::make_shared<ProfileMapAnnotation>(profile),
                                                         TradeloomMapCoordinator::kPinReuseIdentifier,
                                                         std::move(settleState));
}

} // namespace

void TestProfilePins::tint_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QColor>("color");
    // The hex pairs 25, 63 and EB are 37, 99 and 235, so the expected colour is built from those
    // values over 255.
    QTest::newRow("parsed") << QStringLiteral("#2563EB")
                            << QColor::fromRgbF(37 / 255.f, 99 / 255.f, 235 / 255.f);
    // An empty or too short string is no colour, and the tint falls back to kPinSystemBlue instead
    // of failing.
    QTest::newRow("empty") << QString() << kPinSystemBlue;
    QTest::newRow("malformed") << QStringLiteral("#12") << kPinSystemBlue;
}

void TestProfilePins::tint()
{
    QFETCH(QString, hex);
    QFETCH(QColor, color);
    QCOMPARE(pinTintColor(hex), color);
}

void TestProfilePins::namePlate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<double>("minWidth");
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<bool>("cut");
    // One letter gives exactly the narrowest plate, 54 wide, and names too long for the line give
    // exactly the widest, 220.
    QTest::newRow("one letter") << QStringLiteral("A") << false << 54.0 << 54.0 << false;
    QTest::newRow("very long") << QString(200, QLatin1Char('W')) << false << 220.0 << 220.0 << true;
    QTest::newRow("100,000 characters")
        << QString(100000, QLatin1Char('i')) << false << 220.0 << 220.0 << true;
    // A short name followed by invisible characters still counts as not fitting, so it is cut and
    // the plate is full width.
    QTest::newRow("100,000 invisible characters")
        << QStringLiteral("Ada") + QString(100000, QChar(0x200B)) << false << 220.0 << 220.0 << true;
    QTest::newRow("medium") << QStringLiteral("Ada Lovelace") << false << 55.0 << 219.0 << false;
    // A name of only spaces hides the label, yet nameLabelText still returns the spaces unchanged;
    // the wide width range leaves the plate unchecked.
    QTest::newRow("only spaces") << QStringLiteral("   ") << true << 0.0 << 1000.0 << false;
}

void TestProfilePins::namePlate()
{
    QFETCH(QString, name);
    QFETCH(bool, hidden);
    QFETCH(double, minWidth);
    QFETCH(double, maxWidth);
    QFETCH(bool, cut);
    auto view = pinView(mapProfile(1, 0, 0, name));
    // The view is laid out before its text and rects are read.
    view->layout();
    QCOMPARE(view->isNameLabelHidden(), hidden);
    QCOMPARE(view->nameLabelText(), name);
    // The plate shows the name's beginning, cut with an ellipsis when it does not fit.
    const QString shown = view->shownNameText();
    if (cut) {
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Once the ellipsis is chopped off, what remains must begin the name. The size bound keeps
        // even the 100,000 character row to a short shown text.
        QVERIFY(name.startsWith(shown.chopped(1)));
        QVERIFY(shown.size() < 300);
    } else {
        QCOMPARE(shown, name);
    }
    const QRectF plate = view->namePlateRect();
    QVERIFY2(plate.width() >= minWidth && plate.width() <= maxWidth,
             qPrintable(QString::number(plate.width())));
    // Worked layout: the disc is 30 by 30 at the origin, and the glyph is inset by (30 - 16) / 2 =
    // 7. The plate starts 34 down, is 20 high and is centred on the disc's x of 15. The 220 wide
    // label therefore starts at 15 - 110 = -95, and its 16 high band from 36 to 52 sits 2 inside
    // the plate's 34 to 54.
    QCOMPARE(plate.top(), 34.0);
    QCOMPARE(plate.height(), 20.0);
    QCOMPARE(plate.center().x(), 15.0);
    QCOMPARE(view->nameLabelRect(), QRectF(15 - 110, 36, 220, 16));
    QCOMPARE(view->markerRect(), QRectF(0, 0, 30, 30));
    QCOMPARE(view->glyphRect(), QRectF(7, 7, 16, 16));
}

// However a name is measured, the plate shows what cutting the line shows, and is as wide.
void TestProfilePins::nameIsCutAsAnyLine()
{
    const QStringList pieces{
        QStringLiteral("Ada"),  QStringLiteral(" "),       QStringLiteral("W"),    QStringLiteral("i"),
        QStringLiteral("Łódź"), QStringLiteral("Σίσυφος"), QStringLiteral("Иван"), QStringLiteral("山田太郎"),
        QStringLiteral("محمد"), QStringLiteral("e\u0301"), QStringLiteral("🙂"), QStringLiteral("\t"),
        QStringLiteral("\n"),   QStringLiteral("\u200B"),  QStringLiteral("&"),    QString(QChar(0x9c))};
    // The line may use the label width less the plate's padding. The same room is passed to
    // elidedLine below, so the pin and the reference cut against one width.
    const qreal room = ProfileMarkerAnnotationView::kLabelWidth - MapRules::kNamePlatePadding;
    const QFont font = ProfileMarkerAnnotationView::nameFont();
    // A fixed seed makes the 3000 rounds repeatable, so a failing name shows up again on the next
    // run.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 3000; ++round) {
        QString name;
        // Each name has 0 to 39 pieces of mixed scripts, combining marks, an emoji, whitespace and
        // other characters, so the cut is tried where measuring text differs from counting
        // characters.
        const int count = int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            name += pieces.at(int(random.bounded(qsizetype(pieces.size()))));
        auto view = pinView(mapProfile(1, 0, 0, name));
        view->layout();
        name = view->nameLabelText(); // an empty name stands in for another
        // elidedLine is the cut used for any line, and the pin's shown text must equal it exactly.
        const QString cut = mapview::MarkerAnnotationView::elidedLine(name, font, room);
        QCOMPARE(view->shownNameText(), cut);
        // An uncut name takes its measured advance and a cut one fills the whole room. The width
        // is rounded up before namePlateWidth, so an advance of 40.2 is passed as 41.
        const qreal width = cut == name ? QFontMetricsF(font).horizontalAdvance(cut) : room;
        QCOMPARE(view->namePlateRect().width(), MapRules::namePlateWidth(std::ceil(width)));
    }
}

// Pins of every width, colour, symbol and pixel ratio, one after the other, whatever images they share:
// each looks as if its plate, disc and glyph were drawn on their own (the name's band is left out).
void TestProfilePins::pinLooksAsIfDrawnWhole()
{
    const QStringList symbols = knackmap::platform::symbolNames();
    // The window colour, at two alphas, is the base of both the plate fill and the ring around the
    // disc.
    const QColor window = QApplication::palette().color(QPalette::Window);
    const auto withAlpha = [&](qreal alpha) {
        QColor color = window;
        color.setAlphaF(float(alpha));
        return color;
    };
    QRandomGenerator random(20261215);
    for (int round = 0; round < 400; ++round) {
        const qreal ratio = std::array<qreal, 4>{1, 1.25, 1.5, 2}[random.bounded(4)];
        // Runs of 1 to 45 wide or narrow letters give plates from the narrowest to the cut, widest
        // one.
        const QString name(int(1 + random.bounded(45)), random.bounded(2) ? u'm' : u'i');
        const QString symbol = symbols.at(int(random.bounded(qsizetype(symbols.size()))));
        const QColor tint =
            QColor::fromRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
        auto view = pinView(mapProfile(1, 0, 0, name));
        view->layout();
        view->setMarkerTintColor(tint);
        view->applyGlyph(symbol, symbol);

        // The bounds are widened to whole pixels. Each canvas is scaled by the ratio and given
        // that device pixel ratio, so painting stays in logical units; for example, 60 by 56
        // bounds at 1.25 make a 75 by 70 image.
        const QRect pixels = view->paintBounds().toAlignedRect();
        const auto canvas = [&] {
            QImage image((QSizeF(pixels.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        QImage painted = canvas();
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            // The plate centred on the disc reaches left of x 0, so the painter is shifted to put
            // the bounds' top-left at the image's origin.
            painter.translate(-pixels.topLeft());
            view->paint(&painter);
        }
        QImage drawn = canvas();
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-pixels.topLeft());
            QPainterPath plate;
            plate.addRoundedRect(view->namePlateRect(), 6, 6);
            // Plate shadow: the plate shape moved down 1, filled black at int(0.18 * 255 / 2) = 22
            // alpha, under a plate of window colour at 0.72 alpha.
            painter.fillPath(plate.translated(0, 1), QColor(0, 0, 0, int(0.18 * 255 / 2)));
            painter.fillPath(plate, withAlpha(0.72));
            const QRectF disc = view->markerRect();
            painter.setPen(Qt::NoPen);
            // Disc shadow: black at int(0.22 * 255 / 2) = 28 alpha, the disc grown by 1 on each
            // side and moved down 1.
            painter.setBrush(QColor(0, 0, 0, int(0.22 * 255 / 2)));
            painter.drawEllipse(disc.translated(0, 1).adjusted(-1, -1, 1, 1));
            painter.setBrush(tint);
            painter.setPen(QPen(withAlpha(0.92), 2));
            // The disc is inset by 1, so its 2 wide ring ends at the 30 by 30 marker edge.
            painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
            painter.drawImage(view->glyphRect(),
                              knackmap::platform::symbolImage(symbol, QSize(16, 16), ratio, Qt::white));
        }
        // The text is not redrawn by hand, so the band of the shown text, grown by 1.5 on each
        // side for antialiasing, is skipped in the comparison.
        const qreal textWidth = view->namePlateRect().width() - MapRules::kNamePlatePadding;
        const QRectF label = view->nameLabelRect();
        const QRectF band(label.center().x() - textWidth / 2 - 1.5, label.top() - 1.5, textWidth + 3,
                          label.height() + 3);
        int worst = 0;
        QPoint where;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Each device pixel is mapped back to its logical square of side 1 / ratio, and
                // any pixel that touches the band is skipped.
                const QRectF logical(QPointF(pixels.topLeft()) + QPointF(x, y) / ratio, QSizeF(1, 1) / ratio);
                if (logical.intersects(band))
                    continue;
                const QRgb a = painted.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                // The difference is the largest of the four channel differences, and the worst
                // pixel is kept for the failure message.
                const int difference =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (difference > worst) {
                    worst = difference;
                    where = QPoint(x, y);
                }
            }
        }
        // Up to 3 of 255 levels is allowed, so small rounding differences between the two ways of
        // painting pass.
        if (worst > 3)
            QFAIL(
                qPrintable(QStringLiteral("round %1 (%2 characters, ratio %3, %4): %5 levels apart at %6,%7")
                               .arg(round)
                               .arg(name.size())
                               .arg(ratio)
                               .arg(symbol)
                               .arg(worst)
                               .arg(where.x())
                               .arg(where.y())));
    }
}

void TestProfilePins::sameProfileKeepsTheLabel()
{
    auto view = pinView(mapProfile(1, 0, 0, QStringLiteral("Old")));
    // Same profile id 1 with a new name: the label keeps "Old". Id 2 replaces it, and a plain
    // annotation with no profile clears and hides it.
    view->setAnnotation(std::make_shared<ProfileMapAnnotation>(mapProfile(1, 0, 0, QStringLiteral("New"))));
    QCOMPARE(view->nameLabelText(), QStringLiteral("Old"));
    view->setAnnotation(std::make_shared<ProfileMapAnnotation>(mapProfile(2, 0, 0, QStringLiteral("Other"))));
    QCOMPARE(view->nameLabelText(), QStringLiteral("Other"));
    view->setAnnotation(std::make_shared<mapview::MapAnnotation>(mapview::Coordinate{}));
    QVERIFY(view->nameLabelText().isEmpty());
    QVERIFY(view->isNameLabelHidden());
}

void TestProfilePins::renamedPinTellsItsMap()
{
    // The pin's title is its profile's name: a new profile with another name retitles it on its map.
    const QList<TradeloomProfile> first{mapProfile(1, 0, 0, QStringLiteral("Old"))};
    // The annotation is built from a list and an index into it; here index 0 of a one-profile
    // list.
    auto pin = std::make_shared<ProfileMapAnnotation>(first, 0);
    mapview::MapModel model;
    QList<mapview::MapAnnotation *> retitled;
    model.onRetitled = [&retitled](mapview::MapAnnotation *a) { retitled.append(a); };
    model.add(pin);
    QCOMPARE(pin->title(), QStringLiteral("Old"));
    // Same id and name at a new place: the title is unchanged and no retitle is reported.
    const QList<TradeloomProfile> same{mapProfile(1, 1, 1, QStringLiteral("Old"))};
    pin->setProfile(same, 0);
    QVERIFY(retitled.isEmpty());
    const QList<TradeloomProfile> renamed{mapProfile(9, 0, 0, QStringLiteral("Other")),
                                          mapProfile(1, 0, 0, QStringLiteral("New"))};
    // Index 1 picks id 1 with the name "New", though it is now second in the list. The rename
    // reaches onRetitled exactly once, with the pin itself.
    pin->setProfile(renamed, 1);
    QCOMPARE(pin->title(), QStringLiteral("New"));
    QCOMPARE(retitled, QList<mapview::MapAnnotation *>{pin.get()});
}

void TestProfilePins::glyphLoadsOncePerSymbol()
{
    auto view = pinView(mapProfile(1, 0, 0));
    view->applyGlyph(QStringLiteral("person.crop.circle.fill"), QStringLiteral("A"));
    view->applyGlyph(QStringLiteral("person.crop.circle.fill"), QStringLiteral("B"));
    // The second argument differs between the two calls, yet the same symbol name loads its glyph
    // only once.
    QCOMPARE(view->glyphLoadCount(), 1);
    QVERIFY(view->hasGlyphImage());
    QVERIFY(!view->usesFallbackGlyph());
    // A name outside the symbol table shows the fallback glyph, as the inspector does.
    view->applyGlyph(QStringLiteral("no.such.symbol.anywhere"), QStringLiteral("A"));
    QVERIFY(view->hasGlyphImage());
    QVERIFY(view->usesFallbackGlyph());
    // symbolImage itself gives the fallback for an unknown name, so comparing with it checks the
    // fallback image, and comparing with the known symbol shows it is not that image.
    QCOMPARE(view->glyphImage(2.0), knackmap::platform::symbolImage(QStringLiteral("no.such.symbol.anywhere"),
                                                                    QSize(16, 16), 2.0, Qt::white));
    QVERIFY(view->glyphImage(2.0) !=
            knackmap::platform::symbolImage(QStringLiteral("person.crop.circle.fill"), QSize(16, 16), 2.0,
                                            Qt::white));
    // The applied name is the one asked for, not the fallback's.
    QCOMPARE(view->appliedGlyphSymbolName(),
             std::optional<QString>(QStringLiteral("no.such.symbol.anywhere")));
    // The frame stays the 30 by 30 disc; the plate lies outside it.
    QCOMPARE(view->frameSize(), QSizeF(30, 30));
}

// Glyphs read ahead on a worker are the ones a pin draws, for every symbol and an unknown name. A receiver
// gone before they are read cancels them, and asking again reads them again.
void TestProfilePins::glyphsReadAheadAreTheGlyphsDrawn()
{
    auto gone = std::make_unique<QObject>();
    // The receiver is destroyed straight after the read is started, and the future must end
    // cancelled. QTRY waits, running events, up to kEventNetMs.
    const QFuture<void> cancelled = ProfileMarkerAnnotationView::readGlyphsAhead(1.25, gone.get());
    gone.reset();
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.isFinished(), testsupport::kEventNetMs);
    QVERIFY(cancelled.isCanceled());
    QObject receiver;
    const QFuture<void> read = ProfileMarkerAnnotationView::readGlyphsAhead(1.25, &receiver);
    QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), testsupport::kEventNetMs);
    QVERIFY(!read.isCanceled());
    // The unknown name is added so the fallback glyph is read ahead and compared too.
    const QStringList names = knackmap::platform::symbolNames() << QStringLiteral("no.such.symbol");
    for (const QString &name : names) {
        auto view = pinView(mapProfile(1, 0, 0));
        view->applyGlyph(name, name);
        const QImage drawn = knackmap::platform::symbolImage(name, QSize(16, 16), 1.25, Qt::white);
        if (view->glyphImage(1.25) != drawn)
            QFAIL(qPrintable(QStringLiteral("\"%1\" differs").arg(name)));
    }
}

void TestProfilePins::pinsDrawnAheadFindTheirDiscs_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << qreal(1);
    QTest::newRow("1.25") << qreal(1.25);
    QTest::newRow("1.5") << qreal(1.5);
    QTest::newRow("2") << qreal(2);
}

void TestProfilePins::pinsDrawnAheadFindTheirDiscs()
{
    QFETCH(qreal, ratio);
    // Colours no other test draws, so that none is kept before.
    const int row = int(ratio * 4);
    QList<QColor> tints;
    for (int i = 0; i < 12; ++i)
        tints.append(QColor::fromRgb(3, row, 200 + i));
    ProfileMarkerAnnotationView::drawAhead(tints, ratio);

    // Pins of those colours with names of every width.
    const auto draw = [ratio](const QColor &tint, const QString &name) {
        auto view = pinView(mapProfile(1, 0, 0, name));
        view->setMarkerTintColor(tint);
        view->layout();
        view->paintedAlone(ratio);
    };
    // Taken after drawing ahead, this count must not grow while 200 pins in those tints, with
    // names of 1 to 40 letters, are painted alone.
    const int before = ProfileMarkerAnnotationView::discsDrawn();
    QRandomGenerator random(20261214);
    for (int i = 0; i < 200; ++i) {
        const QString name(int(1 + random.bounded(40)), QChar(u'a' + random.bounded(26)));
        draw(tints.at(int(random.bounded(qsizetype(tints.size())))), name);
    }
    QCOMPARE(ProfileMarkerAnnotationView::discsDrawn(), before);
    // A colour that was not drawn ahead is drawn with its first pin.
    draw(QColor::fromRgb(4, row, 200), QStringLiteral("Ada"));
    QVERIFY(ProfileMarkerAnnotationView::discsDrawn() > before);
}

void TestProfilePins::coordinatorDrawsTheFirstMembersPinsAhead()
{
    // Members far from the map's place, in colours no other test draws: the map draws none of their pins.
    MapHarness h;
    const QStringList colours{QStringLiteral("#050A0B"), QStringLiteral("#050A0C"),
                              QStringLiteral("#050A0D")};
    QList<TradeloomProfile> profiles;
    for (int i = 0; i < 30; ++i)
        profiles.append(mapProfile(i + 1, -40 + i * 0.1, 150, {}, colours.at(i % colours.size())));
    h.value.profiles = profiles;
    h.update();
    // The harness settles for the coordinator's card preparation delay before the pins are
    // painted.
    h.settle(TradeloomMapCoordinator::kCardPreparationDelay);

    const int before = ProfileMarkerAnnotationView::discsDrawn();
    for (const TradeloomProfile &profile : std::as_const(profiles)) {
        auto view = pinView(profile);
        view->setMarkerTintColor(pinTintColor(profile.pinColorHex));
        view->layout();
        // Pins are painted at the map's own pixel ratio, and no new disc may be drawn for them.
        view->paintedAlone(h.map->devicePixelRatioF());
    }
    QCOMPARE(ProfileMarkerAnnotationView::discsDrawn(), before);
}

void TestProfilePins::snappingFollowsTheFlags()
{
    const auto settle = std::make_shared<MapSettleState>();
    auto view = pinView(mapProfile(1, 0, 0), settle);
    view->setFrameOrigin({0.7, 1.2}); // a fresh view at the origin takes its first place
    // Each expected place is a multiple of 0.5: 0.7 becomes 0.5 and 1.2 becomes 1.0.
    QCOMPARE(view->frameOrigin(), QPointF(0.5, 1.0));
    view->setFrameOrigin({100, 100});
    QCOMPARE(view->frameOrigin(), QPointF(100, 100));
    view->setFrameOrigin({101.3, 99.2});
    // With no flag set, a move of (1.3, -0.8) leaves the pin where it was.
    QCOMPARE(view->frameOrigin(), QPointF(100, 100));
    settle->motionGuardActive = true;
    view->setFrameOrigin({101.3, 99.2});
    // With motionGuardActive the same move is taken and lands at 101.5, 99.0.
    QCOMPARE(view->frameOrigin(), QPointF(101.5, 99.0));

    ProfileClusterAnnotationView cluster(std::make_shared<mapview::MapAnnotation>(mapview::Coordinate{}),
                                         TradeloomMapCoordinator::kClusterReuseIdentifier, settle);
    settle->motionGuardActive = false;
    cluster.setFrameOrigin({50, 50});
    cluster.setFrameOrigin({51, 49});
    // The cluster also holds still for a move of (1, -1) with no flag set; protectedSettleActive
    // lets it move to 51, 49.
    QCOMPARE(cluster.frameOrigin(), QPointF(50, 50));
    settle->protectedSettleActive = true;
    cluster.setFrameOrigin({51.2, 49});
    QCOMPARE(cluster.frameOrigin(), QPointF(51, 49));
}

void TestProfilePins::coordinatorStylesAndClusters_data()
{
    QTest::addColumn<bool>("clusterPins");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<float>("priority");
    // With clustering on, pins share the clustered identifier at priority 250; with it off they
    // have no identifier and priority 1000.
    QTest::newRow("clustered") << true << QStringLiteral("tradeloom.profile.clustered") << 250.f;
    QTest::newRow("clustering off") << false << QString() << 1000.f;
}

void TestProfilePins::coordinatorStylesAndClusters()
{
    QFETCH(bool, clusterPins);
    QFETCH(QString, identifier);
    QFETCH(float, priority);
    MapHarness h;
    h.value.clusterPins = clusterPins;
    h.value.profiles = {mapProfile(1, 47.0, 8.0, QStringLiteral("Ada"), QStringLiteral("#FF0000")),
                        mapProfile(2, 47.3, 8.3, QStringLiteral("Bo"), QStringLiteral("bad"))};
    h.update();
    h.settle(2);
    auto *view = qobject_cast<ProfileMarkerAnnotationView *>(h.map->view(h.pin(2)));
    QVERIFY(view);
    QCOMPARE(view->markerTintColor(), kPinSystemBlue);
    QCOMPARE(view->alpha(), 1.0);
    auto *red = qobject_cast<ProfileMarkerAnnotationView *>(h.map->view(h.pin(1)));
    QVERIFY(red);
    QCOMPARE(red->markerTintColor(), QColor(255, 0, 0));
    QCOMPARE(red->clusteringIdentifier(), identifier);
    QCOMPARE(red->displayPriority(), priority);
    QVERIFY(!red->canShowCallout());
    QCOMPARE(red->nameLabelText(), QStringLiteral("Ada"));
}

void TestProfilePins::foreignAnnotationGetsNoView()
{
    MapHarness h;
    auto foreign = std::make_shared<mapview::MapAnnotation>(mapview::Coordinate{47, 8});
    // An annotation that is not a profile pin gets no view from the coordinator.
    QVERIFY(!h.coordinator->viewFor(h.map, foreign));
}

namespace {

// Passes every callback on to the coordinator and counts the views asked for.
class CountingDelegate : public mapview::MapViewDelegate
{
public:
    explicit CountingDelegate(TradeloomMapCoordinator *target) : m_target(target) {}
    // Incremented by each viewFor call and read by the test after the map settles.
    int viewsAskedFor = 0;

    mapview::MapAnnotationView *viewFor(mapview::MapView *map, const mapview::MapAnnotationPtr &a) override
    {
        ++viewsAskedFor;
        return m_target->viewFor(map, a);
    }
    std::optional<QString> clusteringIdentifierFor(mapview::MapView *map,
                                                   const mapview::MapAnnotationPtr &a) override
    {
        return m_target->clusteringIdentifierFor(map, a);
    }
    void didAdd(mapview::MapView *map, const QList<mapview::MapAnnotationView *> &views) override
    {
        m_target->didAdd(map, views);
    }
    void didFinishRenderingMap(mapview::MapView *map, bool fully) override
    {
        m_target->didFinishRenderingMap(map, fully);
    }

private:
    TradeloomMapCoordinator *m_target;
};

} // namespace

void TestProfilePins::onlyPinsOnScreenGetViews()
{
    MapHarness h;
    CountingDelegate counting(h.coordinator.get());
    h.map->setDelegate(&counting);
    h.value.clusterPins = true;
    h.value.profiles = {mapProfile(1, 47.0, 8.0), mapProfile(2, 47.3, 8.3)};
    // Four hundred far members on a 20 by 20 grid, latitudes -40 to -21 and longitudes 100 to 119,
    // next to the two on screen.
    for (int i = 0; i < 400; ++i)
        h.value.profiles.append(mapProfile(100 + i, -40.0 + i % 20, 100.0 + i / 20));
    h.update();
    h.settle(2);
    // All 402 annotations are on the map, though only two get views.
    QCOMPARE(h.map->annotationCount(), 402);
    QVERIFY(h.map->view(h.pin(1)));
    QVERIFY(h.map->view(h.pin(2)));
    // The clustering of the far pins is known without making their views.
    QCOMPARE(counting.viewsAskedFor, 2);
    // counting is destroyed before h, so the map is handed back to the coordinator first and does
    // not keep pointing at it.
    h.map->setDelegate(h.coordinator.get());
}

// QTEST_MAIN provides the application object that the palette lookup and the painting use.
QTEST_MAIN(TestProfilePins)
#include "tst_profilepins.moc"
