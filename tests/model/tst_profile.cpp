/*
 * Checks how member records are decoded, encoded and shown: profiles, social links, skills,
 * sessions, packed texts and enumeration raw values. The global data table makes every test
 * function run three times. Each decode helper reads the current decoderKind and routes the same
 * input to QJsonDocument, to simdjson on the whole text, or to the incremental stream, so one set
 * of expectations binds all three paths. Inputs are written with single quotes and pass through
 * parseJson or jsonText before any decoder sees them. Failure tests call failsToDecode, which
 * reports whether decoding failed and, given a DecodingError, lets the test read that error's
 * kind, coding path and description.
 */
#include <functional>
#include <limits>

#include <QTest>
#include <QTimeZone>

#include "JsonFixtures.h"
#include "model/CompactText.h"
#include "model/JsonCoding.h"
#include "model/MapAppearance.h"
#include "model/ModerationReason.h"
#include "model/ProfileJsonDecoder.h"
#include "model/ProfileListDecoding.h"
#include "model/ProfileListStream.h"
#include "model/SocialLinkList.h"
#include "model/TradeloomProfile.h"
#include "model/TradeloomSession.h"

// A directory holds a million profiles, and the list shown holds one more per listed member: every word a
// profile grows by costs megabytes.
static_assert(sizeof(TradeloomProfile) <= 464, "a profile's own bytes grew");

// Member records as the server sends them: profiles, skills, links and sessions. Every test runs once per
// profile decoder: the QJsonDocument one for single objects and the simdjson one for long lists, read
// whole or as it arrives.
class TestProfile : public QObject
{
    Q_OBJECT

    enum class Decoder
    {
        // Selects fromJson on a parsed QJsonValue for single records, and
        // ProfileListDecoding::fromJsonText for lists.
        QJson,
        // Selects ProfileJsonDecoder, which reads the whole text at once.
        Simdjson,
        // Lists are fed to ProfileListStream in three-byte pieces; single records still go through
        // ProfileJsonDecoder, exactly as in the Simdjson case.
        Stream
    };
    // Reads the decoderKind column of the current global row, so it is valid only while a test
    // function is running.
    static Decoder decoder();
    // Each helper takes relaxed single-quoted text and routes it to the decoder that the global
    // row chooses.
    static TradeloomProfile decodeProfile(const char *relaxed);
    static SocialLink decodeSocialLink(const char *relaxed);
    static TradeloomSkill decodeSkill(const char *relaxed);
    // Unlike the single-record helpers, this one gives the Stream kind a path of its own.
    static ProfileListDecoding decodeProfileList(const char *relaxed);

private Q_SLOTS:
    void initTestCase_data();
    void minimalProfileGetsEveryDefault();
    void fullProfileKeepsEveryField();
    void profileFieldRules_data();
    void profileFieldRules();
    void profileFailures_data();
    void profileFailures();
    void oneBadProfileIsLeftOutOfTheList_data();
    void oneBadProfileIsLeftOutOfTheList();
    void listFailures_data();
    void listFailures();
    void idsUseTheFullIntegerRange_data();
    void idsUseTheFullIntegerRange();
    void socialLinkDecoding_data();
    void socialLinkDecoding();
    void socialLinkFailures_data();
    void socialLinkFailures();
    void socialLinkEncodesAllKeys();
    void compactTextKeepsEveryText_data();
    void compactTextKeepsEveryText();
    void socialLinkListKeepsEveryLink_data();
    void socialLinkListKeepsEveryLink();
    void platformRecognition_data();
    void platformRecognition();
    void platformsAreThirtyFourInOrder();
    void skillDecodingAndEncoding();
    void sessionDecoding();
    void sessionFailures_data();
    void sessionFailures();
    void displayCoordinate_data();
    void displayCoordinate();
    void lines_data();
    void lines();
    void enumerationsUseExactRawValues();
};

TestProfile::Decoder TestProfile::decoder()
{
    QFETCH_GLOBAL(int, decoderKind);
    // The column stores the enumerator as an int, so the cast expects one of the values written by
    // initTestCase_data.
    return Decoder(decoderKind);
}

TradeloomProfile TestProfile::decodeProfile(const char *relaxed)
{
    if (decoder() == Decoder::QJson)
        return TradeloomProfile::fromJson(parseJson(relaxed));
    // Both simdjson kinds reach this line; only list decoding tells them apart.
    return ProfileJsonDecoder().decodeProfile(jsonText(relaxed));
}

SocialLink TestProfile::decodeSocialLink(const char *relaxed)
{
    if (decoder() == Decoder::QJson)
        return SocialLink::fromJson(parseJson(relaxed));
    return ProfileJsonDecoder().decodeSocialLink(jsonText(relaxed));
}

TradeloomSkill TestProfile::decodeSkill(const char *relaxed)
{
    if (decoder() == Decoder::QJson)
        return TradeloomSkill::fromJson(parseJson(relaxed));
    return ProfileJsonDecoder().decodeSkill(jsonText(relaxed));
}

ProfileListDecoding TestProfile::decodeProfileList(const char *relaxed)
{
    // Converted once, so every branch sees the same bytes.
    const QByteArray text = jsonText(relaxed);
    switch (decoder()) {
    case Decoder::QJson:
        return ProfileListDecoding::fromJsonText(text);
    case Decoder::Simdjson:
        return ProfileJsonDecoder().decodeList(text);
    case Decoder::Stream:
        // Leaves the switch so that the streaming code below runs.
        break;
    }
    // Split into small pieces, so that entries and texts arrive in parts.
    ProfileListStream stream;
    // Worked example: a 10-byte text gives pieces starting at 0, 3, 6 and 9. The last piece has
    // length min(3, 10 - 9) = 1, so sliced never reads past the end.
    for (qsizetype at = 0; at < text.size(); at += 3)
        stream.append(QByteArrayView(text).sliced(at, std::min<qsizetype>(3, text.size() - at)));
    // finish closes the input, and the decoding is taken from what it returns.
    return stream.finish().result();
}

