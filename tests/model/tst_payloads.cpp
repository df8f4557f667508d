/*
 * Checks that each request body encodes to exactly the JSON the server receives, and that each
 * small reply either decodes or fails with the expected description. Body types build a
 * QJsonObject through toJson, which compact turns into bytes for comparison with fixture text.
 * Replies go the other way, from parseJson output through each type's fromJson. Decoding failures
 * are caught by failsToDecode, which hands back a DecodingError whose description is compared. The
 * profile body is built twice from one sample profile, once without and once with its optional
 * fields.
 */
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include "JsonFixtures.h"
#include "model/APIErrorResponse.h"
#include "model/AuthPayload.h"
#include "model/AuthResponse.h"
#include "model/AvatarResponse.h"
#include "model/AvatarUploadPayload.h"
#include "model/ChallengeResponse.h"
#include "model/ChangePasswordPayload.h"
#include "model/DeleteAccountPayload.h"
#include "model/EmptyBody.h"
#include "model/ModerationPayload.h"
#include "model/ProfilePayload.h"
#include "model/RegistrationPayload.h"
#include "model/RolePayload.h"
#include "model/SkillsResponse.h"
#include "model/StatusResponse.h"
#include "model/TradeloomProfile.h"

namespace {

// QJsonObject keeps its keys sorted, so the compact text lists keys alphabetically with no spaces,
// and the expected wire texts below follow that order.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A profile with only the fields the body tests rely on; its coordinates are zero, so a zero
// position must still be sent when the body is asked to carry it.
TradeloomProfile sampleProfile()
{
    TradeloomProfile p;
    p.id = 11;
    p.displayName = QStringLiteral("Ada");
    p.latitude = 0;
    p.longitude = 0;
    p.isVisibleOnMap = true;
    p.accountType = AccountType::Business;
    p.mapVisibility = MapVisibility::Friends;
    p.locationPrecision = LocationPrecision::Approximate;
    p.spokenLanguages = {QStringLiteral("English")};
    return p;
}

} // namespace

// Request bodies as they go on the wire, and the small reply bodies.
class TestPayloads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void smallBodiesHaveExactKeys_data();
    void smallBodiesHaveExactKeys();
    void profileBodyWithoutOptionals();
    void profileBodyWithEverything();
    void repliesDecode();
    void bodiesFromBytes();
    void replyFailures_data();
    void replyFailures();
};

// Each row pairs a body with its expected compact text, written with single quotes and passed
// through jsonText before the comparison.
void TestPayloads::smallBodiesHaveExactKeys_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("empty") << EmptyBody{}.toJson() << QByteArray("{}");
    QTest::newRow("role") << RolePayload{7, UserRole::Moderator}.toJson()
                          << QByteArray("{'role':'moderator','user_id':7}");
    // An empty details string is still written as a key rather than left out.
    QTest::newRow("moderation") << ModerationPayload{3, ModerationReason::SexualContent, QString()}.toJson()
                                << QByteArray("{'details':'','reason':'sexual_content','user_id':3}");
    QTest::newRow("password") << ChangePasswordPayload{QStringLiteral("a"), QStringLiteral("b")}.toJson()
                              << QByteArray("{'current_password':'a','new_password':'b'}");
    // Leading and trailing spaces in a password go out untouched.
    QTest::newRow("delete") << DeleteAccountPayload{QStringLiteral(" p ")}.toJson()
                            << QByteArray("{'password':' p '}");
    QTest::newRow("avatar") << AvatarUploadPayload{QStringLiteral("AAEC"), QStringLiteral("jpg")}.toJson()
                            << QByteArray("{'file_extension':'jpg','image_data':'AAEC'}");
    QTest::newRow("sign-in")
        << AuthPayload{QStringLiteral("a@b.c"), QStringLiteral("pw"), true, QStringLiteral("2026-07-10")}
               .toJson()
        << QByteArray("{'email':'a@b.c','password':'pw','terms_accepted':true,'terms_version':'2026-07-10'}");
    // The nonce is sent as a string, not as a number.
    QTest::newRow("registration") << RegistrationPayload{QStringLiteral("e"),   QStringLiteral("p"),
                                                         QStringLiteral("N"),   QStringLiteral("c"),
                                                         QStringLiteral("123"), true,
                                                         QStringLiteral("v")}
                                         .toJson()
                                  << QByteArray(
                                         "{'challenge':'c','display_name':'N','email':'e','nonce':'123','"
                                         "password':'p','terms_accepted':true,'terms_version':'v'}");
    QTest::newRow("skill") << SkillPayload{QStringLiteral("Go"), SkillLevel::Advanced}.toJson()
                           << QByteArray("{'level':'advanced','name':'Go'}");
}

void TestPayloads::smallBodiesHaveExactKeys()
{
    QFETCH(QJsonObject, body);
    QFETCH(QByteArray, wire);
    // Comparing bytes rather than objects also checks the key spelling and the value types on the
    // wire.
    QCOMPARE(compact(body), jsonText(wire.constData()));
}

