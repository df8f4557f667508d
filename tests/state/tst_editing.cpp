/*
 * Tests the profile-editing side of the app state: how list text is split, how a draft is cleaned
 * up before saving, when the pin's coordinates go into the save request, what failures and ended
 * sessions do to the draft, and avatar upload. Each test builds a StateFixture that scripts HTTP
 * replies and records requests. It then creates the state, signs in and sets the own profile, and
 * only then begins editing. Next it changes the draft through setCurrentProfileDraft, awaits
 * saveProfile with QCoro::waitFor and inspects the recorded request body. The order matters:
 * beginEditingProfile takes the draft and the starting coordinates from whatever own profile is
 * set at that moment.
 */
#include <QTest>

#include "StateFixture.h"

namespace {

// Member 7 named "Me" with a pin and fixed membership and role; the default 52.5/13.4 is the
// starting point later compared against originalEditingCoordinates.
QJsonObject ownJson(double latitude = 52.5, double longitude = 13.4)
{
    return profileJson(7, QStringLiteral("Me"),
                       {{QStringLiteral("latitude"), latitude},
                        {QStringLiteral("longitude"), longitude},
                        {QStringLiteral("membership"), QStringLiteral("pro")},
                        {QStringLiteral("role"), QStringLiteral("moderator")}});
}

} // namespace