void TestProfile::initTestCase_data()
{
    // Every test function runs once per row added here.
    QTest::addColumn<int>("decoderKind");
    QTest::newRow("QJsonDocument") << int(Decoder::QJson);
    QTest::newRow("simdjson") << int(Decoder::Simdjson);
    QTest::newRow("simdjson stream") << int(Decoder::Stream);
}

void TestProfile::minimalProfileGetsEveryDefault()
{
    // Only the two required keys are given, so every other field must show its default.
    const auto p = decodeProfile("{'id': 5, 'display_name': 'Ada'}");
    QCOMPARE(p.id, 5);
    QCOMPARE(p.displayName, QStringLiteral("Ada"));
    // The bio is held as CompactText, so it is turned back into a QString before the emptiness
    // check.
    for (const QString &text :
         {p.headline, p.bio.toString(), p.streetAddress, p.city, p.country, p.mainComputer, p.mainOSVersion})
        QVERIFY(text.isEmpty());
    QCOMPARE(p.latitude, 0.0);
    QCOMPARE(p.longitude, 0.0);
    QVERIFY(!p.isVisibleOnMap);
    QCOMPARE(p.accountType, AccountType::Individual);
    QCOMPARE(p.membership, Membership::Free);
    QCOMPARE(p.mapVisibility, MapVisibility::Hidden);
    QVERIFY(!p.moderationHidden);
    QCOMPARE(p.locationPrecision, LocationPrecision::Exact);
    QCOMPARE(p.pinColorHex, QStringLiteral("#2563EB"));
    QCOMPARE(p.pinSymbolName, QStringLiteral("person.crop.circle.fill"));
    // Optional fields are tested through their boolean conversion: an absent key means no value,
    // not an empty value.
    QVERIFY(!p.website && !p.avatarURL && !p.publicEmail);
    QVERIFY(p.socialLinks.isEmpty() && p.skills.isEmpty() && p.spokenLanguages.isEmpty() &&
            p.macComputers.isEmpty() && p.appleDevices.isEmpty());
    QCOMPARE(p.friendshipStatus, FriendshipStatus::None);
    QCOMPARE(p.role, UserRole::User);
    // The initials are a fixed default and are not derived from the display name: 'Ada' still
    // gives TL.
    QCOMPARE(p.avatarInitials, QStringLiteral("TL"));
}

void TestProfile::fullProfileKeepsEveryField()
{
    // Every known key is present with a non-default value, so a field that silently fell back to
    // its default would show up below.
    const auto p = decodeProfile(
        "{"
        " 'id': 9, 'display_name': 'Grace', 'headline': 'h', 'bio': 'b', 'street_address': '1 Loop',"
        " 'city': 'Cupertino', 'country': 'USA', 'latitude': 37.5, 'longitude': -122.25,"
        " 'is_visible_on_map': false, 'account_type': 'school', 'membership': 'pro',"
        " 'map_visibility': 'friends', 'moderation_hidden': true, 'location_precision': 'approximate',"
        " 'pin_color_hex': '#FF0000', 'pin_symbol_name': 'star', 'website': ' https://grace.dev ',"
        " 'avatar_url': 'https://cdn.example/a.png', 'public_email': ' g@example.com ',"
        " 'social_links': [{'id': 1, 'title': 'Code', 'url': 'https://github.com/g'}],"
        " 'skills': [{'id': 2, 'name': 'Swift', 'level': 'expert'}],"
        " 'spoken_languages': ['English', 'German'], 'mac_computers': ['MacBook Pro'],"
        " 'main_computer': 'iMac', 'main_os_version': '14.1', 'apple_devices': ['iPhone 15'],"
        " 'friendship_status': 'pendingReceived', 'role': 'moderator', 'avatar_initials': 'GH'}");
    QCOMPARE(p.accountType, AccountType::School);
    QCOMPARE(p.membership, Membership::Pro);
    QCOMPARE(p.mapVisibility, MapVisibility::Friends);
    QVERIFY(p.moderationHidden);
    QCOMPARE(p.locationPrecision, LocationPrecision::Approximate);
    QCOMPARE(p.pinColorHex, QStringLiteral("#FF0000"));
    // The website is trimmed before it is parsed, so the spaces around the sent text are gone,
    // unlike the email.
    QCOMPARE(p.website, QUrl(QStringLiteral("https://grace.dev")));
    QCOMPARE(p.avatarURL, QUrl(QStringLiteral("https://cdn.example/a.png")));
    QCOMPARE(p.publicEmail, QStringLiteral(" g@example.com ")); // kept as sent
    // Only the count is checked here; the contents of links are covered by the social link tests.
    QCOMPARE(p.socialLinks.size(), 1);
    QCOMPARE(p.skills,
             QList<TradeloomSkill>({TradeloomSkill{2, QStringLiteral("Swift"), SkillLevel::Expert}}));
    QCOMPARE(p.spokenLanguages, QStringList({QStringLiteral("English"), QStringLiteral("German")}));
    QCOMPARE(p.friendshipStatus, FriendshipStatus::PendingReceived);
    QCOMPARE(p.role, UserRole::Moderator);
    QCOMPARE(p.avatarInitials, QStringLiteral("GH"));
    // Each line helper joins the two texts with its own separator; the lines test covers the cases
    // where a part is empty.
    QCOMPARE(p.computerLine(), QStringLiteral("iMac / 14.1"));
    QCOMPARE(p.locationLine(), QStringLiteral("Cupertino, USA"));
}

