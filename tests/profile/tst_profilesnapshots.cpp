/*
 * Renders the card, inspector, moderation sheets and the whole symbol table to PNG under
 * KNACKMAP_SNAPSHOT_DIR. initTestCase creates that directory, serves a generated portrait from a
 * local QHttpServer route and fetches it through the shared RemoteImageLoader before any view
 * exists; sampleProfile then puts that address on the complete sample. Each slot hands a new view
 * to save(), which shows, grabs, writes and deletes it, and then checks the image. main() sets
 * QT_SCALE_FACTOR to 2 before the QApplication exists, which is why every expected pixel size is
 * doubled.
 */
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRadialGradient>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "SampleProfiles.h"
#include "platform/gui/RemoteImageLoader.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/AvatarView.h"
#include "profile/ModerationActionSheet.h"
#include "profile/ProfileInspectorView.h"
#include "profile/ProfileMapPopoverView.h"
#include "support/EventNet.h"

using namespace knackmap::profile;
using knackmap::platform::RemoteImageLoader;

// Draws the profile views for sample profiles into PNG files in the build tree, for people to look at,
// and checks that each drawing is the size the view asks for and not blank.
namespace {

// Draws a 240 by 240 gradient with two dark ellipses and returns it PNG-encoded; the local server
// sends these bytes as the avatar image.
QByteArray portraitPng()
{
    QImage image(240, 240, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(255, 196, 120));
    sky.setColorAt(1, QColor(220, 90, 120));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(60, 40, 70));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(120, 100), 48, 52);
    painter.drawEllipse(QRectF(40, 160, 160, 140));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Samples every third pixel in each direction and reports whether any differs from the top-left