class TestEditing : public QObject
{
    Q_OBJECT

private:
    // Creates the state, signs in and then sets the own profile, in that order; the returned
    // reference lives in the fixture, so the fixture must outlive its use.
    static TradeloomAppState &signedInWithOwnProfile(StateFixture &f)
    {
        TradeloomAppState &state = f.make();
        f.signIn();
        state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        return state;
    }

private Q_SLOTS:
    // Fixes the default locale so results do not depend on the machine running the tests.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void listParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("commas");
        // parseListText splits on CRLF, LF, U+2028, U+2029, U+0085 and U+000B, trims each piece
        // and drops empty ones, but keeps "f,g" whole. parseCommaSeparatedList splits only on
        // commas, so everything before the comma, inner breaks included, stays one item with only
        // its outer space trimmed.
        QTest::newRow("line breaks of every kind")
            << QStringLiteral(" a \r\nb\u2028c\u2029\n\nd\u0085e\u000Bf,g")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f,g")}
            << QStringList{QStringLiteral("a \r\nb\u2028c\u2029\n\nd\u0085e\u000Bf"), QStringLiteral("g")};
        // As lines this gives " , ," trimmed to ", ," plus whitespace-only pieces that are
        // dropped; split on commas, every piece is blank, so the list is empty.
        QTest::newRow("empties dropped")
            << QStringLiteral(" , ,\n \r\n") << QStringList{QStringLiteral(", ,")} << QStringList{};
        // Splitting on commas gives "English", " english", "  Deutsch " and two empties; trimming
        // and dropping the empties leaves three items, with no case folding.
        QTest::newRow("languages") << QStringLiteral("English, english,  Deutsch ,,")
                                   << QStringList{QStringLiteral("English, english,  Deutsch ,,")}
                                   << QStringList{QStringLiteral("English"), QStringLiteral("english"),
                                                  QStringLiteral("Deutsch")};
    }

    void listParsing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, commas);
        QCOMPARE(TradeloomAppState::parseListText(text), lines);
        QCOMPARE(TradeloomAppState::parseCommaSeparatedList(text), commas);
    }

    // The second spelling of the first name differs only in case and is dropped. The decomposed
    // "e" plus combining accent also counts as equal to the precomposed form, so comparison
    // ignores composition as well as case.
    void caseInsensitiveUniqueKeepsTheFirstSpelling()
    {
        QCOMPARE(
            TradeloomAppState::uniqueCaseInsensitive(
                {QStringLiteral("Vision Thing"), QStringLiteral("b"), QStringLiteral("VISION thing"),
                 QStringLiteral("Caf\u00e9"), QStringLiteral("cafe\u0301")}),
            (QStringList{QStringLiteral("Vision Thing"), QStringLiteral("b"), QStringLiteral("Caf\u00e9")}));
    }

    void saveNormalisesTheDraft()
    {
        StateFixture f;
        f.reply("PUT", QStringLiteral("me/profile"), 200, ownJson());
        TradeloomAppState &state = signedInWithOwnProfile(f);
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        // A null display name is replaced by a default name in the body rather than sent empty.
        draft.displayName = QString();
        // Split by lines, not commas, so the comma in the first identifier survives. Blank lines
        // go and padding is trimmed. The identifier and the lower-case name on the third line
        // resolve to the same canonical name, so only two entries remain.
        draft.macComputers =
            QStringLiteral("MacBook8,1\n\n  macbook (retina, 12-inch, early 2015)  \n  Hackintosh  ");
        // The main computer is trimmed and mapped the same way as the list, giving the canonical
        // name.
        draft.mainComputer = QStringLiteral(" MacBook8,1 ");
        // The case duplicate is dropped, keeping the first spelling, and the last entry is
        // rewritten to its canonical form.
        draft.appleDevices = QStringLiteral("Vision Thing\nvision THING\niphone7");
        // Spoken languages go through the comma parser and keep case variants, unlike the device
        // list.
        draft.spokenLanguages = QStringLiteral("English, english,  Deutsch ,,");
        // A whitespace-only website and a null email are left out of the body entirely, not sent
        // as empty strings.
        draft.website = QStringLiteral("   ");
        draft.publicEmail = QString();
        // Skills with blank names are dropped and names are trimmed; the body carries only name
        // and a lower-case level, not the id.
        draft.skills = {TradeloomSkill{3, QStringLiteral("  Swift "), SkillLevel::Expert},
                        TradeloomSkill{4, QStringLiteral("   "), SkillLevel::Working}};
        // The blank-titled link and the one whose URL contains a space are both dropped; the
        // remaining title is trimmed.
        draft.socialLinks = {
            SocialLinkDraft{QUuid::createUuid(), QStringLiteral("  "), QStringLiteral("https://a.example")},
            SocialLinkDraft{QUuid::createUuid(), QStringLiteral("Blog"),
                            QStringLiteral("http://exa mple.com")},
            SocialLinkDraft{QUuid::createUuid(), QStringLiteral(" GitHub "),
                            QStringLiteral(" https://github.com/me ")}};
        state.setCurrentProfileDraft(draft);

        // waitFor runs the coroutine to completion here, so the scripted reply has been handled
        // before the checks.
        QCOMPARE(QCoro::waitFor(state.saveProfile()), true);
        const QJsonObject body = f.requestsTo(QStringLiteral("me/profile")).first().jsonObject();
        QCOMPARE(body.value(QStringLiteral("display_name")).toString(), QStringLiteral("New Knackmap User"));
        QCOMPARE(body.value(QStringLiteral("mac_computers")).toArray(),
                 (QJsonArray{QStringLiteral("MacBook (Retina, 12-inch, Early 2015)"),
                             QStringLiteral("Hackintosh")}));
        QCOMPARE(body.value(QStringLiteral("main_computer")).toString(),
                 QStringLiteral("MacBook (Retina, 12-inch, Early 2015)"));
        QCOMPARE(body.value(QStringLiteral("apple_devices")).toArray(),
                 (QJsonArray{QStringLiteral("Vision Thing"), QStringLiteral("iPhone 7")}));
        QCOMPARE(
            body.value(QStringLiteral("spoken_languages")).toArray(),
            (QJsonArray{QStringLiteral("English"), QStringLiteral("english"), QStringLiteral("Deutsch")}));
        QVERIFY(!body.contains(QStringLiteral("website")));
        QVERIFY(!body.contains(QStringLiteral("public_email")));
        QCOMPARE(body.value(QStringLiteral("skills")).toArray(),
                 (QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Swift")},
                                         {QStringLiteral("level"), QStringLiteral("expert")}}}));
        const QJsonArray links = body.value(QStringLiteral("social_links")).toArray();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("GitHub"));
    }

    void blankDisplayNameIsSentAsTyped()
    {
        StateFixture f;
        f.reply("PUT", QStringLiteral("me/profile"), 200, ownJson());
        TradeloomAppState &state = signedInWithOwnProfile(f);
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        draft.displayName = QStringLiteral("   ");
        // A whitespace-only name is sent unchanged, unlike the null name above, and an unusable
        // website does not stop the save.
        draft.website = QStringLiteral("not a url at all");
        state.setCurrentProfileDraft(draft);
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        const QJsonObject body = f.requestsTo(QStringLiteral("me/profile")).first().jsonObject();
        QCOMPARE(body.value(QStringLiteral("display_name")).toString(), QStringLiteral("   "));
    }

    void coordinatesAreSentOnlyWhenThePinMoved()
    {
        StateFixture f;
        // The reply carries a different pin than the draft, so after the first save the reply
        // becomes the new baseline.
        f.reply("PUT", QStringLiteral("me/profile"), 200, ownJson(48.1, 11.6));
        TradeloomAppState &state = signedInWithOwnProfile(f);
        // Reads the latest request and insists latitude and longitude travel together, so checking
        // one key answers for both.
        const auto sentCoordinates = [&f] {
            const QJsonObject body = f.requestsTo(QStringLiteral("me/profile")).last().jsonObject();
            Q_ASSERT(body.contains(QStringLiteral("latitude")) == body.contains(QStringLiteral("longitude")));
            return body.contains(QStringLiteral("latitude"));
        };

        state.beginEditingProfile();
        // The baseline comes from the own profile that was set before editing began.
        QCOMPARE(state.originalEditingCoordinates(), (GeoCoordinate{52.5, 13.4}));
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        QVERIFY(!sentCoordinates());
        // The answer becomes the new starting point: saving again unchanged sends none.
        QCOMPARE(state.originalEditingCoordinates(), (GeoCoordinate{48.1, 11.6}));
        QCOMPARE(state.currentProfileDraft().latitude, 48.1);
        QCOMPARE(state.myProfile()->latitude, 48.1);
        // The saved profile replaces the member's entry in the profiles list rather than adding a
        // second one.
        QCOMPARE(state.profiles().size(), 1);
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        QVERIFY(!sentCoordinates());

        ProfileDraft moved = state.currentProfileDraft();
        // Moving only one axis is enough to send both coordinates.
        moved.longitude = 11.7;
        state.setCurrentProfileDraft(moved);
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        QVERIFY(sentCoordinates());

        moved = state.currentProfileDraft();
        // NaN equals nothing, including itself, so it never matches the baseline and the pin
        // counts as moved.
        moved.latitude = qQNaN();
        state.setCurrentProfileDraft(moved);
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        QVERIFY(sentCoordinates());

        // Editing that began without an own profile sends both.
        state.setMyProfile(std::nullopt);
        // With no own profile at the start, the draft is default and there is no baseline. Setting
        // the profile afterwards does not create one, so the save sends both coordinates.
        state.beginEditingProfile();
        QCOMPARE(state.currentProfileDraft(), ProfileDraft{});
        QCOMPARE(state.originalEditingCoordinates(), std::nullopt);
        state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        QVERIFY(QCoro::waitFor(state.saveProfile()));
        QVERIFY(sentCoordinates());
    }

    void saveFailures_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("ownProfile");
        QTest::addColumn<QString>("message");
        // Each row expects the state's own message for a failed local check, or the server's
        // message when the request went out.
        QTest::newRow("signed out") << false << true
                                    << QStringLiteral("Please sign in before editing your profile.");
        QTest::newRow("no own profile") << true << false << QStringLiteral("Could not load your profile.");
        QTest::newRow("server refuses") << true << true << QStringLiteral("Display name taken.");
    }

    void saveFailures()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, ownProfile);
        QFETCH(QString, message);
        StateFixture f;
        // Every save that reaches the network is refused with 422 and this message.
        f.replyError("PUT", QStringLiteral("me/profile"), 422, QStringLiteral("Display name taken."));
        TradeloomAppState &state = f.make();
        if (signedIn)
            f.signIn();
        if (ownProfile)
            state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        draft.headline = QStringLiteral("edited");
        state.setCurrentProfileDraft(draft);
        const auto original = state.originalEditingCoordinates();
        QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
        QCOMPARE(state.errorMessage(), message);
        // A failed save leaves the typed draft and the baseline untouched, so the member can
        // retry.
        QCOMPARE(state.currentProfileDraft().headline, QStringLiteral("edited"));
        QCOMPARE(state.originalEditingCoordinates(), original);
        // Missing sign-in or missing own profile is caught before any request is made.
        QCOMPARE(f.calls().size(), signedIn && ownProfile ? 1 : 0);
    }

    // A save that succeeds after one that failed leaves no message behind, as an avatar upload does.
    void successfulSaveClearsTheEarlierError()
    {
        StateFixture f;
        // Replies are used in order: first a 422 whose message sits under error.message, then a
        // 200 carrying the profile.
        f.server.script(
            "PUT", StateFixture::path(QStringLiteral("me/profile")),
            {testsupport::ScriptedReply::json(422, R"({"error":{"message":"Website is not a valid URL."}})"),
             testsupport::ScriptedReply::json(200, QJsonDocument(ownJson()).toJson(QJsonDocument::Compact))});
        TradeloomAppState &state = signedInWithOwnProfile(f);
        state.beginEditingProfile();
        QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
        QCOMPARE(state.errorMessage(), QStringLiteral("Website is not a valid URL."));
        // The maintenance flags set here must also be cleared by the next successful save.
        state.setIsMaintenance(true);
        state.setMaintenanceMessage(QStringLiteral("Back soon."));

        QCOMPARE(QCoro::waitFor(state.saveProfile()), true);
        QCOMPARE(state.errorMessage(), std::nullopt);
        QVERIFY(!state.isMaintenance());
        QCOMPARE(state.maintenanceMessage(), std::nullopt);
    }

    // An edit under way when the session ends waits for its member, and for nobody else, until they sign
    // in again and edit.
    void unsavedEditSurvivesAnExpiredSession_data()
    {
        QTest::addColumn<bool>("typed");         // the member changed the headline before the session ended
        QTest::addColumn<bool>("typedAfter");    // and the bio in the open editor afterwards
        QTest::addColumn<bool>("expired");       // the service ended the session, else the member signed out
        QTest::addColumn<QList<qint64>>("next"); // who signs in and edits next, in order
        QTest::addColumn<bool>("restored");      // for the last of them

        // Member 8 never sees member 7's edit. Editing by member 8 does not discard it either, so
        // 7 still gets it afterwards. An untouched draft and an explicit sign-out keep nothing.
        QTest::newRow("same member") << true << false << true << QList<qint64>{7} << true;
        QTest::newRow("typing after the session ended") << true << true << true << QList<qint64>{7} << true;
        QTest::newRow("another member") << true << false << true << QList<qint64>{8} << false;
        QTest::newRow("another member, then the same") << true << true << true << QList<qint64>{8, 7} << true;
        QTest::newRow("nothing typed") << false << false << true << QList<qint64>{7} << false;
        QTest::newRow("signed out by the member") << true << false << false << QList<qint64>{7} << false;
    }

    void unsavedEditSurvivesAnExpiredSession()
    {
        QFETCH(bool, typed);
        QFETCH(bool, typedAfter);
        QFETCH(bool, expired);
        QFETCH(QList<qint64>, next);
        QFETCH(bool, restored);

        StateFixture f;
        // A 401 on save ends the session; the logout route is answered so signOut can complete.
        f.replyError("PUT", QStringLiteral("me/profile"), 401);
        f.replyStatus("POST", QStringLiteral("auth/logout"));
        TradeloomAppState &state = signedInWithOwnProfile(f);
        const auto serverProfile = [](qint64 id) {
            return TradeloomProfile::fromJson(
                profileJson(id, QStringLiteral("Member %1").arg(id),
                            {{QStringLiteral("headline"), QStringLiteral("Server")},
                             {QStringLiteral("bio"), QStringLiteral("Server bio")}}));
        };
        // Headline and bio differ from any typed text, so a restored edit and a fresh one can be
        // told apart.
        state.setMyProfile(serverProfile(7));
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        if (typed)
            draft.headline = QStringLiteral("Typed");
        state.setCurrentProfileDraft(draft);
        if (expired) {
            // The 401 makes the save fail with the session message and leaves the state signed
            // out.
            QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
            QCOMPARE(state.errorMessage(), QStringLiteral("Your session has expired. Please sign in again."));
        } else {
            state.signOut();
        }
        QVERIFY(!state.isSignedIn());
        // Text typed into the still-open editor after the session ended is kept along with the
        // earlier edit.
        if (typedAfter) {
            draft.bio = QStringLiteral("Typed later");
            state.setCurrentProfileDraft(draft);
        }
        state.endEditingProfile();
        // Whoever comes next does not find the edit in the state's draft either.
        QCOMPARE(state.currentProfileDraft().headline, expired ? QString() : draft.headline);

        // Each id signs in and opens the editor in turn; the ids in a row are distinct, so
        // comparing against next.last() marks the final one.
        for (const qint64 id : std::as_const(next)) {
            f.signIn();
            state.setMyProfile(serverProfile(id));
            const bool last = id == next.last();
            // The kept draft is announced before editing begins and is applied by
            // beginEditingProfile.
            QCOMPARE(state.hasKeptProfileDraft(), last && restored);
            state.beginEditingProfile();
            QCOMPARE(state.profileDraftRestored(), last && restored);
            const ProfileDraft shown = state.currentProfileDraft();
            // The display name was not edited, so it always shows the current server value, even
            // when the edit is restored.
            QCOMPARE(shown.displayName, QStringLiteral("Member %1").arg(id));
            QCOMPARE(shown.headline, last && restored ? QStringLiteral("Typed") : QStringLiteral("Server"));
            QCOMPARE(shown.bio, last && restored && typedAfter ? QStringLiteral("Typed later")
                                                               : QStringLiteral("Server bio"));
            state.endEditingProfile();
            // Ending the editor discards any kept draft, whether or not it was restored.
            QVERIFY(!state.hasKeptProfileDraft());
            // Signing out between members makes the next signIn a new session.
            if (!last)
                state.signOut();
        }
    }

    // An edit brought back ends as any other: saved or cancelled it is gone, interrupted again it waits
    // again.
    void restoredEditEnds_data()
    {
        QTest::addColumn<int>("saveStatus"); // 0: cancelled without a save
        QTest::addColumn<bool>("offeredAgain");
        QTest::newRow("saved") << 200 << false;
        QTest::newRow("cancelled") << 0 << false;
        QTest::newRow("session ended again") << 401 << true;
        QTest::newRow("server refuses, then cancelled") << 422 << false;
    }

    void restoredEditEnds()
    {
        QFETCH(int, saveStatus);
        QFETCH(bool, offeredAgain);
        StateFixture f;
        // The first save always ends the session. The second reply depends on the row: a 200 whose
        // profile holds the typed headline, or an empty body with the row's status.
        f.server.script("PUT", StateFixture::path(QStringLiteral("me/profile")),
                        {testsupport::ScriptedReply::text(401, QByteArray()),
                         saveStatus == 200 ? testsupport::ScriptedReply::json(
                                                 200, QJsonDocument(profileJson(7, QStringLiteral("Me"),
                                                                                {{QStringLiteral("headline"),
                                                                                  QStringLiteral("Typed")}}))
                                                          .toJson(QJsonDocument::Compact))
                                           : testsupport::ScriptedReply::text(saveStatus, QByteArray())});
        TradeloomAppState &state = signedInWithOwnProfile(f);
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        draft.headline = QStringLiteral("Typed");
        state.setCurrentProfileDraft(draft);
        // The 401 keeps the typed edit for member 7 to find on the next sign-in.
        QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
        state.endEditingProfile();
        f.signIn();
        state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        state.beginEditingProfile();
        QVERIFY(state.profileDraftRestored());

        // Row 0 skips saving, which is the cancelled case.
        if (saveStatus != 0)
            QCOMPARE(QCoro::waitFor(state.saveProfile()), saveStatus == 200);
        state.endEditingProfile();
        // Only the 401 row leaves the state signed out; signing in again lets the check below see
        // a kept draft.
        if (!state.isSignedIn()) {
            f.signIn();
            state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        }
        QCOMPARE(state.hasKeptProfileDraft(), offeredAgain);
        state.beginEditingProfile();
        QCOMPARE(state.profileDraftRestored(), offeredAgain);
        // After a successful save the headline comes from the saved profile. After cancelling or a
        // 422 it comes from ownJson, which sets no headline, so the draft holds a null string.
        QCOMPARE(state.currentProfileDraft().headline,
                 offeredAgain || saveStatus == 200 ? QStringLiteral("Typed") : QString());
    }

    // What the member changed comes back over the profile as it is by then; what they left alone shows
    // the newer values, and the pin moves only when they moved it.
    void restoredEditTakesTheNewerProfile()
    {
        StateFixture f;
        f.replyError("PUT", QStringLiteral("me/profile"), 401);
        TradeloomAppState &state = signedInWithOwnProfile(f);
        state.beginEditingProfile();
        ProfileDraft draft = state.currentProfileDraft();
        draft.headline = QStringLiteral("Typed");
        state.setCurrentProfileDraft(draft);
        QCOMPARE(QCoro::waitFor(state.saveProfile()), false);
        state.endEditingProfile();

        // Changed elsewhere meanwhile: the city and the pin.
        f.signIn();
        // The city and the pin were changed elsewhere while the edit waited.
        state.setMyProfile(
            TradeloomProfile::fromJson(profileJson(7, QStringLiteral("Me"),
                                                   {{QStringLiteral("city"), QStringLiteral("Hamburg")},
                                                    {QStringLiteral("latitude"), 53.55},
                                                    {QStringLiteral("longitude"), 9.99}})));
        state.beginEditingProfile();
        const ProfileDraft shown = state.currentProfileDraft();
        // The edited field wins over the newer profile, and the untouched city takes the newer
        // value.
        QCOMPARE(shown.headline, QStringLiteral("Typed"));
        QCOMPARE(shown.city, QStringLiteral("Hamburg"));
        QCOMPARE(shown.latitude, 53.55);
        QCOMPARE(shown.longitude, 9.99);
        // The baseline moves with the newer pin, so an unchanged pin would not be sent on the next
        // save.
        QCOMPARE(state.originalEditingCoordinates(), (GeoCoordinate{53.55, 9.99}));
    }

    void avatarUpload()
    {
        StateFixture f;
        f.reply("POST", QStringLiteral("me/avatar"), 200,
                QJsonObject{{QStringLiteral("avatar_url"), QStringLiteral("https://cdn.example/a.jpg")}});
        // Every reload of the own profile after an upload fails with 500.
        f.replyError("GET", QStringLiteral("me/profile"), 500);
        TradeloomAppState &state = f.make();
        // Without a session the upload fails at once with the state's own message.
        QCOMPARE(QCoro::waitFor(state.uploadAvatar(QByteArrayLiteral("\xff\xd8jpeg"))), false);
        QCOMPARE(state.errorMessage(), QStringLiteral("Please sign in first."));

        f.signIn();
        state.setMyProfile(TradeloomProfile::fromJson(ownJson()));
        // A failed reload after the upload still counts as success and clears the message.
        QCOMPARE(QCoro::waitFor(state.uploadAvatar(QByteArrayLiteral("\xff\xd8jpeg"))), true);
        QCOMPARE(state.errorMessage(), std::nullopt);
        const QJsonObject body = f.requestsTo(QStringLiteral("me/avatar")).first().jsonObject();
        // The image bytes are sent as standard base64: the six bytes encode to these eight
        // characters.
        QCOMPARE(body.value(QStringLiteral("image_data")).toString(), QStringLiteral("/9hqcGVn"));
        QCOMPARE(body.value(QStringLiteral("file_extension")).toString(), QStringLiteral("jpg"));
        // The failed reload leaves the own profile as it was.
        QCOMPARE(state.myProfile()->displayName, QStringLiteral("Me"));

        // Registered after the failing reply, this reply is the one the next reload receives.
        f.reply("GET", QStringLiteral("me/profile"), 200, profileJson(7, QStringLiteral("Me with picture")));
        QVERIFY(QCoro::waitFor(state.uploadAvatar(QByteArrayLiteral("x"))));
        QCOMPARE(state.myProfile()->displayName, QStringLiteral("Me with picture"));
        // The reloaded profile also replaces the member's entry in the profiles list.
        QCOMPARE(state.profiles().last().displayName, QStringLiteral("Me with picture"));

        // The refusal's message is surfaced unchanged as the state's error.
        f.replyError("POST", QStringLiteral("me/avatar"), 413, QStringLiteral("Picture too large."));
        QCOMPARE(QCoro::waitFor(state.uploadAvatar(QByteArrayLiteral("x"))), false);
        QCOMPARE(state.errorMessage(), QStringLiteral("Picture too large."));
    }
};

// Runs the tests under a QCoreApplication without a GUI; the moc include that follows is needed
// because this Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestEditing)
#include "tst_editing.moc"