void TestProfile::profileFieldRules_data()
{
    // Each row adds one fragment to a minimal profile and names the field whose decoded value is
    // compared as text.
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // Map visibility follows "is_visible_on_map" only when absent.
    QTest::newRow("visible, no visibility") << QByteArray("'is_visible_on_map': true") << "mapVisibility"
                                            << "public";
    QTest::newRow("not visible") << QByteArray("'is_visible_on_map': false") << "mapVisibility"
                                 << "hidden";
    // A null map_visibility counts as absent, so the boolean still decides.
    QTest::newRow("visibility null") << QByteArray("'is_visible_on_map': true, 'map_visibility': null")
                                     << "mapVisibility"
                                     << "public";
    // An explicit map_visibility overrides is_visible_on_map even when the two disagree.
    QTest::newRow("visibility wins") << QByteArray("'is_visible_on_map': true, 'map_visibility': 'hidden'")
                                     << "mapVisibility"
                                     << "hidden";
    QTest::newRow("visibility wins over absent")
        << QByteArray("'map_visibility': 'public'") << "mapVisibility"
        << "public";
    // Null brings back the default colour, but an empty string is kept as sent: only null or
    // absence restores a default.
    QTest::newRow("pin colour null") << QByteArray("'pin_color_hex': null") << "pinColorHex"
                                     << "#2563EB";
    QTest::newRow("pin colour empty kept") << QByteArray("'pin_color_hex': ''") << "pinColorHex"
                                           << "";
    // Text that is only whitespace is neither trimmed nor replaced by the default.
    QTest::newRow("pin symbol blank kept") << QByteArray("'pin_symbol_name': '  '") << "pinSymbolName"
                                           << "  ";
    QTest::newRow("initials null") << QByteArray("'avatar_initials': null") << "avatarInitials"
                                   << "TL";
    // URLs: never fail, blank or unparsable become none.
    QTest::newRow("website spaces") << QByteArray("'website': '   '") << "website"
                                    << "<none>";
    // A website of the wrong JSON type gives no URL instead of a decoding error, unlike most other
    // fields.
    QTest::newRow("website number") << QByteArray("'website': 42") << "website"
                                    << "<none>";
    QTest::newRow("website object") << QByteArray("'website': {}") << "website"
                                    << "<none>";
    // The escaped newlines reach the decoder as real newlines inside the string, and they are
    // trimmed along with the spaces.
    QTest::newRow("website newline trimmed")
        << QByteArray("'website': '\\n https://a.example/x \\n'") << "website"
        << "https://a.example/x";
    // No scheme is required: text that parses as a relative URL is kept.
    QTest::newRow("website relative kept") << QByteArray("'website': 'example.com'") << "website"
                                           << "example.com";
    // A space inside the host makes the URL unparsable, which gives none rather than a failure.
    QTest::newRow("website unparsable") << QByteArray("'website': 'http://exa mple.com'") << "website"
                                        << "<none>";
    // A broken percent escape also counts as unparsable, and the same rule holds for the avatar.
    QTest::newRow("avatar bad percent") << QByteArray("'avatar_url': 'https://a/%zz'") << "avatarURL"
                                        << "<none>";
    // The email is a plain optional text: null gives none, while an empty string is a present
    // value.
    QTest::newRow("email null") << QByteArray("'public_email': null") << "publicEmail"
                                << "<none>";
    QTest::newRow("email empty kept") << QByteArray("'public_email': ''") << "publicEmail"
                                      << "";
}

void TestProfile::profileFieldRules()
{
    QFETCH(QByteArray, extra);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // The fragment is spliced into a valid minimal profile, so only the field under test can vary.
    const QByteArray text = "{'id': 1, 'display_name': 'A', " + extra + "}";
    const auto p = decodeProfile(text.constData());
    // Shows an optional as its value, or as the same marker the data rows use for none.
    const auto show = [](const auto &optional) {
        return optional ? QString(*optional) : QStringLiteral("<none>");
    };
    QString actual;
    // Maps the field name from the data row to its member; a name not listed here leaves actual
    // empty.
    if (field == u"mapVisibility")
        actual = rawValue(p.mapVisibility);
    else if (field == u"pinColorHex")
        actual = p.pinColorHex;
    else if (field == u"pinSymbolName")
        actual = p.pinSymbolName;
    else if (field == u"avatarInitials")
        actual = p.avatarInitials;
    else if (field == u"website")
        actual = p.website ? p.website->toString() : QStringLiteral("<none>");
    else if (field == u"avatarURL")
        actual = p.avatarURL ? p.avatarURL->toString() : QStringLiteral("<none>");
    else if (field == u"publicEmail")
        actual = show(p.publicEmail);
    QCOMPARE(actual, expected);
}

void TestProfile::profileFailures_data()
{
    // Each row is input that must fail, paired with the coding path the error must point at.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::newRow("no id") << QByteArray("{'display_name': 'A'}") << "id";
    QTest::newRow("null id") << QByteArray("{'id': null, 'display_name': 'A'}") << "id";
    // A profile id must be a JSON number with no fraction; text such as '1' is rejected, unlike
    // social link ids.
    QTest::newRow("text id") << QByteArray("{'id': '1', 'display_name': 'A'}") << "id";
    QTest::newRow("fractional id") << QByteArray("{'id': 1.5, 'display_name': 'A'}") << "id";
    QTest::newRow("no name") << QByteArray("{'id': 1}") << "display_name";
    QTest::newRow("numeric name") << QByteArray("{'id': 1, 'display_name': 7}") << "display_name";
    // Enumeration values must match exactly, case included.
    QTest::newRow("capital account type")
        << QByteArray("{'id': 1, 'display_name': 'A', 'account_type': 'Business'}") << "account_type";
    QTest::newRow("unknown role") << QByteArray("{'id': 1, 'display_name': 'A', 'role': 'owner'}") << "role";
    QTest::newRow("status wrong case")
        << QByteArray("{'id': 1, 'display_name': 'A', 'friendship_status': 'pending_sent'}")
        << "friendship_status";
    // A boolean does not accept 0 or 1.
    QTest::newRow("bool as number") << QByteArray("{'id': 1, 'display_name': 'A', 'is_visible_on_map': 1}")
                                    << "is_visible_on_map";
    QTest::newRow("latitude as text")
        << QByteArray("{'id': 1, 'display_name': 'A', 'latitude': '1.0'}") << "latitude";
    QTest::newRow("email as number") << QByteArray("{'id': 1, 'display_name': 'A', 'public_email': 3}")
                                     << "public_email";
    // An error inside an array carries the index in its path, here the second entry.
    QTest::newRow("language not text")
        << QByteArray("{'id': 1, 'display_name': 'A', 'spoken_languages': ['en', 2]}")
        << "spoken_languages[1]";
    QTest::newRow("skills not a list")
        << QByteArray("{'id': 1, 'display_name': 'A', 'skills': {}}") << "skills";
    QTest::newRow("bad skill level")
        << QByteArray("{'id': 1, 'display_name': 'A', 'skills': [{'id': 1, 'name': 'x', 'level': 'guru'}]}")
        << "skills[0].level";
    // The first link is valid, so the path shows the error is reported at the second link's url
    // and not at the list as a whole.
    QTest::newRow("link with bad url")
        << QByteArray("{'id': 1, 'display_name': 'A', 'social_links': ["
                      " {'id': 1, 'url': 'https://ok.example'}, {'id': 2, 'url': 'not a url'}]}")
        << "social_links[1].url";
    // A top-level value that is not an object fails with an empty path, because no key was
    // reached.
    QTest::newRow("not an object") << QByteArray("[1]") << "";
}