void TestPayloads::profileBodyWithoutOptionals()
{
    // With the second argument false, the body has the 19 keys listed below and no latitude or
    // longitude; keys() returns them sorted.
    const QJsonObject body = ProfilePayload(sampleProfile(), false).toJson();
    QCOMPARE(body.keys(), QStringList({"account_type", "apple_devices", "bio", "city", "country",
                                       "display_name", "headline", "is_visible_on_map", "location_precision",
                                       "mac_computers", "main_computer", "main_os_version", "map_visibility",
                                       "pin_color_hex", "pin_symbol_name", "skills", "social_links",
                                       "spoken_languages", "street_address"}));
    // Empty lists are sent as empty arrays, not dropped.
    QVERIFY(body.value(u"skills").isArray() && body.value(u"skills").toArray().isEmpty());
    QVERIFY(body.value(u"social_links").isArray() && body.value(u"social_links").toArray().isEmpty());
    QCOMPARE(body.value(u"account_type").toString(), QStringLiteral("business"));
    QCOMPARE(body.value(u"map_visibility").toString(), QStringLiteral("friends"));
    QCOMPARE(body.value(u"location_precision").toString(), QStringLiteral("approximate"));
    QCOMPARE(body.value(u"is_visible_on_map").toBool(), true);
    QCOMPARE(body.value(u"spoken_languages").toArray().at(0).toString(), QStringLiteral("English"));
}

void TestPayloads::profileBodyWithEverything()
{
    TradeloomProfile p = sampleProfile();
    p.website = QUrl(QStringLiteral("https://ada.example/"));
    p.publicEmail = QString(); // present but empty still goes out
    p.socialLinks = {SocialLink{5, QStringLiteral("Code"), QUrl(QStringLiteral("https://github.com/ada"))}};
    p.skills = {TradeloomSkill{9, QStringLiteral("C++"), SkillLevel::Expert}};
    p.avatarURL = QUrl(QStringLiteral("https://cdn.example/a.png"));
    // With the second argument true, latitude, longitude, website and public_email join the 19
    // base keys, giving the 23 checked at the end.
    const QJsonObject body = ProfilePayload(p, true).toJson();
    QVERIFY(body.contains(u"latitude") && body.contains(u"longitude"));
    // A zero latitude still goes out as the number 0, not as an absent key.
    QCOMPARE(body.value(u"latitude").toDouble(), 0.0);
    QCOMPARE(body.value(u"website").toString(), QStringLiteral("https://ada.example/"));
    QCOMPARE(body.value(u"public_email").toString(), QString());
    QVERIFY(body.value(u"public_email").isString());
    QCOMPARE(compact(body.value(u"social_links").toArray().at(0).toObject()),
             jsonText("{'title':'Code','url':'https://github.com/ada'}"));
    QCOMPARE(compact(body.value(u"skills").toArray().at(0).toObject()),
             jsonText("{'level':'expert','name':'C++'}"));
    // Server-owned fields never go out, not even avatar_url, which is set on the profile above.
    for (const char *never : {"id", "membership", "avatar_url", "role", "avatar_initials",
                              "friendship_status", "moderation_hidden"})
        QVERIFY2(!body.contains(QLatin1StringView(never)), never);
    QCOMPARE(body.size(), 23);
}

