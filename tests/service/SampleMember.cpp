/*
 * Converts the role, map-visibility and precision enums to and from their wire names through small
 * lookup tables, and checks the fixed vocabularies for account types, memberships, skill levels
 * and moderation reasons. It also derives and checks salted PBKDF2-SHA256 password hashes with
 * OpenSSL, builds display initials and rounds coordinates for approximate locations.
 */
#include "SampleMember.h"

#include <cmath>

#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace knackmap::sample {

namespace {

// Compares exactly and case-sensitively, so "Admin" finds no role. An unknown name gives nullopt,
// which callers can treat as a malformed value.
template <typename Enum, std::size_t N>
std::optional<Enum> lookup(const std::pair<Enum, const char16_t *> (&table)[N], const QString &name)
{
    for (const auto &[value, text] : table) {
        if (name == QStringView(text))
            return value;
    }
    return std::nullopt;
}

// Returns an empty string for a value the table lacks. For the three tables below, every
// enumerator is listed.
template <typename Enum, std::size_t N>
QString nameOf(const std::pair<Enum, const char16_t *> (&table)[N], Enum value)
{
    for (const auto &[candidate, text] : table) {
        if (candidate == value)
            return QString::fromUtf16(text);
    }
    return {};
}

// Each table pairs an enumerator with its wire name. lookup and nameOf both scan the same table,
// so a name read back always gives the value that produced it.
const std::pair<Role, const char16_t *> kRoles[] = {
    {Role::Admin, u"admin"}, {Role::Moderator, u"moderator"}, {Role::User, u"user"}};
const std::pair<MapVisibility, const char16_t *> kVisibilities[] = {{MapVisibility::Public, u"public"},
                                                                    {MapVisibility::Friends, u"friends"},
                                                                    {MapVisibility::Hidden, u"hidden"}};
const std::pair<Precision, const char16_t *> kPrecisions[] = {{Precision::Exact, u"exact"},
                                                              {Precision::Approximate, u"approximate"}};

// Derives 32 bytes with HMAC-SHA256 over the password's UTF-8 bytes. If OpenSSL reports failure,
// the result is empty rather than the uninitialised buffer.
QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(32, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                                     reinterpret_cast<unsigned char *>(out.data()));
    return ok == 1 ? out : QByteArray();
}

} // namespace

QString roleName(Role role)
{
    return nameOf(kRoles, role);
}

std::optional<Role> roleFromName(const QString &name)
{
    return lookup(kRoles, name);
}

QString visibilityName(MapVisibility visibility)
{
    return nameOf(kVisibilities, visibility);
}

std::optional<MapVisibility> visibilityFromName(const QString &name)
{
    return lookup(kVisibilities, name);
}

QString precisionName(Precision precision)
{
    return nameOf(kPrecisions, precision);
}

std::optional<Precision> precisionFromName(const QString &name)
{
    return lookup(kPrecisions, name);
}

const QStringList &accountTypeNames()
{
    static const QStringList names = {QStringLiteral("individual"),  QStringLiteral("business"),
                                      QStringLiteral("association"), QStringLiteral("organization"),
                                      QStringLiteral("school"),      QStringLiteral("community")};
    return names;
}

bool isAccountType(const QString &name)
{
    return accountTypeNames().contains(name);
}

bool isMembership(const QString &name)
{
    return name == u"free" || name == u"basic" || name == u"pro";
}

bool isSkillLevel(const QString &name)
{
    return name == u"learning" || name == u"working" || name == u"advanced" || name == u"expert";
}

bool isModerationReason(const QString &name)
{
    static const QStringList reasons = {QStringLiteral("abuse"),         QStringLiteral("harassment"),
                                        QStringLiteral("hate"),          QStringLiteral("sexual_content"),
                                        QStringLiteral("threat"),        QStringLiteral("spam"),
                                        QStringLiteral("impersonation"), QStringLiteral("other")};
    return reasons.contains(name);
}

PasswordHash PasswordHash::make(const QString &password, int iterations)
{
    PasswordHash result;
    // A new 16-byte salt from the system generator for every hash, so the same password hashed
    // twice gives different hashes.
    result.salt.resize(16);
    QRandomGenerator::system()->generate(result.salt.begin(), result.salt.end());
    result.iterations = iterations;
    result.hash = pbkdf2(password, result.salt, iterations);
    return result;
}

bool PasswordHash::matches(const QString &password) const
{
    // A hash with no iterations or no bytes, such as a default-constructed one or one whose
    // derivation failed, refuses every password.
    if (iterations <= 0 || hash.isEmpty())
        return false;
    const QByteArray candidate = pbkdf2(password, salt, iterations);
    // The length is checked first because CRYPTO_memcmp compares a fixed count of bytes. It runs
    // in time independent of where the bytes differ.
    return candidate.size() == hash.size() &&
           CRYPTO_memcmp(candidate.constData(), hash.constData(), std::size_t(hash.size())) == 0;
}

QString initialsFor(const QString &displayName)
{
    QString initials;
    // Takes the first letter of at most the first two words, upper-cased. "ada lovelace king"
    // gives "AL", and "  cher " gives "C".
    const QStringList words = displayName.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        initials += word.at(0).toUpper();
        if (initials.size() == 2)
            break;
    }
    // A name with no words, such as an empty or all-space one, gets a fixed two-letter fallback.
    return initials.isEmpty() ? QStringLiteral("TL") : initials;
}

double roundToTenth(double degrees)
{
    // 12.345 becomes 123.45, which rounds to 123 and gives 12.3. -0.25 becomes -2.5, which rounds
    // away from zero to -3 and gives -0.3.
    return std::round(degrees * 10.0) / 10.0;
}

} // namespace knackmap::sample