void TestProfile::profileFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    DecodingError error(DecodingError::Kind::DataCorrupted, {});
    // The error is passed by pointer so that its path and description can be checked after the
    // failure.
    QVERIFY(failsToDecode([&] { decodeProfile(json.constData()); }, &error));
    QCOMPARE(error.codingPath(), path);
    // Every failure must carry a message as well as a path.
    QVERIFY(!error.description().isEmpty());
}

void TestProfile::idsUseTheFullIntegerRange_data()
{
    // The rows cover ids a double cannot hold exactly, both qint64 limits, and number forms at the
    // edge of what is accepted.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("fails");
    // This value is 2^53 + 1. A decoder that went through double would read it as 2^53, so an
    // exact result shows the integer text is read directly.
    QTest::newRow("beyond double precision")
        << QByteArray("9007199254740993") << qint64(9007199254740993) << false;
    QTest::newRow("largest") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max()
                             << false;
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << std::numeric_limits<qint64>::min()
                              << false;
    // An exponent is accepted when the result is whole and fits: 1e3 gives 1000.
    QTest::newRow("exponent, whole") << QByteArray("1e3") << qint64(1000) << false;
    // 1e30 is beyond qint64 and 2.5 is not whole, so both rows must fail.
    QTest::newRow("too large") << QByteArray("1e30") << qint64(0) << true;
    QTest::newRow("fraction") << QByteArray("2.5") << qint64(0) << true;
}

void TestProfile::idsUseTheFullIntegerRange()
{
    QFETCH(QByteArray, id);
    QFETCH(qint64, expected);
    QFETCH(bool, fails);
    const QByteArray text = "{'id': " + id + ", 'display_name': 'A'}";
    // Stays 0 when decoding fails, which is the value the failing rows expect.
    qint64 decoded = 0;
    QCOMPARE(failsToDecode([&] { decoded = decodeProfile(text.constData()).id; }), fails);
    QCOMPARE(decoded, expected);
}

void TestProfile::oneBadProfileIsLeftOutOfTheList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("firstSkipped");
    // Two valid entries with ids 1 and 3. Most rows place a bad entry before, between or after
    // them, so the ids kept are always 1 and 3.
    const QByteArray good = "{'id': 1, 'display_name': 'A'}, {'id': 3, 'display_name': 'C'}";
    QTest::newRow("unknown account type")
        << "[" + good + ", {'id': 2, 'display_name': 'B', 'account_type': 'Business'}]" << QList<qint64>{1, 3}
        << 1 << "[2].account_type";
    QTest::newRow("link with a space, first")
        << "[{'id': 2, 'display_name': 'B', 'social_links': [{'url': 'https://exa mple.com/'}]}, " + good +
               "]"
        << QList<qint64>{1, 3} << 1 << "[0].social_links[0].url";
    QTest::newRow("no name, in the middle")
        << QByteArray("[{'id': 1, 'display_name': 'A'}, {'id': 2}, {'id': 3, 'display_name': 'C'}]")
        << QList<qint64>{1, 3} << 1 << "[1].display_name";
    QTest::newRow("an entry that is not JSON")
        << QByteArray("[{'id': 1, 'display_name': 'A'}, {'id': 2, 'display_name': tru}, {'id': 3, "
                      "'display_name': 'C'}]")
        << QList<qint64>{1, 3} << 1 << "[1]";
    // firstSkipped holds only the first error, here the leading 7, while skipped counts both bad
    // entries.
    QTest::newRow("two bad, not objects") << "[7, " + good + ", ['x']]" << QList<qint64>{1, 3} << 2 << "[0]";
    QTest::newRow("nothing left out") << "[" + good + "]" << QList<qint64>{1, 3} << 0 << "";
    // An empty list is a valid result with nothing skipped, unlike a list in which every entry
    // fails.
    QTest::newRow("empty list") << QByteArray(" [ ] ") << QList<qint64>{} << 0 << "";
}

void TestProfile::oneBadProfileIsLeftOutOfTheList()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, skipped);
    QFETCH(QString, firstSkipped);
    const ProfileListDecoding list = decodeProfileList(json.constData());
    QList<qint64> decoded;
    for (const TradeloomProfile &profile : list.profiles)
        decoded.append(profile.id);
    QCOMPARE(decoded, ids);
    // A missing firstSkipped compares as the empty path, which matches the rows where nothing is
    // skipped.
    QCOMPARE(list.firstSkipped ? list.firstSkipped->codingPath() : QString(), firstSkipped);
    QCOMPARE(list.skipped, skipped);
    // A list inside a profile still fails as a whole, and the profile with it.
    QVERIFY(failsToDecode(
        [] { decodeList<TradeloomProfile>(parseJson("[{'id': 1, 'display_name': 'A'}, {}]")); }));
}

