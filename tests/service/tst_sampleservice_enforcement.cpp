/*
 * Checks the sample service's access rules against a small seeded directory: which members each
 * kind of caller sees on the map and in search, how approximate locations are rounded and street
 * addresses withheld, and which roles may hide, restore or change roles. It also covers
 * friendships, blocks, reports, avatar uploads, profile edits and the data export. Qt Test calls
 * init before every test function, so each test starts a fresh service seeded by enforcementSeed
 * and signs in the admin, the moderator and member 3. The Caller values double as member ids, so
 * email() and token() line up with the seeded records. act posts a user_id-targeted request as a
 * caller, and the moderation log is read back through the control path's state.
 */
#include <algorithm>

#include <QTest>

#include "ServiceTestClient.h"

using namespace knackmap::sample;
using namespace knackmap::sample::testing;

namespace {

// Every seeded member shares this password, so init and the tests can sign in as any of them.
const QString kPassword = QStringLiteral("enforcement password");

// Each value equals a seeded member id: Admin is member 1, Moderator member 2 and Viewer member 3.
// Anonymous (0) gets no entry in m_tokens, so token(Anonymous) yields an empty QString and the
// request goes out without a session.
enum Caller
{
    Anonymous = 0,
    Admin = 1,
    Moderator = 2,
    Viewer = 3,
};

// Builds the stored-password JSON that every member record carries, with the salt and hash encoded
// as Base64 text.
QJsonObject passwordRecord()
{
    // Being static, the 1000-iteration hash is computed on the first call only, and all members
    // then share the same salt and hash.
    static const PasswordHash hash = PasswordHash::make(kPassword, 1000);
    return {{"algorithm", "pbkdf2-sha256"},
            {"iterations", hash.iterations},
            {"salt", QString::fromLatin1(hash.salt.toBase64())},
            {"hash", QString::fromLatin1(hash.hash.toBase64())}};
}

// Builds one seeded member record. The defaults describe a public profile in Berlin, visible on
// the map, with an exact location. overrides replace or add profile keys, and relations add
// record-level keys such as friends, requests_sent or blocked.
QJsonObject member(qint64 id, const char *role, const QJsonObject &overrides,
                   const QJsonObject &relations = {})
{
    QJsonObject profile{{"display_name", QStringLiteral("Member %1").arg(id)},
                        {"headline", ""},
                        {"bio", ""},
                        {"street_address", QStringLiteral("%1 Sample Street").arg(id)},
                        {"city", "Berlin"},
                        {"country", "Germany"},
                        {"latitude", 52.52},
                        {"longitude", 13.405},
                        {"is_visible_on_map", true},
                        {"account_type", "individual"},
                        {"map_visibility", "public"},
                        {"location_precision", "exact"},
                        {"pin_color_hex", "#2563EB"},
                        {"pin_symbol_name", "person.crop.circle.fill"},
                        {"skills", QJsonArray()},
                        {"social_links", QJsonArray()},
                        {"spoken_languages", QJsonArray()},
                        {"mac_computers", QJsonArray()},
                        {"main_computer", ""},
                        {"main_os_version", ""},
                        {"apple_devices", QJsonArray()}};
    // insert replaces existing keys. For member 11, this swaps in 48.8566/2.3522 and sets
    // location_precision to approximate.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        profile.insert(it.key(), it.value());
    // The email pattern must match email() in the test class, because init signs in by it.
    QJsonObject record{{"id", id},
                       {"email", QStringLiteral("m%1@test.example").arg(id)},
                       {"password", passwordRecord()},
                       {"role", role},
                       {"profile", profile}};
    // Relations belong to the account record, not to its profile, so they are merged here and not
    // into profile.
    for (auto it = relations.begin(); it != relations.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// A small directory with one member for every visibility rule, seen from member 3.
SeedDocuments enforcementSeed()
{
    // The admin, the moderator and member 15 are kept off the map with this override. Because of
    // it, staff never show up as targets in the visibility lists.
    const QJsonObject hidden{{"is_visible_on_map", false}};
    // The seeded relations drive the visibility rows. Member 3 is friends with 12, has asked 20
    // and has blocked 19. Member 17 has asked 3, and member 18 has blocked 3.
    const QJsonArray members{
        member(1, "admin", hidden),
        member(2, "moderator", hidden),
        member(3, "user", {},
               {{"friends", QJsonArray{12}}, {"requests_sent", QJsonArray{20}}, {"blocked", QJsonArray{19}}}),
        member(10, "user", {}),
        member(11, "user",
               {{"location_precision", "approximate"}, {"latitude", 48.8566}, {"longitude", 2.3522}}),
        member(12, "user", {{"map_visibility", "friends"}}),
        member(13, "user", {{"map_visibility", "friends"}}),
        member(14, "user", {{"map_visibility", "hidden"}}),
        member(15, "user", hidden),
        member(16, "user", {{"moderation_hidden", true}}),
        member(17, "user", {{"map_visibility", "friends"}}, {{"requests_sent", QJsonArray{3}}}),
        member(18, "user", {}, {{"blocked", QJsonArray{3}}}),
        member(19, "user", {}),
        member(20, "user", {}),
    };
    SeedDocuments seed;
    // The service reads the members under a top-level "members" key.
    seed.members = QJsonDocument(QJsonObject{{"members", members}}).toJson();
    // The catalogue starts with two skills. profileUpdate expects "swift" to match id 1 despite
    // the case and "Soldering" to be added as a third entry.
    seed.skills = R"({"skills": [{"id": 1, "name": "Swift"}, {"id": 2, "name": "Logic Pro"}]})";
    // The minimum_supported value of 1.0 set here is what the faults tests expect as the seed
    // policy.
    seed.config = R"({"app_version": {"minimum_supported": "1.0"}})";
    return seed;
}

// Builds the full body that member 3 sends to PUT me/profile. The blank "  " entry in
// mac_computers is expected to be dropped on save. Because location_precision is approximate,
// others see the saved coordinates rounded.
QJsonObject savedProfile(const QJsonObject &changes = {})
{
    QJsonObject body{
        {"account_type", "business"},
        {"apple_devices", QJsonArray{"iPhone 15"}},
        {"bio", "Repairs and upgrades."},
        {"city", "Hamburg"},
        {"country", "Germany"},
        {"display_name", "Vera Viewer"},
        {"headline", "Mac repair"},
        {"is_visible_on_map", true},
        {"location_precision", "approximate"},
        {"mac_computers", QJsonArray{"Mac mini (M4, 2024)", "  "}},
        {"main_computer", "Mac mini (M4, 2024)"},
        {"main_os_version", "macOS 15 Sequoia"},
        {"map_visibility", "public"},
        {"pin_color_hex", "#16A34A"},
        {"pin_symbol_name", "hammer.fill"},
        {"skills", QJsonArray{QJsonObject{{"level", "expert"}, {"name", "swift"}},
                              QJsonObject{{"level", "learning"}, {"name", "Soldering"}}}},
        {"social_links", QJsonArray{QJsonObject{{"title", "GitHub"}, {"url", "https://github.com/vera"}}}},
        {"spoken_languages", QJsonArray{"German", "English"}},
        {"street_address", "7 Harbour Road"},
        {"website", "https://vera.example"}};
    // A null value in changes removes the key, so a row can send a profile that lacks a field. For
    // example, {"website", null} sends no website at all.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            body.remove(it.key()); // null: leave the field out
        else
            body.insert(it.key(), it.value());
    }
    return body;
}

} // namespace

// What the service enforces: who sees whom, rounded locations, and who may moderate.
class TestSampleServiceEnforcement : public QObject
{
    Q_OBJECT

