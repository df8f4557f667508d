#include "SampleDirectory.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>

static void initSeedResources()
{
    Q_INIT_RESOURCE(sample_service_seed);
}

namespace knackmap::sample {

namespace {

// When the seed does not say: 2025-01-01 00:00 UTC, in seconds since 2001-01-01 UTC.
constexpr double kSeedAccountsCreatedAt = 757382400.0;

QString readFile(const QString &path, QByteArray *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    *out = file.readAll();
    return {};
}

bool isHttpUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QString joined(const QStringList &list)
{
    return list.join(u' ');
}

bool containsFolded(const QString &haystack, const QString &needle)
{
    return needle.isEmpty() || haystack.contains(needle, Qt::CaseInsensitive);
}

// Strict reading of one JSON object: a wrong type is a malformed request (400), a value outside what the
// service accepts is unprocessable (422).
class FieldReader
{
public:
    FieldReader(const QJsonObject &object, bool requireAll) : m_object(object), m_requireAll(requireAll) {}

    QString error;
    int status = 400;

    // Returns false when the key is absent (or null where allowed) and nothing needs reading.
    bool present(QLatin1StringView key, bool required)
    {
        if (!error.isEmpty())
            return false;
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd() || it->isNull()) {
            if (required && m_requireAll)
                fail(400, QStringLiteral("The field \"%1\" is missing.").arg(key));
            return false;
        }
        return true;
    }

    void text(QLatin1StringView key, QString &out, int maxLength, bool required = true)
    {
        if (!present(key, required))
            return;
        const QJsonValue value = m_object.value(key);
        if (!value.isString())
            return fail(400, QStringLiteral("The field \"%1\" must be a text.").arg(key));
        QString read = value.toString();
        if (read.size() > maxLength)
            return fail(
                422,
                QStringLiteral("The field \"%1\" is longer than %2 characters.").arg(key).arg(maxLength));
        out = std::move(read);
    }

    void boolean(QLatin1StringView key, bool &out, bool required = true)
    {
        if (!present(key, required))
            return;
        const QJsonValue value = m_object.value(key);
        if (!value.isBool())
            return fail(400, QStringLiteral("The field \"%1\" must be true or false.").arg(key));
        out = value.toBool();
    }

    void number(QLatin1StringView key, double &out, double limit)
    {
        if (!present(key, false))
            return;
        const QJsonValue value = m_object.value(key);
        if (!value.isDouble())
            return fail(400, QStringLiteral("The field \"%1\" must be a number.").arg(key));
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < -limit || number > limit)
            return fail(422,
                        QStringLiteral("The field \"%1\" must lie between -%2 and %2.").arg(key).arg(limit));
        out = number;
    }

    void textList(QLatin1StringView key, QStringList &out, int maxItems, int maxLength)
    {
        if (!present(key, true))
            return;
        const QJsonValue value = m_object.value(key);
        if (!value.isArray())
            return fail(400, QStringLiteral("The field \"%1\" must be a list of texts.").arg(key));
        const QJsonArray array = value.toArray();
        if (array.size() > maxItems)
            return fail(
                422, QStringLiteral("The field \"%1\" holds more than %2 entries.").arg(key).arg(maxItems));
        QStringList result;
        for (const QJsonValue &item : array) {
            if (!item.isString())
                return fail(400, QStringLiteral("The field \"%1\" must be a list of texts.").arg(key));
            const QString entry = item.toString().trimmed();
            if (entry.size() > maxLength)
                return fail(422, QStringLiteral("An entry of \"%1\" is too long.").arg(key));
            if (!entry.isEmpty())
                result.append(entry);
        }
        out = result;
    }

    template <typename Check>
    void choice(QLatin1StringView key, QString &out, Check isValid, bool required = true)
    {
        if (!present(key, required))
            return;
        QString value;
        text(key, value, 64, required);
        if (!error.isEmpty())
            return;
        if (!isValid(value))
            return fail(400,
                        QStringLiteral("The field \"%1\" has the unknown value \"%2\".").arg(key, value));
        out = value;
    }

