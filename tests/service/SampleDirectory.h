#pragma once

#include <map>
#include <optional>

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include "SampleMember.h"

namespace knackmap::sample {

// The filters of a profile list request, already checked.
struct ProfileQuery
{
    bool friendsOnly = false;
    QString text;
    QStringList skills;
    QString language;
    QString iLife;
    QString city;
    QString country;
    QString accountType;
    struct Box
    {
        double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    };
    std::optional<Box> box;
};

// The seed documents: {"members": [...]}, {"skills": [...]} and the configuration object.
struct SeedDocuments
{
    QByteArray members;
    QByteArray skills;
    QByteArray config;

    static SeedDocuments builtIn();
    static std::optional<SeedDocuments> fromDirectory(const QString &path, QString *error);
};

// Everything the service knows about its members: accounts, profiles, relations, skills and the
// configuration. It decides who may see whom and how a profile looks to a given viewer.
class SampleDirectory
{
public:
    // Reads the seed; on a malformed document returns nothing and describes the fault in error.
    static std::optional<SampleDirectory> fromSeed(const SeedDocuments &seed, QString *error);

    // Replaces every member but the demo accounts by generated ones, so that the directory holds
    // total members. The same total always gives the same members. With `distinctTexts` every generated
    // member is listed to visitors and has a name, headline and bio no other member has: the most a
    // directory of that size asks of a client. With `allListed` every generated member is listed too, their
    // texts as without it (drawn from a few thousand).
    void generateMembers(int total, bool distinctTexts = false, bool allListed = false);
    // Makes every member's profile as others see it (without the friendship status) ahead of the first
    // list, on all cores, so that even a list of a million members is answered at once.
    void prepareSharedViews() const;

    const Member *find(qint64 id) const;
    Member *find(qint64 id);
    const Member *findByEmail(const QString &email) const;
    Member &add(Member member);
    void remove(qint64 id);
    void changed(const Member &member) const { member.sharedViewCache.clear(); }
    qsizetype size() const { return qsizetype(m_members.size()); }
    const std::map<qint64, Member> &members() const { return m_members; }

    // Relations, always seen from the first member.
    QString friendshipStatus(qint64 viewer, qint64 other) const;
    bool areFriends(qint64 a, qint64 b) const;
    bool hasRequested(qint64 from, qint64 to) const;
    bool hasBlocked(qint64 blocker, qint64 blocked) const;
    void addRequest(qint64 from, qint64 to);
    void makeFriends(qint64 a, qint64 b);
    void dropRelation(qint64 a, qint64 b); // friendship and requests both ways
    void block(qint64 blocker, qint64 blocked);
    QList<qint64> friendsOf(qint64 id) const;
    QList<qint64> requestsFrom(qint64 id) const;
    QList<qint64> requestsTo(qint64 id) const;
    QList<qint64> blockedBy(qint64 id) const;

    // Whether the viewer (none: signed out) may receive the member's profile at all.
    bool canSee(const Member *viewer, const Member &member) const;
    // The profile as the viewer receives it: the street address only in the member's own profile,
    // approximate locations rounded for everybody but the member.
    QJsonObject profileFor(const Member *viewer, const Member &member) const;
    // The JSON list in pieces to be sent one after another: the members' cached views are shared, never
    // copied into one text, so a list of a million members costs no more than its pieces.
    QList<QByteArray> profileList(const Member *viewer, const ProfileQuery &query) const;

    QJsonObject skillsReply() const;
    qint64 skillId(const QString &name); // adds an unknown name to the catalogue
    const QJsonObject &config() const { return m_config; }

    // Reads the editable profile fields of a save request or a seed record into member. With
    // requireAll, every field that always travels must be present. Returns the fault, empty when none;
    // *status is 400 for a malformed body and 422 for a value the service does not accept.
    QString readEditableFields(const QJsonObject &object, Member &member, bool requireAll, int *status);

private:
    static QJsonObject profileObject(const Member &member, bool ownView);
    // The member's profile as everybody else receives it, as compact JSON without the friendship status
    // and without the closing brace.
    static QByteArray sharedView(const Member &member);
    bool matches(const Member &member, const Member *viewer, const ProfileQuery &query) const;
    static void insertPair(QHash<qint64, QSet<qint64>> &map, qint64 key, qint64 value);
    static void erasePair(QHash<qint64, QSet<qint64>> &map, qint64 key, qint64 value);

    std::map<qint64, Member> m_members;
    QHash<QString, qint64> m_emailIndex; // lower-case e-mail
    qint64 m_nextId = 1;
    QHash<qint64, QSet<qint64>> m_friends;
    QHash<qint64, QSet<qint64>> m_sent;
    QHash<qint64, QSet<qint64>> m_received;
    QHash<qint64, QSet<qint64>> m_blocks;
    QList<std::pair<qint64, QString>> m_skills;
    QHash<QString, qint64> m_skillIndex; // lower-case name
    QJsonObject m_config;
};

} // namespace knackmap::sample