    RunningService m_running;
    // Session tokens keyed by Caller, refilled in every init.
    QHash<int, QString> m_tokens;

    // The client belongs to m_running and is replaced whenever init starts a new service.
    ServiceTestClient *client() { return m_running.client.get(); }
    QString token(int viewer) { return m_tokens.value(viewer); }
    QString email(qint64 id) const { return QStringLiteral("m%1@test.example").arg(id); }

    // The target id goes into the body as user_id, overwriting any user_id already in extra. The
    // post uses the caller's session, or none for Anonymous.
    HttpResult act(int viewer, const char *path, qint64 target, const QJsonObject &extra = {})
    {
        QJsonObject body = extra;
        body.insert(QStringLiteral("user_id"), target);
        return client()->post(QString::fromLatin1(path), body, token(viewer));
    }

private Q_SLOTS:
    // Reassigning m_running replaces the previous test's service, so state changes from one test
    // never reach the next. A failed QVERIFY here fails the current test function.
    void init()
    {
        SampleServiceOptions options;
        options.seed = enforcementSeed();
        m_running = RunningService::start(options);
        QVERIFY(m_running);
        m_tokens.clear();
        // Anonymous is skipped because a signed-out caller has no session.
        for (int viewer : {Admin, Moderator, Viewer}) {
            m_tokens.insert(viewer, client()->signIn(email(viewer), kPassword));
            QVERIFY(!m_tokens.value(viewer).isEmpty());
        }
    }