void TestProfile::listFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    // A lone object is not accepted as a list of one; it is a type mismatch with an empty path.
    QTest::newRow("an object") << QByteArray("{'id': 1, 'display_name': 'A'}")
                               << int(DecodingError::Kind::TypeMismatch) << "";
    // A syntax error in the list's own structure fails the whole list, unlike bad syntax inside a
    // single entry.
    QTest::newRow("not JSON") << QByteArray("[{'id': 1, 'display_name': 'A'},")
                              << int(DecodingError::Kind::DataCorrupted) << "";
    QTest::newRow("trailing comma") << QByteArray("[{'id': 1, 'display_name': 'A'},]")
                                    << int(DecodingError::Kind::DataCorrupted) << "";
    QTest::newRow("two entries without a comma")
        << QByteArray("[{'id': 1, 'display_name': 'A'} {'id': 2, 'display_name': 'B'}]")
        << int(DecodingError::Kind::DataCorrupted) << "";
    QTest::newRow("garbage after") << QByteArray("[{'id': 1, 'display_name': 'A'}] x")
                                   << int(DecodingError::Kind::DataCorrupted) << "";
    // Empty input fails as corrupted data and does not give an empty list.
    QTest::newRow("empty") << QByteArray("") << int(DecodingError::Kind::DataCorrupted) << "";
    // Nothing readable is an error, not an empty directory.
    QTest::newRow("every entry bad") << QByteArray("[{'id': 1}, {'display_name': 'B'}]")
                                     << int(DecodingError::Kind::KeyNotFound) << "[0].display_name";
}

void TestProfile::listFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(QString, path);
    DecodingError error(DecodingError::Kind::TypeMismatch, {});
    QVERIFY(failsToDecode([&] { decodeProfileList(json.constData()); }, &error));
    // The kinds are compared as ints because the data column stores them that way.
    QCOMPARE(int(error.kind()), kind);
    QCOMPARE(error.codingPath(), path);
}

void TestProfile::socialLinkDecoding_data()
{
    // Link ids are lenient: numbers and plain decimal text with an optional sign are read, and any
    // other id gives 0 instead of an error.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    const QByteArray url = "'url': 'https://example.com/p'";
    QTest::newRow("numeric id") << "{'id': 42, 'title': 't', " + url + "}" << qint64(42) << "t"
                                << "https://example.com/p";
    QTest::newRow("text id") << "{'id': '42', 'title': 't', " + url + "}" << qint64(42) << "t"
                             << "https://example.com/p";
    QTest::newRow("signed text id") << "{'id': '-7', 'title': 't', " + url + "}" << qint64(-7) << "t"
                                    << "https://example.com/p";
    QTest::newRow("plus text id") << "{'id': '+7', 'title': 't', " + url + "}" << qint64(7) << "t"
                                  << "https://example.com/p";
    // Each malformed id in these rows decodes to 0, while the rest of the link still decodes.
    QTest::newRow("id with letter") << "{'id': '4a2', 'title': 't', " + url + "}" << qint64(0) << "t"
                                    << "https://example.com/p";
    QTest::newRow("id with space") << "{'id': ' 42', 'title': 't', " + url + "}" << qint64(0) << "t"
                                   << "https://example.com/p";
    QTest::newRow("id sign only") << "{'id': '-', 'title': 't', " + url + "}" << qint64(0) << "t"
                                  << "https://example.com/p";
    // Twenty nines are beyond qint64, so overflow also gives 0 rather than a wrapped value.
    QTest::newRow("id overflow") << "{'id': '99999999999999999999', 'title': 't', " + url + "}" << qint64(0)
                                 << "t"
                                 << "https://example.com/p";
    // Only ASCII digits count; digits from other scripts give 0.
    QTest::newRow("id arabic digits") << "{'id': '٤٢', 'title': 't', " + url + "}" << qint64(0) << "t"
                                      << "https://example.com/p";
    // Unlike a profile id, a fractional number here gives 0 instead of failing.
    QTest::newRow("id fraction") << "{'id': 4.5, 'title': 't', " + url + "}" << qint64(0) << "t"
                                 << "https://example.com/p";
    QTest::newRow("id bool") << "{'id': true, 'title': 't', " + url + "}" << qint64(0) << "t"
                             << "https://example.com/p";
    // A missing or null title becomes 'Link', while an empty title is kept.
    QTest::newRow("no id, no title") << "{" + url + "}" << qint64(0) << "Link"
                                     << "https://example.com/p";
    QTest::newRow("null title") << "{'title': null, " + url + "}" << qint64(0) << "Link"
                                << "https://example.com/p";
    QTest::newRow("empty title kept") << "{'title': '', " + url + "}" << qint64(0) << ""
                                      << "https://example.com/p";
}

void TestProfile::socialLinkDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(QString, title);
    QFETCH(QString, url);
    const SocialLink link = decodeSocialLink(json.constData());
    QCOMPARE(link.id, id);
    QCOMPARE(link.title, title);
    QCOMPARE(link.url.toString(), url);
}

void TestProfile::socialLinkFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("description");
    // The descriptions are compared exactly, including the typographic apostrophes, so the
    // decoder's messages must match character for character.
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");
    const QString format =
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    QTest::newRow("no url") << QByteArray("{'id': 1}") << missing;
    QTest::newRow("numeric url") << QByteArray("{'url': 5}") << format;
    // The url is required and parsed strictly: empty text, inner spaces and untrimmed text all
    // fail with 'Invalid URL', unlike a profile website, which is trimmed and never fails.
    QTest::newRow("empty url") << QByteArray("{'url': ''}") << "Invalid URL";
    QTest::newRow("space in url") << QByteArray("{'url': 'https://a b.com'}") << "Invalid URL";
    QTest::newRow("untrimmed url") << QByteArray("{'url': ' https://a.com'}") << "Invalid URL";
    // A title of the wrong type still fails, while an id of the wrong type only becomes 0.
    QTest::newRow("bad title type") << QByteArray("{'title': 3, 'url': 'https://a.com'}") << format;
}