// one, so a uniformly filled grab counts as blank; a 760 by 1800 grab means about 254 by 600
// samples.
bool hasInk(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

class TestProfileSnapshots : public QObject
{
    Q_OBJECT

    QHttpServer m_server;
    // Network access for m_loader, which is parented to the test object and shared by every view
    // built here.
    QNetworkAccessManager m_manager;
    RemoteImageLoader *m_loader = nullptr;
    QDir m_dir;

    // Takes ownership of view: it goes into a margin-free frame that is shown, grabbed and then
    // deleted together with the view, so callers must not use it afterwards; the returned image is
    // in device pixels, twice the view's size here.
    QImage save(QWidget *view, const QString &name)
    {
        // Drawn on a window background; the test runs at twice the pixel density (see main()).
        auto *frame = new QWidget;
        frame->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        // expandedTo keeps the frame at least as large as the view's own hint, so the view is not
        // squeezed below the size it asks for.
        frame->resize(frame->sizeHint().expandedTo(view->sizeHint()));
        frame->show();
        // A timeout only warns; the grab still proceeds.
        if (!QTest::qWaitForWindowExposed(frame, testsupport::kEventNetMs))
            qWarning("window not exposed");
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus(); // no focus ring in the pictures
        // Lets pending layout and paint events run before the grab.
        QCoreApplication::processEvents();
        const QImage image = frame->grab().toImage();
        image.save(m_dir.filePath(name + QStringLiteral(".png")));
        delete frame;
        return image;
    }

private Q_SLOTS:
    // The server must be listening and the portrait loaded before any slot builds a view with
    // m_loader; listen() returns port 0 on failure, which fails the test here.
    void initTestCase()
    {
        m_dir = QDir(QStringLiteral(KNACKMAP_SNAPSHOT_DIR));
        QVERIFY(m_dir.mkpath(QStringLiteral(".")));
        m_server.route(QStringLiteral("/portrait.png"),
                       [] { return QHttpServerResponse("image/png", portraitPng()); });
        const quint16 port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(port != 0);
        m_loader = new RemoteImageLoader(&m_manager, this);
        // Load the portrait once so the views show it from the first frame.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/portrait.png").arg(port));
        QSignalSpy done(m_loader, &RemoteImageLoader::finished);
        m_loader->load(url, this, {});
        QVERIFY(done.wait(testsupport::kEventNetMs));
        m_portrait = url;
    }

    // The sample index goes through sampleProfile: 0 complete with the served portrait, 1 empty, 2
    // hostile, 3 long texts.
    void cards_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<QString>("name");
        QTest::newRow("complete") << 0 << "card-complete";
        QTest::newRow("empty") << 1 << "card-empty";
        QTest::newRow("hostile") << 2 << "card-hostile";
        QTest::newRow("long") << 3 << "card-long";
    }
    void cards()
    {
        QFETCH(int, sample);
        QFETCH(QString, name);
        TradeloomProfile profile = sampleProfile(sample);
        // Only the empty sample is drawn signed out, and it also gets a null More action instead
        // of a no-op.
        const bool signedIn = sample != 1;
        auto *card = new ProfileMapPopoverView(
            profile, signedIn, false, [](const TradeloomProfile &) {},
            sample == 1 ? ProfileMapPopoverView::ProfileAction() : [](const TradeloomProfile &) {}, nullptr,
            m_loader);
        // Read before save(), which deletes the card; the grab must be exactly twice this hint
        // because of QT_SCALE_FACTOR=2.
        const QSize expected = card->sizeHint();
        const QImage image = save(card, name);
        QCOMPARE(image.size(), expected * 2);
        QVERIFY(hasInk(image));
    }

    void inspectors_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<UserRole>("viewer");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("name");
        QTest::newRow("complete, member") << 0 << UserRole::User << true << "inspector-complete";
        QTest::newRow("empty, signed out") << 1 << UserRole::User << false << "inspector-empty";
        QTest::newRow("hostile, moderator") << 2 << UserRole::Moderator << true << "inspector-hostile";
        QTest::newRow("long, admin") << 3 << UserRole::Admin << true << "inspector-long";
    }
    void inspectors()
    {
        QFETCH(int, sample);
        QFETCH(UserRole, viewer);
        QFETCH(bool, signedIn);
        QFETCH(QString, name);
        auto noop = [](const TradeloomProfile &) {};
        auto moderation = [](const TradeloomProfile &, ModerationReason, const QString &) {};
        auto *inspector =
            new ProfileInspectorView(sampleProfile(sample), viewer, signedIn, false,
                                     {noop, noop, noop, moderation, moderation, {}}, nullptr, m_loader);
        // A fixed 380 by 900 view makes the expected grab 760 by 1800 at the doubled scale.
        inspector->setFixedSize(380, 900);
        const QImage image = save(inspector, name);
        QCOMPARE(image.size(), QSize(760, 1800));
        QVERIFY(hasInk(image));
    }

    // Swaps in a hand-built dark palette for two grabs and puts the light one back before any
    // check, so a failing check does not leave later slots drawing dark.
    void darkAppearance()
    {
        const QPalette light = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 40, 42));
        dark.setColor(QPalette::WindowText, QColor(232, 232, 232));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(232, 232, 232));
        dark.setColor(QPalette::Button, QColor(58, 58, 60));
        dark.setColor(QPalette::ButtonText, QColor(232, 232, 232));
        dark.setColor(QPalette::Highlight, QColor(47, 111, 214));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(dark);
        auto noop = [](const TradeloomProfile &) {};
        auto moderation = [](const TradeloomProfile &, ModerationReason, const QString &) {};
        auto *inspector =
            new ProfileInspectorView(sampleProfile(0), UserRole::Moderator, true, false,
                                     {noop, noop, noop, moderation, moderation, {}}, nullptr, m_loader);
        inspector->setFixedSize(380, 900);
        const QImage image = save(inspector, QStringLiteral("inspector-dark"));
        auto *card = new ProfileMapPopoverView(sampleProfile(3), true, false, noop, noop, nullptr, m_loader);
        const QImage cardImage = save(card, QStringLiteral("card-dark"));
        QApplication::setPalette(light);
        // Coordinates in the pixel check below are device pixels, so (20, 20) is (10, 10) in
        // widget points.
        QVERIFY(hasInk(image));
        QVERIFY(hasInk(cardImage));
        // The text colour follows the palette: the name is drawn light on dark.
        QVERIFY(image.pixelColor(20, 20).lightness() < 100);
    }

    // The sheets get an empty submit callback because they are only drawn; save() takes ownership
    // of each.
    void sheets()
    {
        auto *report =
            new ModerationActionSheet(samples::complete(), ModerationActionSheet::Action::Report, {});
        QVERIFY(hasInk(save(report, QStringLiteral("sheet-report"))));
        auto *block = new ModerationActionSheet(samples::hostile(), ModerationActionSheet::Action::Block, {});
        QVERIFY(hasInk(save(block, QStringLiteral("sheet-block"))));
    }

    // Lays the names out row by row in a 16-column grid of 40-point cells, symbols first and then
    // assets, with 120 extra points at the bottom for two logos; the image is allocated at twice
    // the size with device pixel ratio 2 so the painter works in points.
    void symbolSheet()
    {
        // Every symbol and asset of the table, for a look at the whole set.
        const QStringList symbols = knackmap::platform::symbolNames();
        const QStringList assets = knackmap::platform::assetNames();
        const int columns = 16;
        const int cell = 40;
        // Ceiling division: for example 40 names give (40 + 15) / 16 = 3 rows.
        const int rows = int((symbols.size() + assets.size() + columns - 1) / columns);
        QImage image(QSize(columns * cell, rows * cell + 120) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        int index = 0;
        for (const QString &name : symbols + assets) {
            const QPoint origin((index % columns) * cell + 8, (index / columns) * cell + 8);
            // The index tells which list the name came from, since the symbols were concatenated
            // before the assets.
            const QPixmap pixmap =
                index < symbols.size()
                    ? knackmap::platform::symbolPixmap(name, QSize(24, 24), 2, QColor(30, 30, 30))
                    : knackmap::platform::assetPixmap(name, QSize(24, 24), 2, QColor(30, 30, 30));
            painter.drawPixmap(origin, pixmap);
            ++index;
        }
        painter.drawImage(QRectF(8, rows * cell + 10, 340, 67),
                          knackmap::platform::assetImage(QStringLiteral("LogoHarnwick"), QSize(340, 67), 2));
        painter.drawImage(QRectF(columns * cell - 110, rows * cell + 10, 100, 100),
                          knackmap::platform::assetImage(QStringLiteral("LogoAlone"), QSize(100, 100), 2));
        painter.end();
        QVERIFY(image.save(m_dir.filePath(QStringLiteral("symbols.png"))));
    }

private:
    // Set by initTestCase once the portrait has loaded; only sample 0 uses it.
    QUrl m_portrait;

    // Any index other than 0, 1 or 2 gives the long-text sample.
    TradeloomProfile sampleProfile(int sample) const
    {
        switch (sample) {
        case 0: {
            TradeloomProfile p = samples::complete();
            p.avatarURL = m_portrait;
            return p;
        }
        case 1:
            return samples::empty();
        case 2:
            return samples::hostile();
        default:
            return samples::longTexts();
        }
    }
};

// A hand-written main instead of QTEST_MAIN, because the scale factor must be in the environment
// before QApplication is created.
int main(int argc, char **argv)
{
    // As on a high-resolution screen: every widget draws at two device pixels per point.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestProfileSnapshots test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_profilesnapshots.moc"
