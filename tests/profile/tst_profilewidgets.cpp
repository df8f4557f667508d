/*
 * Tests the profile widgets against a local HTTP server that serves two solid-colour PNGs and one
 * body that is not an image. QTest runs initTestCase first; it registers the routes and records
 * the port that url() builds every address from. The avatar test drives AvatarView through a
 * RemoteImageLoader and watches it switch between initials and pictures. The other tests check
 * account-pill colours, that empty tags are hidden, ElidedLabel line limits and ellipses, and the
 * text-escaping helpers.
 */
#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "SampleProfiles.h"
#include "platform/gui/RemoteImageLoader.h"
#include "profile/AvatarView.h"
#include "profile/ElidedLabel.h"
#include "profile/ProfileAccountTypePill.h"
#include "profile/ProfileDetailTags.h"
#include "profile/ProfileStyle.h"
#include "support/EventNet.h"
#include "support/ImageBytes.h"

using namespace knackmap::profile;
using knackmap::platform::RemoteImageLoader;

namespace {

// Builds an 8×8 PNG of one solid colour; the server routes return these bytes as their response
// bodies.
QByteArray png(QColor color)
{
    return testsupport::pngBytes(QSize(8, 8), color);
}

// Reads the middle pixel of the rendered widget; for the 54-pixel avatar that is (27, 27).
QColor centre(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestProfileWidgets : public QObject
{
    Q_OBJECT

    QHttpServer m_server;
    // Stays zero until listen succeeds, so url() gives usable addresses only after initTestCase
    // has run.
    quint16 m_port = 0;

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.route(QStringLiteral("/green.png"),
                       [] { return QHttpServerResponse("image/png", png(Qt::green)); });
        m_server.route(QStringLiteral("/red.png"),
                       [] { return QHttpServerResponse("image/png", png(Qt::red)); });
        m_server.route(QStringLiteral("/broken.png"),
                       [] { return QHttpServerResponse("image/png", QByteArray("not a picture")); });
        // With no port given, listen picks a free one and returns 0 on failure, which the check
        // below catches.
        m_port = m_server.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void avatarShowsInitialsThenPicture()
    {
        QNetworkAccessManager manager;
        RemoteImageLoader loader(&manager);
        TradeloomProfile profile = samples::empty();
        profile.pinColorHex = QStringLiteral("#0000FF");
        // The profile has no avatar address yet, so only initials are drawn; 54 is the side length
        // the size check expects.
        AvatarView avatar(profile, 54, nullptr, &loader);
        QCOMPARE(avatar.size(), QSize(54, 54));
        QCOMPARE(avatar.accessibleName(), profile.displayName);
        QVERIFY(!avatar.showsPicture());
        // The pin colour sits behind the initials.
        const QImage drawn = avatar.grab().toImage();
        // Point (27, 6) lies near the top middle, above the initials, so it shows the background
        // fill; a blue channel above 200 confirms that the #0000FF pin colour is used.
        QVERIFY(drawn.pixelColor(27, 6).blue() > 200);

        profile.avatarURL = url(QStringLiteral("/green.png"));
        QSignalSpy changed(&avatar, &AvatarView::pictureChanged);
        avatar.setProfile(profile);
        // Loading is asynchronous, so QTRY keeps running the event loop until the picture arrives
        // or the time runs out.
        QTRY_VERIFY_WITH_TIMEOUT(avatar.showsPicture(), testsupport::kEventNetMs);
        QCOMPARE(centre(&avatar), QColor(Qt::green));

        // A new address starts a new load.
        profile.avatarURL = url(QStringLiteral("/red.png"));
        avatar.setProfile(profile);
        // Right after the address changes, the green picture must already be gone; otherwise the
        // red check below could pass on a stale state.
        QVERIFY(!avatar.showsPicture());
        QTRY_VERIFY_WITH_TIMEOUT(avatar.showsPicture(), testsupport::kEventNetMs);
        QCOMPARE(centre(&avatar), QColor(Qt::red));

        // A picture that fails leaves the initials.
        profile.avatarURL = url(QStringLiteral("/broken.png"));
        // The spy exists before setProfile, so the signal cannot be missed; waiting on it is
        // needed because a failed load leaves no state change to poll for.
        QSignalSpy finished(&loader, &RemoteImageLoader::finished);
        avatar.setProfile(profile);
        QVERIFY(finished.wait(testsupport::kEventNetMs));
        QVERIFY(!avatar.showsPicture());
    }

    void pill_data()
    {
        QTest::addColumn<AccountType>("type");
        QTest::addColumn<bool>("moderated");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("foreground");
        // In each row the foreground matches the tint, except when moderation is set, which turns
        // only the title red.
        QTest::newRow("business") << AccountType::Business << false << "Business" << style::systemTeal()
                                  << style::systemTeal();
        QTest::newRow("moderated business: red title, teal tint")
            << AccountType::Business << true << "Business" << style::systemTeal() << style::systemRed();
        QTest::newRow("school") << AccountType::School << false << "School" << style::systemOrange()
                                << style::systemOrange();
    }
    void pill()
    {
        QFETCH(AccountType, type);
        QFETCH(bool, moderated);
        QFETCH(QString, title);
        QFETCH(QColor, tint);
        QFETCH(QColor, foreground);
        TradeloomProfile profile = samples::empty();
        profile.accountType = type;
        profile.moderationHidden = moderated;
        ProfileAccountTypePill pill(profile);
        QCOMPARE(pill.title(), title);
        QCOMPARE(pill.tintColor(), tint);
        QCOMPARE(pill.foregroundColor(), foreground);
    }

    void emptyTagsTakeNoSpace()
    {
        QWidget host;
        // With zero margins and spacing, any height in the layout's size hint could only come from
        // the tags widget.
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *tags = new ProfileDetailTags(samples::empty(), &host);
        column->addWidget(tags);
        QVERIFY(tags->tags().isEmpty());
        QVERIFY(tags->isHidden());
        QCOMPARE(column->sizeHint().height(), 0);
    }

    void elidedLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        // Eighty copies of "word " trimmed give 399 characters, far wider than 200 pixels.
        const QString longText = QStringLiteral("word ").repeated(80).trimmed();
        QTest::newRow("short, one line") << "Short" << 1 << 1 << false;
        QTest::newRow("long, one line") << longText << 1 << 1 << true;
        QTest::newRow("long, two lines") << longText << 2 << 2 << true;
        // A maxLines of 0 means no limit, and a lines value of -1 tells the test to expect more
        // than three lines.
        QTest::newRow("long, no limit") << longText << 0 << -1 << false;
        QTest::newRow("paragraphs kept") << "one\ntwo\nthree" << 0 << 3 << false;
        QTest::newRow("paragraphs cut") << "one\ntwo\nthree" << 2 << 2 << true;
        QTest::newRow("one unbroken word breaks anywhere")
            << QStringLiteral("x").repeated(400) << 2 << 2 << true;
        QTest::newRow("empty") << "" << 2 << 0 << false;
    }
    void elidedLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        ElidedLabel label(text);
        label.setMaxLines(maxLines);
        // The height comes from heightForWidth, so the label is exactly as tall as its own layout
        // needs at 200 pixels.
        label.resize(200, label.heightForWidth(200));
        const QStringList shown = label.visibleLines();
        if (lines >= 0)
            QCOMPARE(shown.size(), lines);
        else
            QVERIFY(shown.size() > 3);
        QCOMPARE(label.isElided(), elided);
        if (elided)
            QVERIFY(shown.last().endsWith(QStringLiteral("…")));
        const QFontMetrics metrics(label.font());
        for (const QString &line : shown)
            QVERIFY(metrics.horizontalAdvance(line.trimmed()) <= 200);
        // An empty label reports zero height, and any shown text gives a positive height.
        QCOMPARE(label.heightForWidth(200) > 0, !shown.isEmpty());
    }

    void textHelpers()
    {
        // A single & would be read as a mnemonic marker; doubling it shows the character
        // literally.
        QCOMPARE(style::escapeMnemonic(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom && Jerry"));
        const QString tip = style::plainToolTip(QStringLiteral("<b>x</b> & <img src=y>"));
        // The <qt> prefix makes the text render as rich text, so the escaped entities appear as
        // plain characters.
        QVERIFY(tip.startsWith(QStringLiteral("<qt>")));
        QVERIFY(!tip.contains(QStringLiteral("<b>")));
        QVERIFY(!tip.contains(QStringLiteral("<img")));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=y&gt;")));
        // Empty input gives an empty string, not a bare "<qt>".
        QCOMPARE(style::plainToolTip(QString()), QString());
    }
};

// QTEST_MAIN provides main and an application object, which grab() and font metrics require.
QTEST_MAIN(TestProfileWidgets)
#include "tst_profilewidgets.moc"
