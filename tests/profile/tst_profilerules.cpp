/*
 * Checks the profile display rules: each _data slot fills a table of inputs and expected results,
 * and the matching slot fetches one row, adjusts a copy of a sample profile, calls the rule and
 * compares. The rules turn a profile into tag chips, a map-visibility sentence, the card's and
 * inspector's buttons, friendship and account-type symbols, avatar colours and sizes, token lines,
 * and website and mail addresses. Plural forms are installed before any slot runs, so counted
 * titles come out as "1 Skill" and "5 Skills".
 */
#include <QTest>

#include "SampleProfiles.h"
#include "platform/EnglishPluralTranslator.h"
#include "profile/ProfileDisplayRules.h"

using namespace knackmap::profile;

// Registers these enums with Qt's meta-type system, which the typed data columns and QFETCH below
// need to store them and read them back.
Q_DECLARE_METATYPE(AccountType)
Q_DECLARE_METATYPE(FriendshipStatus)
Q_DECLARE_METATYPE(MapVisibility)
Q_DECLARE_METATYPE(LocationPrecision)
Q_DECLARE_METATYPE(UserRole)
Q_DECLARE_METATYPE(ModeratorButton)

class TestProfileRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The application's English plural forms, as the application installs them.
    void initTestCase() { EnglishPluralTranslator::install(); }

    // Each row sets four profile fields and lists the expected tags, titles and symbols in the
    // same order; a row with empty lists expects no tag at all.
    void detailTags_data()
    {
        QTest::addColumn<bool>("moderated");
        QTest::addColumn<UserRole>("role");
        QTest::addColumn<FriendshipStatus>("friendship");
        QTest::addColumn<int>("skills");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("symbols");
        QTest::newRow("nothing to say")
            << false << UserRole::User << FriendshipStatus::None << 0 << QStringList{} << QStringList{};
        // Fixes the order of the tags: moderation first, then role, then friendship, then the
        // skill count, here 5 skills giving "5 Skills".
        QTest::newRow("all of it, in order")
            << true << UserRole::Moderator << FriendshipStatus::Friends << 5
            << QStringList{"Moderated", "Moderator", "Friend", "5 Skills"}
            << QStringList{"eye.slash.fill", "checkmark.shield.fill", "person.2.fill", "tag.fill"};
        // An admin with a sent request gets a role tag but no friendship tag, and one skill takes
        // the singular "1 Skill".
        QTest::newRow("admin") << false << UserRole::Admin << FriendshipStatus::PendingSent << 1
                               << QStringList{"Admin", "1 Skill"} << QStringList{"crown.fill", "tag.fill"};
        // Only the Friends status yields a friendship tag; Blocked gives none, as do None and
        // PendingSent in the rows above.
        QTest::newRow("blocked is no friend")
            << false << UserRole::User << FriendshipStatus::Blocked << 0 << QStringList{} << QStringList{};
    }
    // Starts from samples::empty() so only the four fields set here can produce tags, then splits
    // the result into two lists so a mismatch in either the titles or the symbols shows up on its
    // own.
    void detailTags()
    {
        QFETCH(bool, moderated);
        QFETCH(UserRole, role);
        QFETCH(FriendshipStatus, friendship);
        QFETCH(int, skills);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, symbols);
        TradeloomProfile profile = samples::empty();
        profile.moderationHidden = moderated;
        profile.role = role;
        profile.friendshipStatus = friendship;
        // The names S0, S1, ... play no part in the expected tags; only the count does.
        for (int i = 0; i < skills; ++i)
            profile.skills.append(samples::skill(i, QStringLiteral("S%1").arg(i)));
        // Qualified because the slot named detailTags hides the free function of the same name
        // inside the class; the same holds for the other rule calls named like their slots.
        const QList<DetailTag> tags = knackmap::profile::detailTags(profile);
        QStringList gotTitles, gotSymbols;
        for (const DetailTag &tag : tags) {
            gotTitles << tag.title;
            gotSymbols << tag.symbol;
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotSymbols, symbols);
    }

    // Off the map, or with Hidden visibility, the same sentence is expected whatever the
    // precision; otherwise audience and precision pick one of four sentences, and only public
    // exact adds that the address is never shared.
    void mapExplanation_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<MapVisibility>("visibility");
        QTest::addColumn<LocationPrecision>("precision");
        QTest::addColumn<QString>("text");
        // One string for every hidden case, so all four rows that expect it compare against
        // identical text.
        const QString hidden = QStringLiteral("This profile is hidden from the map.");
        QTest::newRow("not on map, public exact")
            << false << MapVisibility::Public << LocationPrecision::Exact << hidden;
        QTest::newRow("not on map, friends approximate")
            << false << MapVisibility::Friends << LocationPrecision::Approximate << hidden;
        QTest::newRow("public exact") << true << MapVisibility::Public << LocationPrecision::Exact
                                      << "Everyone can see the exact pin. Address is never shared.";
        QTest::newRow("public approximate") << true << MapVisibility::Public << LocationPrecision::Approximate
                                            << "Everyone can see an approximate area.";
        QTest::newRow("friends exact") << true << MapVisibility::Friends << LocationPrecision::Exact
                                       << "Only accepted friends can see the exact pin.";
        QTest::newRow("friends approximate")
            << true << MapVisibility::Friends << LocationPrecision::Approximate
            << "Only accepted friends can see an approximate area.";
        QTest::newRow("hidden exact") << true << MapVisibility::Hidden << LocationPrecision::Exact << hidden;
        QTest::newRow("hidden approximate")
            << true << MapVisibility::Hidden << LocationPrecision::Approximate << hidden;
    }
    // Only isVisibleOnMap, mapVisibility and locationPrecision are varied; everything else comes
    // from samples::empty().
    void mapExplanation()
    {
        QFETCH(bool, visible);
        QFETCH(MapVisibility, visibility);
        QFETCH(LocationPrecision, precision);
        QFETCH(QString, text);
        TradeloomProfile profile = samples::empty();
        profile.isVisibleOnMap = visible;
        profile.mapVisibility = visibility;
        profile.locationPrecision = precision;
        QCOMPARE(knackmap::profile::mapExplanation(profile), text);
    }

    // The first five columns are inputs (signed in, own profile, a More callback, a friend
    // callback, website text) and the last four the expected buttons; any is expected true exactly
    // when at least one of the three buttons is.
    void cardActions_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("hasFriend");
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("websiteButton");
        QTest::addColumn<bool>("friendButton");
        QTest::addColumn<bool>("any");
        // Signed out, the friend button stays off even with a friend callback, and an empty
        // website cell adds no website button.
        QTest::newRow("signed out, bare host")
            << false << false << false << true << "" << false << false << false << false;
        QTest::newRow("signed out with more")
            << false << false << true << true << "" << true << false << false << true;
        QTest::newRow("signed in, other member")
            << true << false << true << true << "https://a.example" << true << true << true << true;
        // Signed in on one's own profile, a friend callback still gives no friend button.
        QTest::newRow("own profile: no friend button")
            << true << true << false << true << "" << false << false << false << false;
        QTest::newRow("no friend callback")
            << true << false << false << false << "" << false << false << false << false;
        // A plain http address alone gives a website button, while a javascript: address and a
        // host without scheme give none, matching isOpenableLink in the links rows.
        QTest::newRow("website alone")
            << false << false << false << false << "http://a.example" << false << true << false << true;
        QTest::newRow("website we will not open")
            << false << false << false << false << "javascript:alert(1)" << false << false << false << false;
        QTest::newRow("website without scheme")
            << false << false << false << false << "example.org" << false << false << false << false;
    }
    void cardActions()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, own);
        QFETCH(bool, hasMore);
        QFETCH(bool, hasFriend);
        QFETCH(QString, website);
        QFETCH(bool, more);
        QFETCH(bool, websiteButton);
        QFETCH(bool, friendButton);
        QFETCH(bool, any);
        TradeloomProfile profile = samples::empty();
        // An empty cell leaves the website as samples::empty() has it rather than setting an empty
        // QUrl.
        if (!website.isEmpty())
            profile.website = QUrl(website);
        const CardActions actions =
            knackmap::profile::cardActions(profile, signedIn, own, hasMore, hasFriend);
        QCOMPARE(actions.more, more);
        QCOMPARE(actions.website, websiteButton);
        QCOMPARE(actions.friendship, friendButton);
        QCOMPARE(actions.any(), any);
    }

    // Rows expect moderator controls only for moderator and admin viewers: a moderator gets Hide
    // even on a hidden profile, an admin gets Restore on a hidden profile only when a restore
    // callback exists and Hide otherwise; viewing oneself drops friendship, report and block but
    // keeps the moderator button and so the bar.
    void inspectorActions_data()
    {
        QTest::addColumn<UserRole>("role");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("moderated");
        QTest::addColumn<bool>("hasRestore");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<bool>("friendship");
        QTest::addColumn<bool>("reportAndBlock");
        QTest::addColumn<ModeratorButton>("moderator");
        // Every callback is given unless the row says otherwise (hasRestore).
        QTest::newRow("signed out") << UserRole::User << false << false << false << true << false << false
                                    << false << ModeratorButton::None;
        QTest::newRow("member viewing another") << UserRole::User << true << false << false << true << true
                                                << true << true << ModeratorButton::None;
        QTest::newRow("member viewing self") << UserRole::User << true << true << false << true << false
                                             << false << false << ModeratorButton::None;
        QTest::newRow("moderator viewing self") << UserRole::Moderator << true << true << false << true
                                                << true << false << false << ModeratorButton::Hide;
        QTest::newRow("moderator, already hidden: still Hide")
            << UserRole::Moderator << true << false << true << true << true << true << true
            << ModeratorButton::Hide;
        QTest::newRow("admin, hidden profile: Restore") << UserRole::Admin << true << false << true << true
                                                        << true << true << true << ModeratorButton::Restore;
        QTest::newRow("admin, hidden profile, no restore callback: Hide")
            << UserRole::Admin << true << false << true << false << true << true << true
            << ModeratorButton::Hide;
        QTest::newRow("admin, visible profile: Hide") << UserRole::Admin << true << false << false << true
                                                      << true << true << true << ModeratorButton::Hide;
        QTest::newRow("admin viewing self, hidden") << UserRole::Admin << true << true << true << true << true
                                                    << false << false << ModeratorButton::Restore;
    }
    void inspectorActions()
    {
        QFETCH(UserRole, role);
        QFETCH(bool, signedIn);
        QFETCH(bool, own);
        QFETCH(bool, moderated);
        QFETCH(bool, hasRestore);
        QFETCH(bool, bar);
        QFETCH(bool, friendship);
        QFETCH(bool, reportAndBlock);
        QFETCH(ModeratorButton, moderator);
        TradeloomProfile profile = samples::empty();
        profile.moderationHidden = moderated;
        // Only the third flag varies, following hasRestore; the rest stay true, so these rows test
        // roles and profile state rather than absent callbacks.
        const InspectorCallbacks callbacks{true, true, hasRestore, true, true};
        const InspectorActions actions =
            knackmap::profile::inspectorActions(profile, role, signedIn, own, callbacks);
        QCOMPARE(actions.bar, bar);
        QCOMPARE(actions.friendship, friendship);
        // Report and block share one expected column because every row expects them together.
        QCOMPARE(actions.report, reportAndBlock);
        QCOMPARE(actions.block, reportAndBlock);
        QCOMPARE(actions.moderator, moderator);
    }

    // With an empty InspectorCallbacks even a signed-in admin viewing another profile gets no
    // action bar; with only the last flag set, a member gets a bar holding block alone.
    void missingCallbacksHideControls()
    {
        const TradeloomProfile profile = samples::complete();
        const InspectorActions none =
            knackmap::profile::inspectorActions(profile, UserRole::Admin, true, false, InspectorCallbacks{});
        QVERIFY(!none.bar);
        const InspectorActions onlyBlock = knackmap::profile::inspectorActions(
            profile, UserRole::User, true, false, InspectorCallbacks{false, false, false, false, true});
        QVERIFY(onlyBlock.bar);
        QVERIFY(onlyBlock.block);
        QVERIFY(!onlyBlock.report);
        QVERIFY(!onlyBlock.friendship);
    }

    // Each friendship state maps to one symbol; only None and PendingReceived are expected to be
    // prominent on the card.
    void symbolsByState_data()
    {
        QTest::addColumn<FriendshipStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("prominent");
        QTest::newRow("none") << FriendshipStatus::None << "person.badge.plus" << true;
        QTest::newRow("pending sent") << FriendshipStatus::PendingSent << "clock" << false;
        QTest::newRow("pending received")
            << FriendshipStatus::PendingReceived << "person.crop.circle.badge.questionmark" << true;
        QTest::newRow("friends") << FriendshipStatus::Friends << "person.2.fill" << false;
        QTest::newRow("blocked") << FriendshipStatus::Blocked << "hand.raised.fill" << false;
    }
    void symbolsByState()
    {
        QFETCH(FriendshipStatus, status);
        QFETCH(QString, symbol);
        QFETCH(bool, prominent);
        QCOMPARE(friendshipSymbol(status), symbol);
        QCOMPARE(isProminentFriendshipOnCard(status), prominent);
    }

    // QColor comparison is exact, so every channel of each account type's colour is pinned by
    // these rows.
    void accountTypes_data()
    {
        QTest::addColumn<AccountType>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::newRow("individual") << AccountType::Individual << "person.fill" << QColor(0, 122, 255);
        QTest::newRow("business") << AccountType::Business << "building.2.fill" << QColor(48, 176, 199);
        QTest::newRow("association") << AccountType::Association << "person.3.fill" << QColor(175, 82, 222);
        QTest::newRow("organization")
            << AccountType::Organization << "building.columns.fill" << QColor(88, 86, 214);
        QTest::newRow("school") << AccountType::School << "graduationcap.fill" << QColor(255, 149, 0);
        QTest::newRow("community") << AccountType::Community << "person.2.wave.2.fill" << QColor(40, 175, 70);
    }
    void accountTypes()
    {
        QFETCH(AccountType, type);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(accountTypeSymbol(type), symbol);
        QCOMPARE(accountTypeColor(type), color);
    }

    // A bio of only spaces, a newline and a tab does not count as a public detail, while a single
    // skill does.
    void publicDetails()
    {
        TradeloomProfile profile = samples::empty();
        profile.bio = QStringLiteral(" \n\t ");
        QVERIFY(!hasPublicDetails(profile));
        profile.skills = {samples::skill(1, QStringLiteral("Swift"))};
        QVERIFY(hasPublicDetails(profile));
        profile = samples::complete(); // five skills: the card shows the first three, in order
        const QList<TradeloomSkill> shown = cardSkills(profile);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0).name, QStringLiteral("Swift"));
        QCOMPARE(shown.at(2).name, QStringLiteral("MDM"));
    }

    // Six hex digits are accepted with or without '#' and with surrounding spaces; the three-digit
    // short form, markup and empty text all give the same fallback colour.
    void avatar_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("backdrop");
        QTest::newRow("pin colour") << "#AE1BC7" << QColor(0xAE, 0x1B, 0xC7);
        QTest::newRow("no hash, spaces") << " 10ff20 " << QColor(0x10, 0xFF, 0x20);
        QTest::newRow("short form falls back") << "#abc" << QColor(37, 99, 235);
        QTest::newRow("garbage falls back") << "<b>red</b>" << QColor(37, 99, 235);
        QTest::newRow("empty falls back") << "" << QColor(37, 99, 235);
    }
    void avatar()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, backdrop);
        // rgb() always reports opaque alpha and drops the colour spec, so only the red, green and
        // blue values are compared.
        QCOMPARE(avatarBackdropColor(hex).rgb(), backdrop.rgb());
    }

    // The first and last values are 0.34 of the size (54 × 0.34 = 18.36, 66 × 0.34 = 22.44), but
    // 20 gives 11.0 rather than 6.8, so small sizes do not follow the plain ratio; QCOMPARE on
    // doubles tolerates the rounding of these products.
    void initialsSize()
    {
        QCOMPARE(avatarInitialsSize(54), 18.36);
        QCOMPARE(avatarInitialsSize(20), 11.0);
        QCOMPARE(avatarInitialsSize(66), 22.44);
    }

    // Tokens are joined by two spaces; an empty list yields an empty string.
    void tokenLine()
    {
        QCOMPARE(tokenLineText({QStringLiteral("English"), QStringLiteral("German")}),
                 QStringLiteral("English  German"));
        QCOMPARE(tokenLineText({}), QString());
    }

    // Only http and https addresses with a host are expected to be openable; the website text
    // keeps just the host, dropping scheme, port, path and query, shows an international host in
    // its xn-- encoded form, and falls back to the whole address when there is no host.
    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<QString>("websiteText");
        QTest::newRow("https") << "https://www.example.org/a?b=c" << true << "www.example.org";
        QTest::newRow("http with port") << "http://example.org:8080/" << true << "example.org";
        // Without a scheme QUrl reads this as a relative path with no host, so it is neither
        // openable nor shortened.
        QTest::newRow("no host: whole address") << "example.org/me" << false << "example.org/me";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "javascript:alert(1)";
        QTest::newRow("file") << "file:///etc/passwd" << false << "file:///etc/passwd";
        QTest::newRow("international host") << "https://bücher.example/" << true << "xn--bcher-kva.example";
    }
    void links()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QFETCH(QString, websiteText);
        QCOMPARE(isOpenableLink(QUrl(url)), openable);
        QCOMPARE(websiteLinkText(QUrl(url)), websiteText);
    }

    // The address is trimmed before use, and a '?' inside it is percent-encoded as %3F, so nothing
    // after it can become a query carrying extra mail headers; whitespace alone gives no URL.
    void mailto_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("encoded"); // empty: no link
        QTest::newRow("plain") << "a@example.org"
                               << "mailto:a@example.org";
        QTest::newRow("trimmed") << "  a@example.org \n"
                                 << "mailto:a@example.org";
        QTest::newRow("query cannot add headers") << "a@example.org?cc=b@example.org"
                                                  << "mailto:a@example.org%3Fcc=b@example.org";
        QTest::newRow("empty") << "   "
                               << "";
    }
    void mailto()
    {
        QFETCH(QString, address);
        QFETCH(QString, encoded);
        const std::optional<QUrl> url = mailtoURL(address);
        // The optional must be present exactly when a non-empty encoding is expected.
        QCOMPARE(url.has_value(), !encoded.isEmpty());
        if (url) {
            QCOMPARE(QString::fromLatin1(url->toEncoded()), encoded);
            // Checks the same rule from the parsed side: the URL carries no query at all.
            QVERIFY(url->query().isEmpty());
        }
    }
};

// QTEST_MAIN supplies main() for these slots; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TestProfileRules)
#include "tst_profilerules.moc"