void TestProfile::socialLinkFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, description);
    DecodingError error(DecodingError::Kind::DataCorrupted, {});
    QVERIFY(failsToDecode([&] { decodeSocialLink(json.constData()); }, &error));
    QCOMPARE(error.description(), description);
}

void TestProfile::socialLinkEncodesAllKeys()
{
    // The query part must survive encoding unchanged.
    const SocialLink link{3, QStringLiteral("Me"), QUrl(QStringLiteral("https://example.com/a?b=c"))};
    const QJsonObject json = link.toJson();
    // QJsonObject returns its keys sorted, so this fixes the exact set of keys written and shows
    // that nothing else is added.
    QCOMPARE(json.keys(), QStringList({"id", "title", "url"}));
    QCOMPARE(json.value(u"id").toInteger(), 3);
    QCOMPARE(json.value(u"url").toString(), QStringLiteral("https://example.com/a?b=c"));
    // Round trip: decoding the encoded object gives back an equal link.
    QCOMPARE(SocialLink::fromJson(json), link);
}

void TestProfile::socialLinkListKeepsEveryLink_data()
{
    QTest::addColumn<QList<SocialLink>>("links");
    // The parse result is dereferenced, so every address given here must parse.
    const auto link = [](qint64 id, const QString &title, const QString &url) {
        return SocialLink{id, title, *LinkURL::parse(url)};
    };
    const QString address = QStringLiteral("https://a.example/");
    QTest::newRow("none") << QList<SocialLink>();
    QTest::newRow("one") << QList<SocialLink>{link(1, QStringLiteral("Code"), address)};
    // Ids at zero, minus one, either side of 127 and 128, and both qint64 limits; each must come
    // back unchanged.
    QTest::newRow("ids of every size")
        << QList<SocialLink>{link(0, {}, address),
                             link(-1, {}, address),
                             link(127, {}, address),
                             link(128, {}, address),
                             link(std::numeric_limits<qint64>::min(), {}, address),
                             link(std::numeric_limits<qint64>::max(), {}, address)};
    // Lone surrogates from both halves, a leading byte-order mark and U+00FF; each title must come
    // back exactly as given.
    QTest::newRow("texts UTF-8 cannot carry") << QList<SocialLink>{
        link(1, QString(QChar(0xD800)), address), link(2, QStringLiteral("x") + QChar(0xDC00), address),
        link(3, QChar(0xFEFF) + QStringLiteral("Blog"), address), link(4, QString(QChar(0xFF)), address)};
    // A non-ASCII host and path, and a title with an embedded NUL.
    QTest::newRow("texts beyond ASCII") << QList<SocialLink>{
        link(1, QStringLiteral("Zürich 北京 🍎"), QStringLiteral("https://bücher.example/ä")),
        link(2, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), address)};
    QList<SocialLink> many;
    // Forty links, each with a 200-character title and a URL of 318 characters (the 18-character
    // address plus 300).
    for (int i = 0; i < 40; ++i)
        many.append(link(i, QString(200, QLatin1Char('t')), address + QString(300, QLatin1Char('p'))));
    QTest::newRow("long texts") << many;
    // Built from a QUrl rather than from LinkURL::parse, so the conversion from QUrl is covered
    // too.
    QTest::newRow("from a URL") << QList<SocialLink>{
        SocialLink{5, QStringLiteral("Me"), QUrl(QStringLiteral("https://a.example/ü"))}};
}

void TestProfile::socialLinkListKeepsEveryLink()
{
    QFETCH(QList<SocialLink>, links);
    // Built in one step from the list; the copy built by appending below must compare equal to it.
    const SocialLinkList list(links);
    QCOMPARE(list.size(), links.size());
    QCOMPARE(list.isEmpty(), links.isEmpty());
    QCOMPARE(list.toList(), links);
    qsizetype i = 0;
    for (const SocialLink &link : list) {
        QCOMPARE(link, links.at(i));
        // Title and URL text are also compared on their own, so they are checked whatever
        // SocialLink's equality looks at.
        QCOMPARE(link.title, links.at(i).title);
        // text() is the stored URL text, which must match even for non-ASCII addresses.
        QCOMPARE(link.url.text(), links.at(i).url.text());
        QCOMPARE(list.at(i), links.at(i));
        ++i;
    }
    QCOMPARE(i, links.size());

    SocialLinkList appended;
    for (const SocialLink &link : links)
        appended.append(link);
    QCOMPARE(appended, list);
    // first() and the change loop below need at least one link.
    if (links.isEmpty())
        return;
    QCOMPARE(list.first(), links.first());
    // A change to any part of the last link makes the lists differ.
    for (const auto &change :
         {std::function([](SocialLink &l) { l.id ^= 1; }),
          std::function([](SocialLink &l) { l.title += QLatin1Char('x'); }),
          std::function([](SocialLink &l) { l.url = QUrl(QStringLiteral("https://b.example/")); })}) {
        // Each change is made to a fresh copy, so each pass differs from the original in one field
        // only.
        QList<SocialLink> changed = links;
        // XOR with 1 flips the lowest bit, so every id changes, the qint64 limits included,
        // without any overflow.
        change(changed.last());
        QVERIFY(SocialLinkList(changed) != list);
    }
    // After clear, the list must equal one that was default-constructed.
    appended.clear();
    QVERIFY(appended.isEmpty());
    QCOMPARE(appended, SocialLinkList());
}