    // The status column holds the friendship_status the target must carry in the lists, and an
    // empty status means the target must be absent. For example, friends-only member 12 is missing
    // signed out and for the moderator. Member 3, a friend, sees them as "friends", and the admin
    // sees them as "none".
    void visibility_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("status"); // empty: not sent at all
        // Each row gives the expected status for the four callers in the order signed out, member,
        // moderator, admin.
        const struct
        {
            const char *name;
            int target;
            const char *anonymous, *member, *moderator, *admin;
        } rows[] = {
            {"public", 10, "none", "none", "none", "none"},
            {"friends only, a friend", 12, "", "friends", "", "none"},
            {"friends only, no friend", 13, "", "", "", "none"},
            {"hidden from the map", 14, "", "", "", "none"},
            {"not visible on the map", 15, "", "", "", "none"},
            {"hidden by moderation", 16, "", "", "", "none"},
            {"friends only, asked the member", 17, "", "pendingReceived", "", "none"},
            {"has blocked the member", 18, "none", "", "none", "none"},
            {"blocked by the member", 19, "none", "", "none", "none"},
            {"asked by the member", 20, "none", "pendingSent", "none", "none"},
            {"the member", 3, "none", "none", "none", "none"},
        };
        // Each of the 11 rows expands into four test rows, 44 in all, named after the row and the
        // caller.
        for (const auto &row : rows) {
            QTest::addRow("%s, signed out", row.name) << int(Anonymous) << row.target << row.anonymous;
            QTest::addRow("%s, as member", row.name) << int(Viewer) << row.target << row.member;
            QTest::addRow("%s, as moderator", row.name) << int(Moderator) << row.target << row.moderator;
            QTest::addRow("%s, as admin", row.name) << int(Admin) << row.target << row.admin;
        }
    }

    // Both list endpoints must agree. found stays empty when the target is not in a list.
    void visibility()
    {
        QFETCH(int, viewer);
        QFETCH(int, target);
        QFETCH(QString, status);
        for (const char *path : {"profiles/map", "profiles/search"}) {
            const HttpResult list = client()->get(QString::fromLatin1(path), token(viewer));
            QCOMPARE(list.status, 200);
            QJsonObject found;
            for (const QJsonValue &value : list.array()) {
                if (value.toObject().value(u"id").toInt() == target)
                    found = value.toObject();
            }
            // Presence must match the row: absent exactly when the expected status is empty.
            QCOMPARE(found.isEmpty(), status.isEmpty());
            if (!status.isEmpty())
                QCOMPARE(found.value(u"friendship_status").toString(), status);
        }
        // Acting on a member one may not see answers as if there were no such member.
        if (viewer == Viewer && status.isEmpty())
            QCOMPARE(act(Viewer, "reports", target, {{"reason", "spam"}, {"details", ""}}).status, 404);
    }