void TestPayloads::repliesDecode()
{
    const auto auth = AuthResponse::fromJson(parseJson(
        "{'session': {'access_token': 't', 'token_type': 'Bearer', 'expires_in_days': 7, 'role': 'user',"
        " 'issued_at': 0}}"));
    QCOMPARE(auth.session.accessToken, QStringLiteral("t"));
    // issued_at counts seconds from the start of 2001 in UTC, so 0 decodes to 2001-01-01 00:00
    // UTC.
    QCOMPARE(auth.session.issuedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    const auto challenge = ChallengeResponse::fromJson(parseJson("{'challenge': 'abc', 'difficulty': 18}"));
    QCOMPARE(challenge, (ChallengeResponse{QStringLiteral("abc"), 18}));
    QCOMPARE(SkillsResponse::fromJson(parseJson("{'skills': []}")).skills.size(), 0);
    // A skill entry holding only id and name still decodes.
    QCOMPARE(SkillsResponse::fromJson(parseJson("{'skills': [{'id': 1, 'name': 'a'}]}")).skills.size(), 1);
    QCOMPARE(AvatarResponse::fromJson(parseJson("{'avatar_url': 'https://cdn.example/x.jpg'}")).avatarURL,
             QUrl(QStringLiteral("https://cdn.example/x.jpg")));
    QCOMPARE(StatusResponse::fromJson(parseJson("{'status': 'ok'}")).status, QStringLiteral("ok"));
    // An unknown top-level key such as x is ignored.
    QCOMPARE(APIErrorResponse::fromJson(parseJson("{'error': {'message': 'Nope', 'code': 4}, 'x': 1}"))
                 .error.message,
             QStringLiteral("Nope"));
}

void TestPayloads::bodiesFromBytes()
{
    QCOMPARE(encodeJson(EmptyBody{}.toJson()), QByteArray("{}"));
    QCOMPARE(decodeJson<StatusResponse>(jsonText("{'status': 'ok'}")).status, QStringLiteral("ok"));
    // decodeJsonList reads a top-level array into one element per entry, here two skills.
    QCOMPARE(
        decodeJsonList<TradeloomSkill>(jsonText("[{'id': 1, 'name': 'a'}, {'id': 2, 'name': 'b'}]")).size(),
        2);
    // Bytes that don't parse at all, including empty input and a cut-off object, report the format
    // text rather than the missing text.
    const QString format =
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("ok"), QByteArray("{\"status\": "), QByteArray("<html>")}) {
        // The error receives the failure from failsToDecode, and the next lines compare its
        // description.
        DecodingError error(DecodingError::Kind::KeyNotFound, {});
        QVERIFY2(failsToDecode([&] { decodeJson<StatusResponse>(bytes); }, &error), bytes.constData());
        QCOMPARE(error.description(), format);
    }
    // An array where an object is expected, and the other way round.
    QVERIFY(failsToDecode([] { decodeJson<StatusResponse>("[]"); }));
    QVERIFY(failsToDecode([] { decodeJsonList<TradeloomSkill>("{}"); }));
}

// Each row names the reply type, its JSON and the exact failure description: absent keys give the
// missing text, and values of the wrong kind give the format text.
void TestPayloads::replyFailures_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("description");
    const QString missing = QStringLiteral("The data couldn’t be read because it is missing.");
    const QString format =
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    QTest::newRow("auth without session") << "auth" << QByteArray("{}") << missing;
    // Roles are matched exactly, so Admin with a capital letter fails as a format error.
    QTest::newRow("auth with bad role")
        << "auth"
        << QByteArray(
               "{'session': {'access_token': 't', 'token_type': 'B', 'expires_in_days': 1, 'role': 'Admin'}}")
        << format;
    QTest::newRow("challenge without difficulty")
        << "challenge" << QByteArray("{'challenge': 'a'}") << missing;
    // Difficulty must be a whole number; 1.5 is rejected as badly formatted.
    QTest::newRow("challenge fractional difficulty")
        << "challenge" << QByteArray("{'challenge': 'a', 'difficulty': 1.5}") << format;
    QTest::newRow("skills missing") << "skills" << QByteArray("{}") << missing;
    // A null list counts as missing, not as the wrong type.
    QTest::newRow("skills null") << "skills" << QByteArray("{'skills': null}") << missing;
    QTest::newRow("avatar missing") << "avatar" << QByteArray("{}") << missing;
    // An avatar URL that can't be parsed, or is empty, fails with the decoder's own message
    // instead of one of the two standard texts.
    QTest::newRow("avatar unparsable")
        << "avatar" << QByteArray("{'avatar_url': 'ht tp:x'}") << "Invalid avatar URL";
    QTest::newRow("avatar empty") << "avatar" << QByteArray("{'avatar_url': ''}") << "Invalid avatar URL";
    QTest::newRow("status missing") << "status" << QByteArray("{'ok': true}") << missing;
    QTest::newRow("status number") << "status" << QByteArray("{'status': 1}") << format;
    // A top-level array where an object is expected is a format error.
    QTest::newRow("status not object") << "status" << QByteArray("['ok']") << format;
    QTest::newRow("error message missing") << "error" << QByteArray("{'error': {}}") << missing;
    QTest::newRow("error as text") << "error" << QByteArray("{'error': 'bad'}") << format;
}

void TestPayloads::replyFailures()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(QString, description);
    const QJsonValue value = parseJson(json.constData());
    // The error receives whatever failure the chosen decoder raises, so the row's description is
    // checked against it.
    DecodingError error(DecodingError::Kind::DataCorrupted, {});
    const bool failed = failsToDecode(
        [&] {
            // Dispatch on the row's type; any name not listed, which here is only error, goes to
            // APIErrorResponse.
            if (type == u"auth")
                AuthResponse::fromJson(value);
            else if (type == u"challenge")
                ChallengeResponse::fromJson(value);
            else if (type == u"skills")
                SkillsResponse::fromJson(value);
            else if (type == u"avatar")
                AvatarResponse::fromJson(value);
            else if (type == u"status")
                StatusResponse::fromJson(value);
            else
                APIErrorResponse::fromJson(value);
        },
        &error);
    QVERIFY(failed);
    QCOMPARE(error.description(), description);
}

// Runs the slots with a core application only, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestPayloads)
#include "tst_payloads.moc"