    QJsonArray objectList(QLatin1StringView key, int maxItems)
    {
        if (!present(key, true))
            return {};
        const QJsonValue value = m_object.value(key);
        if (!value.isArray()) {
            fail(400, QStringLiteral("The field \"%1\" must be a list.").arg(key));
            return {};
        }
        const QJsonArray array = value.toArray();
        if (array.size() > maxItems) {
            fail(422, QStringLiteral("The field \"%1\" holds more than %2 entries.").arg(key).arg(maxItems));
            return {};
        }
        for (const QJsonValue &item : array) {
            if (!item.isObject()) {
                fail(400, QStringLiteral("The field \"%1\" must be a list of objects.").arg(key));
                return {};
            }
        }
        return array;
    }

    void fail(int code, const QString &message)
    {
        if (error.isEmpty()) {
            status = code;
            error = message;
        }
    }

private:
    const QJsonObject &m_object;
    bool m_requireAll;
};

QList<qint64> sortedList(const QHash<qint64, QSet<qint64>> &map, qint64 key)
{
    QList<qint64> list = map.value(key).values();
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

SeedDocuments SeedDocuments::builtIn()
{
    initSeedResources();
    SeedDocuments seed;
    readFile(QStringLiteral(":/knackmap-sample-service/members.json"), &seed.members);
    readFile(QStringLiteral(":/knackmap-sample-service/skills.json"), &seed.skills);
    readFile(QStringLiteral(":/knackmap-sample-service/config.json"), &seed.config);
    return seed;
}

std::optional<SeedDocuments> SeedDocuments::fromDirectory(const QString &path, QString *error)
{
    SeedDocuments seed;
    const QDir dir(path);
    for (const auto &[name, target] :
         {std::pair{"members.json", &seed.members}, std::pair{"skills.json", &seed.skills},
          std::pair{"config.json", &seed.config}}) {
        const QString fault = readFile(dir.filePath(QLatin1StringView(name)), target);
        if (!fault.isEmpty()) {
            *error = fault;
            return std::nullopt;
        }
    }
    return seed;
}

std::optional<SampleDirectory> SampleDirectory::fromSeed(const SeedDocuments &seed, QString *error)
{
    SampleDirectory directory;
    QJsonParseError parseError;

    const QJsonDocument config = QJsonDocument::fromJson(seed.config, &parseError);
    if (!config.isObject()) {
        *error = QStringLiteral("config.json: ") + parseError.errorString();
        return std::nullopt;
    }
    directory.m_config = config.object();

    const QJsonDocument skills = QJsonDocument::fromJson(seed.skills, &parseError);
    if (!skills.isObject() || !skills.object().value(u"skills").isArray()) {
        *error = QStringLiteral("skills.json: expected {\"skills\": [...]}");
        return std::nullopt;
    }
    for (const QJsonValue &value : skills.object().value(u"skills").toArray()) {
        const QJsonObject skill = value.toObject();
        const qint64 id = skill.value(u"id").toInteger();
        const QString name = skill.value(u"name").toString().trimmed();
        if (id <= 0 || name.isEmpty() || directory.m_skillIndex.contains(name.toLower())) {
            *error = QStringLiteral("skills.json: every skill needs a positive id and a unique name");
            return std::nullopt;
        }
        directory.m_skills.append({id, name});
        directory.m_skillIndex.insert(name.toLower(), id);
    }

    const QJsonDocument members = QJsonDocument::fromJson(seed.members, &parseError);
    if (!members.isObject() || !members.object().value(u"members").isArray()) {
        *error = QStringLiteral("members.json: expected {\"members\": [...]}");
        return std::nullopt;
    }
    struct Relations
    {
        qint64 id;
        QJsonArray friends, requests, blocked;
    };
    QList<Relations> relations;
    for (const QJsonValue &value : members.object().value(u"members").toArray()) {
        const QJsonObject record = value.toObject();
        Member member;
        member.id = record.value(u"id").toInteger();
        member.email = record.value(u"email").toString();
        member.demoAccount = record.value(u"demo_account").toBool();
        member.createdAt = record.value(u"created_at").toDouble(kSeedAccountsCreatedAt);
        const auto role = roleFromName(record.value(u"role").toString());
        const QJsonObject password = record.value(u"password").toObject();
        const QString where = QStringLiteral("members.json, member %1: ").arg(member.id);
        if (member.id <= 0 || member.email.isEmpty() || !role || directory.find(member.id) ||
            directory.findByEmail(member.email)) {
            *error = where + QStringLiteral("needs a unique id, a unique e-mail and a known role");
            return std::nullopt;
        }
        member.role = *role;
        if (password.value(u"algorithm").toString() != u"pbkdf2-sha256") {
            *error = where + QStringLiteral("unknown password algorithm");
            return std::nullopt;
        }
        auto hash = std::make_shared<PasswordHash>();
        hash->iterations = password.value(u"iterations").toInt();
        hash->salt = QByteArray::fromBase64(password.value(u"salt").toString().toLatin1());
        hash->hash = QByteArray::fromBase64(password.value(u"hash").toString().toLatin1());
        member.password = std::move(hash);

        const QJsonObject profile = record.value(u"profile").toObject();
        int status = 0;
        QString fault = directory.readEditableFields(profile, member, true, &status);
        FieldReader extra(profile, false);
        extra.choice(QLatin1StringView("membership"), member.membership, isMembership, false);
        extra.boolean(QLatin1StringView("moderation_hidden"), member.moderationHidden, false);
        extra.text(QLatin1StringView("avatar_url"), member.avatarUrl, 2000, false);
        if (fault.isEmpty())
            fault = extra.error;
        if (!fault.isEmpty()) {
            *error = where + fault;
            return std::nullopt;
        }
        const qint64 id = member.id;
        relations.append({id, record.value(u"friends").toArray(), record.value(u"requests_sent").toArray(),
                          record.value(u"blocked").toArray()});
        directory.add(std::move(member));
    }
    for (const Relations &entry : std::as_const(relations)) {
        for (const QJsonValue &other : entry.friends) {
            if (directory.find(other.toInteger()))
                directory.makeFriends(entry.id, other.toInteger());
        }
        for (const QJsonValue &other : entry.requests) {
            if (directory.find(other.toInteger()))
                directory.addRequest(entry.id, other.toInteger());
        }
    }
    for (const Relations &entry : std::as_const(relations)) {
        for (const QJsonValue &other : entry.blocked) {
            if (directory.find(other.toInteger()))
                directory.block(entry.id, other.toInteger());
        }
    }
    return directory;
}

void SampleDirectory::generateMembers(int total, bool distinctTexts, bool allListed)
{
    QList<Member> templates;
    QList<qint64> removed;
    for (const auto &[id, member] : m_members) {
        templates.append(member);
        if (!member.demoAccount)
            removed.append(id);
    }
    for (qint64 id : std::as_const(removed))
        remove(id);
    if (templates.isEmpty())
        return;

    std::mt19937_64 random(0x4b6e61636b6d6170ULL);
    const auto pick = [&random](qsizetype count) { return qsizetype(random() % quint64(count)); };
    const auto shared =
        std::make_shared<const PasswordHash>(PasswordHash::make(QStringLiteral("knackmap-sample-password")));
    std::uniform_real_distribution<double> jitter(-0.35, 0.35);

    while (size() < total) {
        const Member &look = templates.at(pick(templates.size()));
        const Member &place = templates.at(pick(templates.size()));
        const Member &namesake = templates.at(pick(templates.size()));
        Member member = look;
        member.id = 0;
        member.demoAccount = false;
        member.role = random() % 200 == 0 ? Role::Moderator : Role::User;
        member.password = shared;
        const QString first = look.displayName.section(u' ', 0, 0);
        const QString last = namesake.displayName.section(u' ', -1);
        member.displayName = first == last ? first : first + u' ' + last;
        member.city = place.city;
        member.country = place.country;
        member.latitude = std::clamp(place.latitude + jitter(random), -90.0, 90.0);
        member.longitude = std::clamp(place.longitude + jitter(random), -180.0, 180.0);
        member.spokenLanguages = place.spokenLanguages;
        member.moderationHidden = random() % 100 == 0;
        member.avatarUrl.clear();
        member.email.clear();
        member.sharedViewCache.clear();
        if (distinctTexts) {
            // The number the member is made as, in letters, so that names still sort as names do.
            QString word;
            for (qint64 n = size(); n > 0 || word.isEmpty(); n /= 26)
                word.prepend(QChar(u'a' + int(n % 26)));
            for (QString *text : {&member.displayName, &member.headline, &member.bio})
                *text = text->isEmpty() ? word : *text + u' ' + word;
        }
        if (distinctTexts || allListed) {
            member.mapVisibility = MapVisibility::Public;
            member.isVisibleOnMap = true;
            member.moderationHidden = false;
        }
        Member &added = add(std::move(member));
        added.email = QStringLiteral("member%1@generated.knackmap.test").arg(added.id);
        m_emailIndex.insert(added.email, added.id);
        if (added.id > 1 && random() % 2 == 0) {
            const qint64 other = qint64(1 + random() % quint64(added.id - 1));
            if (find(other))
                makeFriends(added.id, other);
        }
    }
}

void SampleDirectory::prepareSharedViews() const
{
    std::vector<const Member *> members;
    members.reserve(m_members.size());
    for (const auto &[id, member] : m_members)
        members.push_back(&member);
    QtConcurrent::blockingMap(members, [](const Member *member) {
        if (member->sharedViewCache.isEmpty())
            member->sharedViewCache = sharedView(*member);
    });
}

const Member *SampleDirectory::find(qint64 id) const
{
    const auto it = m_members.find(id);
    return it == m_members.end() ? nullptr : &it->second;
}

Member *SampleDirectory::find(qint64 id)
{
    const auto it = m_members.find(id);
    return it == m_members.end() ? nullptr : &it->second;
}

const Member *SampleDirectory::findByEmail(const QString &email) const
{
    const auto it = m_emailIndex.constFind(email.trimmed().toLower());
    return it == m_emailIndex.constEnd() ? nullptr : find(*it);
}

Member &SampleDirectory::add(Member member)
{
    if (member.id <= 0)
        member.id = m_nextId;
    m_nextId = std::max(m_nextId, member.id + 1);
    member.avatarUrl = member.avatarUrl.trimmed();
    if (!member.email.isEmpty())
        m_emailIndex.insert(member.email.trimmed().toLower(), member.id);
    const qint64 id = member.id;
    return m_members.insert_or_assign(id, std::move(member)).first->second;
}

void SampleDirectory::remove(qint64 id)
{
    const auto it = m_members.find(id);
    if (it == m_members.end())
        return;
    m_emailIndex.remove(it->second.email.trimmed().toLower());
    for (qint64 other : m_friends.value(id))
        erasePair(m_friends, other, id);
    for (qint64 other : m_sent.value(id))
        erasePair(m_received, other, id);
    for (qint64 other : m_received.value(id))
        erasePair(m_sent, other, id);
    m_friends.remove(id);
    m_sent.remove(id);
    m_received.remove(id);
    m_blocks.remove(id);
    for (auto blockIt = m_blocks.begin(); blockIt != m_blocks.end();) {
        blockIt->remove(id);
        blockIt = blockIt->isEmpty() ? m_blocks.erase(blockIt) : std::next(blockIt);
    }
    m_members.erase(it);
}

void SampleDirectory::insertPair(QHash<qint64, QSet<qint64>> &map, qint64 key, qint64 value)
{
    map[key].insert(value);
}

void SampleDirectory::erasePair(QHash<qint64, QSet<qint64>> &map, qint64 key, qint64 value)
{
    const auto it = map.find(key);
    if (it == map.end())
        return;
    it->remove(value);
    if (it->isEmpty())
        map.erase(it);
}

QString SampleDirectory::friendshipStatus(qint64 viewer, qint64 other) const
{
    if (hasBlocked(viewer, other))
        return QStringLiteral("blocked");
    if (areFriends(viewer, other))
        return QStringLiteral("friends");
    if (hasRequested(viewer, other))
        return QStringLiteral("pendingSent");
    if (hasRequested(other, viewer))
        return QStringLiteral("pendingReceived");
    return QStringLiteral("none");
}

bool SampleDirectory::areFriends(qint64 a, qint64 b) const
{
    const auto it = m_friends.constFind(a);
    return it != m_friends.constEnd() && it->contains(b);
}

bool SampleDirectory::hasRequested(qint64 from, qint64 to) const
{
    const auto it = m_sent.constFind(from);
    return it != m_sent.constEnd() && it->contains(to);
}

bool SampleDirectory::hasBlocked(qint64 blocker, qint64 blocked) const
{
    const auto it = m_blocks.constFind(blocker);
    return it != m_blocks.constEnd() && it->contains(blocked);
}

void SampleDirectory::addRequest(qint64 from, qint64 to)
{
    if (from == to || areFriends(from, to))
        return;
    if (hasRequested(to, from)) {
        makeFriends(from, to); // both asked: that is a friendship
        return;
    }
    insertPair(m_sent, from, to);
    insertPair(m_received, to, from);
}

void SampleDirectory::makeFriends(qint64 a, qint64 b)
{
    if (a == b)
        return;
    dropRelation(a, b);
    insertPair(m_friends, a, b);
    insertPair(m_friends, b, a);
}

void SampleDirectory::dropRelation(qint64 a, qint64 b)
{
    erasePair(m_friends, a, b);
    erasePair(m_friends, b, a);
    erasePair(m_sent, a, b);
    erasePair(m_sent, b, a);
    erasePair(m_received, a, b);
    erasePair(m_received, b, a);
}

void SampleDirectory::block(qint64 blocker, qint64 blocked)
{
    if (blocker == blocked)
        return;
    dropRelation(blocker, blocked);
    insertPair(m_blocks, blocker, blocked);
}

QList<qint64> SampleDirectory::friendsOf(qint64 id) const
{
    return sortedList(m_friends, id);
}

QList<qint64> SampleDirectory::requestsFrom(qint64 id) const
{
    return sortedList(m_sent, id);
}

QList<qint64> SampleDirectory::requestsTo(qint64 id) const
{
    return sortedList(m_received, id);
}

QList<qint64> SampleDirectory::blockedBy(qint64 id) const
{
    return sortedList(m_blocks, id);
}

bool SampleDirectory::canSee(const Member *viewer, const Member &member) const
{
    if (viewer && viewer->id == member.id)
        return true;
    // Blocking takes a member off the blocker's map and search results, whatever the blocker's role.
    if (viewer && hasBlocked(viewer->id, member.id))
        return false;
    if (viewer && viewer->role == Role::Admin)
        return true;
    if (member.moderationHidden)
        return false;
    if (viewer && hasBlocked(member.id, viewer->id))
        return false;
    // Whoever asked to be friends may be seen by the member they asked, so the request can be answered.
    if (viewer && hasRequested(member.id, viewer->id))
        return true;
    if (!member.isVisibleOnMap)
        return false;
    switch (member.mapVisibility) {
    case MapVisibility::Public:
        return true;
    case MapVisibility::Friends:
        return viewer && areFriends(viewer->id, member.id);
    case MapVisibility::Hidden:
        return false;
    }
    return false;
}

QByteArray SampleDirectory::sharedView(const Member &member)
{
    QByteArray view = QJsonDocument(profileObject(member, false)).toJson(QJsonDocument::Compact);
    view.chop(1);
    return view;
}

QJsonObject SampleDirectory::profileObject(const Member &member, bool ownView)
{
    const bool rounded = !ownView && member.precision == Precision::Approximate;
    QJsonArray links;
    for (const MemberLink &link : member.socialLinks)
        links.append(QJsonObject{{u"id"_qs, link.id}, {u"title"_qs, link.title}, {u"url"_qs, link.url}});
    QJsonArray skills;
    for (const MemberSkill &skill : member.skills)
        skills.append(
            QJsonObject{{u"id"_qs, skill.id}, {u"name"_qs, skill.name}, {u"level"_qs, skill.level}});

    QJsonObject object{
        {u"id"_qs, member.id},
        {u"display_name"_qs, member.displayName},
        {u"headline"_qs, member.headline},
        {u"bio"_qs, member.bio},
        {u"street_address"_qs, ownView ? member.streetAddress : QString()},
        {u"city"_qs, member.city},
        {u"country"_qs, member.country},
        {u"latitude"_qs, rounded ? roundToTenth(member.latitude) : member.latitude},
        {u"longitude"_qs, rounded ? roundToTenth(member.longitude) : member.longitude},
        {u"is_visible_on_map"_qs, member.isVisibleOnMap},
        {u"account_type"_qs, member.accountType},
        {u"membership"_qs, member.membership},
        {u"map_visibility"_qs, visibilityName(member.mapVisibility)},
        {u"moderation_hidden"_qs, member.moderationHidden},
        {u"location_precision"_qs, precisionName(member.precision)},
        {u"pin_color_hex"_qs, member.pinColorHex},
        {u"pin_symbol_name"_qs, member.pinSymbolName},
        {u"social_links"_qs, links},
        {u"skills"_qs, skills},
        {u"spoken_languages"_qs, QJsonArray::fromStringList(member.spokenLanguages)},
        {u"mac_computers"_qs, QJsonArray::fromStringList(member.macComputers)},
        {u"main_computer"_qs, member.mainComputer},
        {u"main_os_version"_qs, member.mainOSVersion},
        {u"apple_devices"_qs, QJsonArray::fromStringList(member.appleDevices)},
        {u"role"_qs, roleName(member.role)},
        {u"avatar_initials"_qs, initialsFor(member.displayName)},
    };
    if (!member.website.isEmpty())
        object.insert(u"website"_qs, member.website);
    if (!member.avatarUrl.isEmpty())
        object.insert(u"avatar_url"_qs, member.avatarUrl);
    if (member.publicEmail)
        object.insert(u"public_email"_qs, *member.publicEmail);
    return object;
}

QJsonObject SampleDirectory::profileFor(const Member *viewer, const Member &member) const
{
    const bool own = viewer && viewer->id == member.id;
    QJsonObject object = profileObject(member, own);
    object.insert(u"friendship_status"_qs,
                  viewer && !own ? friendshipStatus(viewer->id, member.id) : QStringLiteral("none"));
    return object;
}

QList<QByteArray> SampleDirectory::profileList(const Member *viewer, const ProfileQuery &query) const
{
    static const QByteArray open = "[", close = "]", comma = ",";
    // The end of a shared view for each friendship status, made once.
    static QHash<QString, QByteArray> endings;
    const auto ending = [](const QString &status) {
        auto it = endings.constFind(status);
        if (it == endings.constEnd())
            it = endings.insert(status, ",\"friendship_status\":\"" + status.toUtf8() + "\"}");
        return *it;
    };
    const QString none = QStringLiteral("none");
    QList<QByteArray> pieces{open};
    for (const auto &[id, member] : m_members) {
        if (!canSee(viewer, member) || !matches(member, viewer, query))
            continue;
        if (pieces.size() > 1)
            pieces.append(comma);
        if (viewer && viewer->id == id) {
            pieces.append(QJsonDocument(profileFor(viewer, member)).toJson(QJsonDocument::Compact));
            continue;
        }
        // Only the friendship status depends on the viewer, so the rest is built once per change.
        if (member.sharedViewCache.isEmpty())
            member.sharedViewCache = sharedView(member);
        pieces.append(member.sharedViewCache);
        pieces.append(ending(viewer ? friendshipStatus(viewer->id, id) : none));
    }
    pieces.append(close);
    return pieces;
}

bool SampleDirectory::matches(const Member &member, const Member *viewer, const ProfileQuery &query) const
{
    if (query.friendsOnly && !(viewer && areFriends(viewer->id, member.id)))
        return false;
    if (query.box) {
        const bool rounded =
            !(viewer && viewer->id == member.id) && member.precision == Precision::Approximate;
        const double lat = rounded ? roundToTenth(member.latitude) : member.latitude;
        const double lon = rounded ? roundToTenth(member.longitude) : member.longitude;
        if (lat < query.box->minLat || lat > query.box->maxLat || lon < query.box->minLon ||
            lon > query.box->maxLon)
            return false;
    }
    if (!query.accountType.isEmpty() && member.accountType != query.accountType)
        return false;
    if (!containsFolded(member.city, query.city) || !containsFolded(member.country, query.country))
        return false;
    if (!containsFolded(joined(member.spokenLanguages), query.language))
        return false;
    if (!query.iLife.isEmpty()) {
        const QString equipment =
            QStringList{joined(member.spokenLanguages), joined(member.macComputers), member.mainComputer,
                        member.mainOSVersion, joined(member.appleDevices)}
                .join(u' ');
        if (!containsFolded(equipment, query.iLife))
            return false;
    }
    for (const QString &wanted : query.skills) {
        const bool has =
            std::any_of(member.skills.cbegin(), member.skills.cend(), [&wanted](const MemberSkill &skill) {
                return skill.name.compare(wanted, Qt::CaseInsensitive) == 0;
            });
        if (!has)
            return false;
    }
    if (!query.text.isEmpty()) {
        QStringList location;
        if (!member.city.isEmpty())
            location.append(member.city);
        if (!member.country.isEmpty())
            location.append(member.country);
        const QString text = QStringList{member.displayName,
                                         member.headline,
                                         member.bio,
                                         location.join(u", "),
                                         joined(member.spokenLanguages),
                                         joined(member.macComputers),
                                         member.mainComputer,
                                         member.mainOSVersion,
                                         joined(member.appleDevices)}
                                 .join(u' ');
        if (!containsFolded(text, query.text))
            return false;
    }
    return true;
}

QJsonObject SampleDirectory::skillsReply() const
{
    QJsonArray skills;
    for (const auto &[id, name] : m_skills)
        skills.append(QJsonObject{{u"id"_qs, id}, {u"name"_qs, name}, {u"level"_qs, u"working"_qs}});
    return QJsonObject{{u"skills"_qs, skills}};
}

qint64 SampleDirectory::skillId(const QString &name)
{
    const QString key = name.trimmed().toLower();
    const auto it = m_skillIndex.constFind(key);
    if (it != m_skillIndex.constEnd())
        return *it;
    const qint64 id = m_skills.isEmpty() ? 1 : m_skills.constLast().first + 1;
    m_skills.append({id, name.trimmed()});
    m_skillIndex.insert(key, id);
    return id;
}

QString SampleDirectory::readEditableFields(const QJsonObject &object, Member &member, bool requireAll,
                                            int *status)
{
    FieldReader reader(object, requireAll);
    Member next = member;
    const auto L = [](const char *text) { return QLatin1StringView(text); };

    reader.text(L("display_name"), next.displayName, 80);
    reader.text(L("headline"), next.headline, 160);
    reader.text(L("bio"), next.bio, 4000);
    reader.text(L("street_address"), next.streetAddress, 200);
    reader.text(L("city"), next.city, 120);
    reader.text(L("country"), next.country, 120);
    reader.number(L("latitude"), next.latitude, 90);
    reader.number(L("longitude"), next.longitude, 180);
    reader.boolean(L("is_visible_on_map"), next.isVisibleOnMap);
    reader.choice(L("account_type"), next.accountType, isAccountType);
    QString visibility = visibilityName(next.mapVisibility);
    reader.choice(L("map_visibility"), visibility,
                  [](const QString &v) { return visibilityFromName(v).has_value(); });
    QString precision = precisionName(next.precision);
    reader.choice(L("location_precision"), precision,
                  [](const QString &v) { return precisionFromName(v).has_value(); });
    reader.text(L("pin_color_hex"), next.pinColorHex, 16);
    reader.text(L("pin_symbol_name"), next.pinSymbolName, 80);
    reader.text(L("main_computer"), next.mainComputer, 120);
    reader.text(L("main_os_version"), next.mainOSVersion, 80);
    reader.textList(L("spoken_languages"), next.spokenLanguages, 30, 60);
    reader.textList(L("mac_computers"), next.macComputers, 30, 120);
    reader.textList(L("apple_devices"), next.appleDevices, 50, 120);

    QString website;
    if (reader.present(L("website"), false)) {
        reader.text(L("website"), website, 2000, false);
        website = website.trimmed();
        if (reader.error.isEmpty() && !website.isEmpty() && !isHttpUrl(website))
            reader.fail(422, QStringLiteral("The website must be an http or https address."));
        next.website = website;
    } else if (requireAll) {
        next.website.clear(); // left out: the member removed it
    }
    if (reader.present(L("public_email"), false)) {
        QString email;
        reader.text(L("public_email"), email, 254, false);
        email = email.trimmed();
        next.publicEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    } else if (requireAll) {
        next.publicEmail.reset();
    }

    const QJsonArray links = reader.objectList(L("social_links"), 20);
    if (reader.error.isEmpty() && object.contains(u"social_links")) {
        next.socialLinks.clear();
        for (const QJsonValue &value : links) {
            const QJsonObject linkObject = value.toObject();
            FieldReader linkReader(linkObject, true);
            MemberLink link;
            linkReader.text(L("title"), link.title, 80);
            linkReader.text(L("url"), link.url, 2000);
            link.url = link.url.trimmed();
            // A link that does not parse would make every client reject the whole profile.
            if (linkReader.error.isEmpty() && !isHttpUrl(link.url))
                linkReader.fail(422, QStringLiteral("Every social link needs an http or https address."));
            if (!linkReader.error.isEmpty()) {
                reader.fail(linkReader.status, linkReader.error);
                break;
            }
            link.id = next.socialLinks.size() + 1;
            next.socialLinks.append(link);
        }
    }
    const QJsonArray skills = reader.objectList(L("skills"), 40);
    QList<std::pair<QString, QString>> skillNames;
    if (reader.error.isEmpty() && object.contains(u"skills")) {
        for (const QJsonValue &value : skills) {
            const QJsonObject skillObject = value.toObject();
            FieldReader skillReader(skillObject, true);
            QString name;
            QString level = QStringLiteral("working");
            skillReader.text(L("name"), name, 60);
            skillReader.choice(L("level"), level, isSkillLevel, false);
            if (skillReader.error.isEmpty() && name.trimmed().isEmpty())
                skillReader.fail(422, QStringLiteral("Every skill needs a name."));
            if (!skillReader.error.isEmpty()) {
                reader.fail(skillReader.status, skillReader.error);
                break;
            }
            skillNames.append({name.trimmed(), level});
        }
    }
    if (reader.error.isEmpty() && next.displayName.trimmed().isEmpty())
        reader.fail(422, QStringLiteral("The display name must not be empty."));

    if (!reader.error.isEmpty()) {
        *status = reader.status;
        return reader.error;
    }
    next.displayName = next.displayName.trimmed();
    next.mapVisibility = *visibilityFromName(visibility);
    next.precision = *precisionFromName(precision);
    if (object.contains(u"skills")) {
        next.skills.clear();
        for (const auto &[name, level] : std::as_const(skillNames)) {
            const bool duplicate =
                std::any_of(next.skills.cbegin(), next.skills.cend(), [&](const MemberSkill &s) {
                    return s.name.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (!duplicate)
                next.skills.append({skillId(name), name, level});
        }
    }
    next.sharedViewCache.clear();
    member = std::move(next);
    return {};
}

} // namespace knackmap::sample