    // The admin is included to show that even staff get the rounded coordinate.
    void approximateLocationsAreRoundedForOthers_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::newRow("signed out") << int(Anonymous);
        QTest::newRow("member") << int(Viewer);
        QTest::newRow("admin") << int(Admin);
    }

    // Member 11 is stored at 48.8566/2.3522 with approximate precision, and others see it at one
    // decimal place, as 48.9 and 2.4. Its street address is blanked for them. Member 10, with an
    // exact location, keeps 52.52.
    void approximateLocationsAreRoundedForOthers()
    {
        QFETCH(int, viewer);
        const QJsonObject approximate = client()->profileInList(11, token(viewer));
        QCOMPARE(approximate.value(u"latitude").toDouble(), 48.9);
        QCOMPARE(approximate.value(u"longitude").toDouble(), 2.4);
        QCOMPARE(approximate.value(u"street_address").toString(), QString());
        const QJsonObject exact = client()->profileInList(10, token(viewer));
        QCOMPARE(exact.value(u"latitude").toDouble(), 52.52);

        // The map area is matched against the shown, rounded coordinate: 48.8566 is outside this box.
        const QUrlQuery box{{QStringLiteral("min_lat"), QStringLiteral("48.88")},
                            {QStringLiteral("max_lat"), QStringLiteral("48.95")},
                            {QStringLiteral("min_lon"), QStringLiteral("2.3")},
                            {QStringLiteral("max_lon"), QStringLiteral("2.5")}};
        // The box holds 48.9 but neither 48.8566 nor any Berlin member at 52.52, so exactly member
        // 11 must come back.
        const QJsonArray inBox = client()->get(QStringLiteral("profiles/search"), token(viewer), box).array();
        QCOMPARE(inBox.size(), 1);
        QCOMPARE(inBox.first().toObject().value(u"id").toInt(), 11);
    }

    // The address is empty for every other viewer, even the admin and a friend. Only member 3
    // looking at its own entry gets "3 Sample Street".
    void streetAddressOnlyInOwnProfile_data()
    {
        QTest::addColumn<int>("viewer");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("address");
        QTest::newRow("exact, signed out") << int(Anonymous) << 10 << "";
        QTest::newRow("exact, as member") << int(Viewer) << 10 << "";
        QTest::newRow("exact, as moderator") << int(Moderator) << 10 << "";
        QTest::newRow("exact, as admin") << int(Admin) << 10 << "";
        QTest::newRow("exact, a friend") << int(Viewer) << 12 << "";
        QTest::newRow("approximate, as admin") << int(Admin) << 11 << "";
        QTest::newRow("the member's own") << int(Viewer) << 3 << "3 Sample Street";
    }

    // The target must appear in both lists. QVERIFY2 names the failing path.
    void streetAddressOnlyInOwnProfile()
    {
        QFETCH(int, viewer);
        QFETCH(int, target);
        QFETCH(QString, address);
        for (const char *path : {"profiles/map", "profiles/search"}) {
            const QJsonArray list = client()->get(QString::fromLatin1(path), token(viewer)).array();
            const auto found = std::find_if(list.begin(), list.end(), [target](const QJsonValue &value) {
                return value.toObject().value(u"id").toInt() == target;
            });
            QVERIFY2(found != list.end(), path);
            // Present and empty for others, so that every client decodes the same fields.
            QVERIFY(found->toObject().contains(u"street_address"));
            QCOMPARE(found->toObject().value(u"street_address").toString(), address);
        }
    }

    // Member 11 signs in as itself, with a session kept outside m_tokens. Its own profile and its
    // own list entry keep the exact coordinates and address that others see rounded or blank.
    void ownProfileIsExact()
    {
        const QString own = client()->signIn(email(11), kPassword);
        const QJsonObject profile = client()->get(QStringLiteral("me/profile"), own).object();
        QCOMPARE(profile.value(u"latitude").toDouble(), 48.8566);
        QCOMPARE(profile.value(u"street_address").toString(), QStringLiteral("11 Sample Street"));
        QCOMPARE(client()->profileInList(11, own).value(u"longitude").toDouble(), 2.3522);
    }

    // Every row targets member 10. Status 401 means signed out, 403 means the caller lacks the
    // role, and 400 means an unknown role name.
    void roles_data()
    {
        QTest::addColumn<int>("caller");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::newRow("member hides") << int(Viewer) << "profiles/delete"
                                      << "" << 403;
        QTest::newRow("member restores") << int(Viewer) << "profiles/restore"
                                         << "" << 403;
        QTest::newRow("signed out hides") << int(Anonymous) << "profiles/delete"
                                          << "" << 401;
        QTest::newRow("moderator hides") << int(Moderator) << "profiles/delete"
                                         << "" << 200;
        QTest::newRow("admin hides") << int(Admin) << "profiles/delete"
                                     << "" << 200;
        QTest::newRow("member sets a role") << int(Viewer) << "users/role"
                                            << "moderator" << 403;
        QTest::newRow("moderator sets a role") << int(Moderator) << "users/role"
                                               << "moderator" << 403;
        QTest::newRow("signed out sets a role") << int(Anonymous) << "users/role"
                                                << "moderator" << 401;
        QTest::newRow("admin sets a role") << int(Admin) << "users/role"
                                           << "moderator" << 200;
        QTest::newRow("admin sets an unknown role") << int(Admin) << "users/role"
                                                    << "owner" << 400;
    }

    // The admin's view of member 10 afterwards shows whether the call took effect. For
    // profiles/delete, the moderation_hidden flag is set and member 10 drops out of the signed-out
    // list. For users/role, the role changes only on 200 and otherwise stays "user".
    void roles()
    {
        QFETCH(int, caller);
        QFETCH(QString, path);
        QFETCH(QString, role);
        QFETCH(int, status);
        QJsonObject extra;
        // Rows without a role send only user_id.
        if (!role.isEmpty())
            extra.insert(QStringLiteral("role"), role);
        const HttpResult result = act(caller, qPrintable(path), 10, extra);
        QCOMPARE(result.status, status);
        const QJsonObject seenByAdmin = client()->profileInList(10, token(Admin));
        const bool applied = status == 200;
        if (path == u"profiles/delete") {
            QCOMPARE(seenByAdmin.value(u"moderation_hidden").toBool(), applied);
            // profileInList without a token is the signed-out view, which no longer lists a member
            // hidden by moderation.
            QCOMPARE(client()->profileInList(10).isEmpty(), applied);
        } else {
            QCOMPARE(seenByAdmin.value(u"role").toString(), applied ? role : QStringLiteral("user"));
        }
    }

    // After a moderator hides member 10 and then restores them, member 3 sees them again with
    // moderation_hidden false.
    void hiddenProfileComesBackWhenRestored()
    {
        QCOMPARE(act(Moderator, "profiles/delete", 10).status, 200);
        QVERIFY(client()->profileInList(10, token(Viewer)).isEmpty());
        QCOMPARE(act(Moderator, "profiles/restore", 10).status, 200);
        QCOMPARE(client()->profileInList(10, token(Viewer)).value(u"moderation_hidden").toBool(), false);
    }

    void roleChangesTakeEffectAtOnce()
    {
        // The role is read from the account on every request, not from the session that was issued.
        QCOMPARE(act(Viewer, "profiles/delete", 10).status, 403);
        // Member 3's existing token gains moderator rights as soon as the admin promotes the
        // account.
        QCOMPARE(act(Admin, "users/role", Viewer, {{"role", "moderator"}}).status, 200);
        QCOMPARE(act(Viewer, "profiles/delete", 10).status, 200);
        // Demoting member 2 removes its rights for the session it already holds, so restore
        // answers 403.
        QCOMPARE(act(Admin, "users/role", Moderator, {{"role", "user"}}).status, 200);
        QCOMPARE(act(Moderator, "profiles/restore", 10).status, 403);
        // The last administrator cannot step down.
        QCOMPARE(act(Admin, "users/role", Admin, {{"role", "user"}}).status, 409);
    }

    // Member 10 signs in, so the test can check both sides of the request and answer the request
    // as member 10.
    void friendRequestAndAnswer()
    {
        const QString other = client()->signIn(email(10), kPassword);
        QCOMPARE(act(Viewer, "friends/accept", 10).status, 409); // nothing to accept yet
        QCOMPARE(act(Viewer, "friends/request", 10).object().value(u"status").toString(),
                 QStringLiteral("pending"));
        QCOMPARE(client()->profileInList(10, token(Viewer)).value(u"friendship_status").toString(),
                 QStringLiteral("pendingSent"));
        QCOMPARE(client()->profileInList(3, other).value(u"friendship_status").toString(),
                 QStringLiteral("pendingReceived"));
        // Member 10 accepts by naming the requester, member 3, as user_id.
        QCOMPARE(client()->post(QStringLiteral("friends/accept"), {{"user_id", 3}}, other).status, 200);
        QCOMPARE(client()->profileInList(10, token(Viewer)).value(u"friendship_status").toString(),
                 QStringLiteral("friends"));
        const HttpResult friends =
            client()->get(QStringLiteral("profiles/search"), token(Viewer),
                          QUrlQuery{{QStringLiteral("scope"), QStringLiteral("friends")}});
        QList<int> ids;
        for (const QJsonValue &value : friends.array())
            ids.append(value.toObject().value(u"id").toInt());
        std::sort(ids.begin(), ids.end());
        // The friends scope returns the seeded friend 12 and the new friend 10. The ids are sorted
        // because the list order is not asserted.
        QCOMPARE(ids, (QList<int>{10, 12}));

        // Removing friend 12 ends that friendship, which drives the visibility check that follows.
        QCOMPARE(act(Viewer, "friends/remove", 12).status, 200);
        // A friends-only member is out of sight again once the friendship ends.
        QVERIFY(client()->profileInList(12, token(Viewer)).isEmpty());
        // Accepting the request of a friends-only member who asked makes them visible as a friend.
        QCOMPARE(act(Viewer, "friends/accept", 17).status, 200);
        QCOMPARE(client()->profileInList(17, token(Viewer)).value(u"friendship_status").toString(),
                 QStringLiteral("friends"));
    }

    // The admin row shows that a block hides the other member even from a caller who otherwise
    // sees every member.
    void blockingSeparatesBothSides_data()
    {
        QTest::addColumn<int>("blocker");
        QTest::newRow("a member") << int(Viewer);
        QTest::newRow("an administrator") << int(Admin);
    }

    // A pending friend request is sent first, and the block then answers with status "blocked".
    // Afterwards, new requests in either direction answer 404 as if the member did not exist. The
    // moderation log holds one block entry that keeps the details as sent.
    void blockingSeparatesBothSides()
    {
        QFETCH(int, blocker);
        const QString other = client()->signIn(email(10), kPassword);
        QCOMPARE(act(blocker, "friends/request", 10).status, 200);
        const HttpResult blocked =
            act(blocker, "friends/block", 10, {{"reason", "harassment"}, {"details", "spam DMs"}});
        QCOMPARE(blocked.object().value(u"status").toString(), QStringLiteral("blocked"));
        // The blocked member leaves the blocker's map and search results, as the block sheet promises.
        for (const char *path : {"profiles/map", "profiles/search"}) {
            const QJsonArray list = client()->get(QString::fromLatin1(path), token(blocker)).array();
            // Requiring a non-empty list stops the id check below from passing trivially.
            QVERIFY(!list.isEmpty());
            for (const QJsonValue &value : list)
                QVERIFY2(value.toObject().value(u"id").toInt() != 10, path);
        }
        QCOMPARE(act(blocker, "friends/request", 10).status, 404);
        QVERIFY(client()->profileInList(blocker, other).isEmpty());
        QCOMPARE(client()->post(QStringLiteral("friends/request"), {{"user_id", blocker}}, other).status,
                 404);

        // The control path's state includes the moderation log. The friend request adds nothing to
        // it, so only the block is counted.
        const QJsonArray log =
            client()->control("GET", QStringLiteral("state")).object().value(u"moderation").toArray();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value(u"kind").toString(), QStringLiteral("block"));
        QCOMPARE(log.first().toObject().value(u"details").toString(), QStringLiteral("spam DMs"));
    }

    // Reasons are snake_case, so the camelCase spelling is a 400. An unknown target is a 404, and
    // reporting oneself is a 422.
    void reportsAreRecorded_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("sexual content") << "sexual_content" << qint64(10) << 200;
        QTest::newRow("other") << "other" << qint64(11) << 200;
        QTest::newRow("reason in camel case") << "sexualContent" << qint64(10) << 400;
        QTest::newRow("unknown member") << "spam" << qint64(4242) << 404;
        QTest::newRow("oneself") << "spam" << qint64(3) << 422;
    }

    // The details carry surrounding spaces and must be logged exactly as typed. A log entry
    // appears only on success.
    void reportsAreRecorded()
    {
        QFETCH(QString, reason);
        QFETCH(qint64, target);
        QFETCH(int, status);
        const HttpResult result =
            act(Viewer, "reports", target, {{"reason", reason}, {"details", "  as typed  "}});
        QCOMPARE(result.status, status);
        const QJsonArray log =
            client()->control("GET", QStringLiteral("state")).object().value(u"moderation").toArray();
        QCOMPARE(log.size(), status == 200 ? 1 : 0);
        if (status == 200) {
            const QJsonObject record = log.first().toObject();
            QCOMPARE(record.value(u"kind").toString(), QStringLiteral("report"));
            QCOMPARE(record.value(u"user_id").toInteger(), target);
            // by is the reporter's id, here 3 for the Viewer.
            QCOMPARE(record.value(u"by").toInteger(), qint64(Viewer));
            QCOMPARE(record.value(u"reason").toString(), reason);
            QCOMPARE(record.value(u"details").toString(), QStringLiteral("  as typed  "));
        }
    }

    // Every upload claims the extension jpg. The served Content-Type must follow the bytes, so the
    // PNG row expects image/png. Bytes that are no image give 422, while input that is not Base64
    // and empty input give 400.
    void avatarUpload_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoded"); // overrides the Base64 of bytes when set
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0 jpeg body", 15) << "" << 200
                              << QByteArray("image/jpeg");
        QTest::newRow("png named jpg")
            << QByteArray("\x89PNG\r\n\x1A\n png body", 17) << "" << 200 << QByteArray("image/png");
        QTest::newRow("text") << QByteArray("just some text") << "" << 422 << QByteArray();
        QTest::newRow("not base64") << QByteArray() << "***" << 400 << QByteArray();
        QTest::newRow("empty") << QByteArray() << "" << 400 << QByteArray();
    }

    void avatarUpload()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoded);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        // Rows with encoded set send that text as is, and all other rows send the Base64 of bytes.
        const QString data = encoded.isEmpty() ? QString::fromLatin1(bytes.toBase64()) : encoded;
        const HttpResult result = client()->post(
            QStringLiteral("me/avatar"), {{"file_extension", "jpg"}, {"image_data", data}}, token(Viewer));
        QCOMPARE(result.status, status);
        const QString ownUrl = client()
                                   ->get(QStringLiteral("me/profile"), token(Viewer))
                                   .object()
                                   .value(u"avatar_url")
                                   .toString();
        // A refused upload leaves the own profile without an avatar_url.
        if (status != 200) {
            QVERIFY(ownUrl.isEmpty());
            return;
        }
        // The returned URL points at the running service on the loopback address and its actual
        // port.
        const QUrl url(result.object().value(u"avatar_url").toString());
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), int(m_running.service->port()));
        QCOMPARE(ownUrl, url.toString());
        // The signed-out list shows the same URL as the owner's profile.
        QCOMPARE(client()->profileInList(3).value(u"avatar_url").toString(), url.toString());
        // The stored picture is fetched back, and its body and Content-Type must match what was
        // uploaded.
        const HttpResult served = client()->send("GET", url.path(), {}, {}, {}, false);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, bytes);
        QCOMPARE(served.header("Content-Type"), contentType);

        // A new picture replaces the old one, which is gone.
        const QByteArray next("\xFF\xD8\xFF\xE1 second", 12);
        QCOMPARE(client()
                     ->post(QStringLiteral("me/avatar"),
                            {{"file_extension", "jpg"}, {"image_data", QString::fromLatin1(next.toBase64())}},
                            token(Viewer))
                     .status,
                 200);
        // The second upload replaces the first, so the old URL now answers 404.
        QCOMPARE(client()->send("GET", url.path(), {}, {}, {}, false).status, 404);
    }

    // Each row changes savedProfile, and leaveOut removes a key. The empty row sends no
    // coordinates, so the stored ones stay. Shape errors such as an unknown level or a missing
    // list give 400, while bad content such as blanks, out-of-range values or missing schemes
    // gives 422.
    void profileUpdate_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("status");
        const QJsonValue leaveOut(QJsonValue::Null);
        QTest::newRow("full profile with coordinates")
            << QJsonObject{{"latitude", 53.56}, {"longitude", 9.99}} << 200;
        QTest::newRow("without coordinates keeps them") << QJsonObject{} << 200;
        QTest::newRow("website and e-mail left out") << QJsonObject{{"website", leaveOut}} << 200;
        QTest::newRow("social link without scheme")
            << QJsonObject{{"social_links",
                            QJsonArray{QJsonObject{{"title", "Site"}, {"url", "vera.example"}}}}}
            << 422;
        QTest::newRow("skill without name")
            << QJsonObject{{"skills", QJsonArray{QJsonObject{{"level", "expert"}, {"name", " "}}}}} << 422;
        QTest::newRow("unknown skill level")
            << QJsonObject{{"skills", QJsonArray{QJsonObject{{"level", "guru"}, {"name", "Swift"}}}}} << 400;
        QTest::newRow("blank display name") << QJsonObject{{"display_name", "   "}} << 422;
        QTest::newRow("latitude out of range") << QJsonObject{{"latitude", 91.0}, {"longitude", 0.0}} << 422;
        QTest::newRow("list field missing") << QJsonObject{{"spoken_languages", leaveOut}} << 400;
        QTest::newRow("website without scheme") << QJsonObject{{"website", "vera.example"}} << 422;
    }

    // A refused save must return an error message and leave me/profile exactly as it was. An
    // accepted save returns the stored profile itself.
    void profileUpdate()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(int, status);
        const QJsonObject before = client()->get(QStringLiteral("me/profile"), token(Viewer)).object();
        const HttpResult result =
            client()->put(QStringLiteral("me/profile"), savedProfile(changes), token(Viewer));
        QCOMPARE(result.status, status);
        const QJsonObject after = client()->get(QStringLiteral("me/profile"), token(Viewer)).object();
        if (status != 200) {
            QVERIFY(!result.errorMessage().isEmpty());
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(result.object(), after);
        QCOMPARE(after.value(u"display_name").toString(), QStringLiteral("Vera Viewer"));
        // The initials come from the two words of "Vera Viewer".
        QCOMPARE(after.value(u"avatar_initials").toString(), QStringLiteral("VV"));
        QCOMPARE(after.value(u"account_type").toString(), QStringLiteral("business"));
        // The blank second entry of mac_computers was dropped on save.
        QCOMPARE(after.value(u"mac_computers").toArray(), QJsonArray{"Mac mini (M4, 2024)"});
        // The latitude is 53.56 when the row sent coordinates and otherwise the seeded 52.52.
        const double expectedLat = changes.contains(u"latitude") ? 53.56 : 52.52;
        QCOMPARE(after.value(u"latitude").toDouble(), expectedLat);
        QCOMPARE(after.contains(u"website"), !changes.contains(u"website"));
        // Skills take the catalogue's ids; a new name joins the catalogue.
        const QJsonArray skills = after.value(u"skills").toArray();
        QCOMPARE(skills.size(), 2);
        QCOMPARE(skills.at(0).toObject().value(u"id").toInt(), 1);
        QCOMPARE(skills.at(0).toObject().value(u"level").toString(), QStringLiteral("expert"));
        const QJsonArray catalogue =
            client()->get(QStringLiteral("skills")).object().value(u"skills").toArray();
        QCOMPARE(catalogue.size(), 3);
        QCOMPARE(catalogue.last().toObject().value(u"name").toString(), QStringLiteral("Soldering"));
        QCOMPARE(skills.at(1).toObject().value(u"id").toInt(),
                 catalogue.last().toObject().value(u"id").toInt());
        // Others now see the approximate location rounded.
        const QJsonObject seen = client()->profileInList(3);
        QCOMPARE(seen.value(u"street_address").toString(), QString());
        // The approximate precision from savedProfile rounds the location for the signed-out view:
        // 53.56 shows as 53.6 and 52.52 as 52.5.
        QCOMPARE(seen.value(u"latitude").toDouble(), changes.contains(u"latitude") ? 53.6 : 52.5);
    }

    // A report is filed first so the export has one moderation entry. The other counts come from
    // the seed: friend 12, a request sent to 20, a request received from 17 and the block of 19.
    void exportHoldsTheMembersData()
    {
        QCOMPARE(act(Viewer, "reports", 10, {{"reason", "spam"}, {"details", "ads"}}).status, 200);
        const HttpResult result = client()->get(QStringLiteral("me/export"), token(Viewer));
        QCOMPARE(result.status, 200);
        const QJsonObject document = result.object();
        QCOMPARE(document.value(u"account").toObject().value(u"email").toString(), email(3));
        QCOMPARE(document.value(u"profile").toObject().value(u"id").toInt(), 3);
        QCOMPARE(document.value(u"friends").toArray().size(), 1);
        QCOMPARE(document.value(u"friend_requests_sent").toArray().first().toObject().value(u"id").toInt(),
                 20);
        QCOMPARE(
            document.value(u"friend_requests_received").toArray().first().toObject().value(u"id").toInt(),
            17);
        QCOMPARE(document.value(u"blocked").toArray().first().toObject().value(u"id").toInt(), 19);
        QCOMPARE(document.value(u"reports_and_blocks").toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSampleServiceEnforcement)
#include "tst_sampleservice_enforcement.moc"