void TestProfile::platformRecognition_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::newRow("x.com") << ""
                           << "https://x.com/ada"
                           << "twitter";
    QTest::newRow("ends in x.com") << ""
                                   << "https://dropbox.com/s/1"
                                   << "twitter";
    QTest::newRow("youtu.be") << ""
                              << "https://youtu.be/abc"
                              << "youtube";
    QTest::newRow("teams.live") << ""
                                << "https://teams.live.com/meet/1"
                                << "microsoftTeams";
    QTest::newRow("no word") << ""
                             << "https://example.org/me"
                             << "<none>";
    // When the URL names nothing, the title is matched without regard to case.
    QTest::newRow("title any case") << "My GitHub"
                                    << "https://example.org/me"
                                    << "github";
    QTest::newRow("order beats title") << "GitHub"
                                       << "https://facebook.com/me"
                                       << "facebook";
    // A word in the path counts, not only one in the host.
    QTest::newRow("word in path") << ""
                                  << "https://example.org/linkedin"
                                  << "linkedin";
    QTest::newRow("epic games title") << "Epic Games"
                                      << "https://example.org"
                                      << "epicGames";
    QTest::newRow("wa.me") << ""
                           << "https://wa.me/123"
                           << "whatsapp";
    // A host in upper case with a www prefix still matches.
    QTest::newRow("upper-case host") << ""
                                     << "https://WWW.GITLAB.COM/u"
                                     << "gitlab";
    // A relative URL has no host, yet its text is still searched and the word is found.
    QTest::newRow("relative url") << ""
                                  << "instagram/ada"
                                  << "instagram";
}

void TestProfile::platformRecognition()
{
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, key);
    // StrictMode parsing is used, so each URL in the table must be well formed as written.
    const SocialLink link{1, title, QUrl(url, QUrl::StrictMode)};
    // platformKey returns an optional; none is shown with the same marker the table uses.
    QCOMPARE(link.platformKey().value_or(QStringLiteral("<none>")), key);
}

void TestProfile::platformsAreThirtyFourInOrder()
{
    // Pins the count and both ends of the list, so adding, removing or reordering platforms makes
    // this fail.
    const auto cases = allCases<SocialLinkPlatform>();
    QCOMPARE(cases.size(), 34u);
    QCOMPARE(key(cases.front()), QStringLiteral("behance"));
    QCOMPARE(key(SocialLinkPlatform::MicrosoftTeams), QStringLiteral("microsoftTeams"));
    QCOMPARE(key(cases.back()), QStringLiteral("youtube"));
}

void TestProfile::skillDecodingAndEncoding()
{
    // A missing level defaults to working, and so does a null level.
    const auto skill = decodeSkill("{'id': 4, 'name': 'Metal'}");
    QCOMPARE(skill, (TradeloomSkill{4, QStringLiteral("Metal"), SkillLevel::Working}));
    QCOMPARE(decodeSkill("{'id': 4, 'name': 'M', 'level': null}").level, SkillLevel::Working);
    // The name is required, and level names are case-sensitive.
    QVERIFY(failsToDecode([] { decodeSkill("{'id': 4, 'level': 'expert'}"); }));
    QVERIFY(failsToDecode([] { decodeSkill("{'id': 4, 'name': 'M', 'level': 'Expert'}"); }));
    const QJsonObject json = TradeloomSkill{4, QStringLiteral("Metal"), SkillLevel::Learning}.toJson();
    // The keys come back sorted, and level is always written.
    QCOMPARE(json.keys(), QStringList({"id", "level", "name"}));
    QCOMPARE(json.value(u"level").toString(), QStringLiteral("learning"));
}

void TestProfile::sessionDecoding()
{
    // issued_at is a number of seconds with a fraction, and the half second must survive as 500
    // ms.
    const QJsonValue full = parseJson("{'access_token': 't', 'token_type': 'Bearer', 'expires_in_days': 30,"
                                      " 'role': 'admin', 'issued_at': 800000000.5}");
    const auto session = TradeloomSession::fromJson(full);
    QCOMPARE(session.role, UserRole::Admin);
    QCOMPARE(session.expiresInDays, 30);
    // The expected time is built in UTC, so the local time zone cannot change the result.
    QCOMPARE(session.issuedAt, QDateTime(QDate(2026, 5, 9), QTime(6, 13, 20, 500), QTimeZone::utc()));

    // Without issued_at the session takes the current time; the window allows one millisecond
    // before the first reading.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto fresh = TradeloomSession::fromJson(
        parseJson("{'access_token': 't', 'token_type': 'Bearer', 'expires_in_days': 30, 'role': 'user'}"));
    QVERIFY(fresh.issuedAt >= before.addMSecs(-1) && fresh.issuedAt <= QDateTime::currentDateTimeUtc());

    const QJsonObject encoded = session.toJson();
    // All five keys are written, issued_at included.
    QCOMPARE(encoded.keys(),
             QStringList({"access_token", "expires_in_days", "issued_at", "role", "token_type"}));
    // Encodes back to exactly the fractional seconds it was read from, so the round trip below
    // gives an equal session.
    QCOMPARE(encoded.value(u"issued_at").toDouble(), 800000000.5);
    QCOMPARE(TradeloomSession::fromJson(encoded), session);
}

void TestProfile::sessionFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row drops one required key, gives an unknown role, or gives issued_at the wrong type;
    // every row must fail.
    QTest::newRow("no token") << QByteArray("{'token_type': 'B', 'expires_in_days': 1, 'role': 'user'}");
    QTest::newRow("no type") << QByteArray("{'access_token': 't', 'expires_in_days': 1, 'role': 'user'}");
    QTest::newRow("no expiry") << QByteArray("{'access_token': 't', 'token_type': 'B', 'role': 'user'}");
    QTest::newRow("no role") << QByteArray("{'access_token': 't', 'token_type': 'B', 'expires_in_days': 1}");
    QTest::newRow("unknown role") << QByteArray(
        "{'access_token': 't', 'token_type': 'B', 'expires_in_days': 1, 'role': 'root'}");
    QTest::newRow("date as text") << QByteArray(
        "{'access_token': 't', 'token_type': 'B', 'expires_in_days': 1, 'role': 'user', 'issued_at': 'x'}");
}

void TestProfile::sessionFailures()
{
    QFETCH(QByteArray, json);
    // Sessions have a single decoder, so these rows run the same code under every global row.
    QVERIFY(failsToDecode([&] { TradeloomSession::fromJson(parseJson(json.constData())); }));
}

void TestProfile::displayCoordinate_data()
{
    QTest::addColumn<QString>("precision");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("shownLatitude");
    QTest::addColumn<double>("shownLongitude");
    // Approximate precision rounds each coordinate to one decimal place: 48.8566 becomes 48.9 and
    // 2.3522 becomes 2.4.
    QTest::newRow("approximate paris") << "approximate" << 48.8566 << 2.3522 << 48.9 << 2.4;
    // -0.05 becomes -0.1 and 0.25 becomes 0.3, so halves round away from zero, not to even.
    QTest::newRow("halves away from zero") << "approximate" << -0.05 << 0.25 << -0.1 << 0.3;
    QTest::newRow("negative") << "approximate" << -33.8688 << -151.2093 << -33.9 << -151.2;
    QTest::newRow("negative half") << "approximate" << -12.25 << -0.35 << -12.3 << -0.4;
    // Exact precision leaves the stored coordinates unchanged.
    QTest::newRow("exact kept") << "exact" << 48.8566 << 2.3522 << 48.8566 << 2.3522;
}

void TestProfile::displayCoordinate()
{
    QFETCH(QString, precision);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, shownLatitude);
    QFETCH(double, shownLongitude);
    TradeloomProfile p;
    // Dereferenced without a check, so every precision text in the table must be a valid raw
    // value.
    p.locationPrecision = *fromRawValue<LocationPrecision>(precision);
    p.latitude = latitude;
    p.longitude = longitude;
    // Compared with exact double equality, so the rounded values must equal the one-decimal
    // literals.
    QCOMPARE(p.displayCoordinate(), (GeoCoordinate{shownLatitude, shownLongitude}));
}

void TestProfile::lines_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("computer");
    // The same two texts feed both helpers, as city and country and as computer and OS version.
    QTest::newRow("both") << "A"
                          << "B"
                          << "A, B"
                          << "A / B";
    // An empty part is left out together with its separator.
    QTest::newRow("first only") << "A"
                                << ""
                                << "A"
                                << "A";
    QTest::newRow("second only") << ""
                                 << "B"
                                 << "B"
                                 << "B";
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << "";
    // Only an empty text counts as missing: a lone space is kept, which gives ' , B' and '  / B'.
    QTest::newRow("spaces kept") << " "
                                 << "B"
                                 << " , B"
                                 << "  / B";
}

void TestProfile::lines()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, location);
    QFETCH(QString, computer);
    // A default profile with only the four joined fields set.
    TradeloomProfile p;
    p.city = first;
    p.country = second;
    p.mainComputer = first;
    p.mainOSVersion = second;
    QCOMPARE(p.locationLine(), location);
    QCOMPARE(p.computerLine(), computer);
}

void TestProfile::enumerationsUseExactRawValues()
{
    // Raw values are the exact wire spellings, and their style differs between enumerations: snake
    // case for moderation reasons, camel case for the others shown.
    QCOMPARE(rawValue(ModerationReason::SexualContent), QStringLiteral("sexual_content"));
    QCOMPARE(rawValue(FriendshipStatus::PendingSent), QStringLiteral("pendingSent"));
    QCOMPARE(rawValue(MapAppearance::MutedStandard), QStringLiteral("mutedStandard"));
    // fromRawValue is case-sensitive and gives nullopt for text it does not know.
    QCOMPARE(fromRawValue<MapVisibility>(u"Public"), std::nullopt);
    QCOMPARE(fromRawValue<UserRole>(u"moderator"), UserRole::Moderator);
    // Display titles are separate from raw values and may differ from them in wording.
    QCOMPARE(title(MapVisibility::Friends), QStringLiteral("Friends Only"));
    QCOMPARE(title(MapAppearance::MutedStandard), QStringLiteral("Muted"));
    QCOMPARE(actionTitle(FriendshipStatus::PendingSent), QStringLiteral("Pending..."));
    QCOMPARE(title(ModerationReason::Threat), QStringLiteral("Threat or safety concern"));
    // Only admins and moderators may moderate.
    QVERIFY(canModerate(UserRole::Admin) && canModerate(UserRole::Moderator) && !canModerate(UserRole::User));
    // Pins the number of account types, so adding or removing one makes this fail.
    QCOMPARE(allCases<AccountType>().size(), 6u);
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestProfile)
// A bio kept packed gives back exactly the text it was given, whether it came as a QString or, from the
// decoder, as UTF-8; equal texts compare equal whichever way they came.
void TestProfile::compactTextKeepsEveryText_data()
{
    // The rows cover empty text, plain ASCII, two-, three- and four-byte characters, a byte-order
    // mark, an embedded NUL and a long text.
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("Builds apps in Swift.");
    QTest::newRow("accents and emoji") << QStringLiteral("Café owner in Zürich \U0001F600");
    QTest::newRow("leading byte-order mark") << (QChar(0xFEFF) + QStringLiteral("hello"));
    QTest::newRow("NUL inside") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("long") << QString(5000, u'x');
}

void TestProfile::compactTextKeepsEveryText()
{
    QFETCH(QString, text);
    // Packed from a QString; fromPacked below builds the same text from UTF-8 bytes.
    const CompactText packed(text);
    QCOMPARE(packed.toString(), text);
    QCOMPARE(packed.isEmpty(), text.isEmpty());
    const QByteArray utf8 = text.toUtf8();
    // The UTF-8 bytes of the same text, in the form the decoder hands over.
    const CompactText decoded =
        CompactText::fromPacked(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    QVERIFY(decoded == packed);
    QCOMPARE(decoded.toString(), text);
    // One extra character makes the texts differ, so equality compares content and not only a
    // length or kind.
    QVERIFY(!(CompactText(text + u'.') == packed));
    // A lone surrogate has no UTF-8 form, and is kept all the same.
    const QString lone = text + QChar(0xD800);
    // The surrogate is appended to every row's text, the empty one included.
    QCOMPARE(CompactText(lone).toString(), lone);
    // The text with the surrogate must still differ from the packed original.
    QVERIFY(!(CompactText(lone) == packed));
}

#include "tst_profile.moc"
