/*
 * Implements the editor's rules on draft values without touching widgets. List texts are split
 * into tokens, by commas for languages and by lines for Macs and devices. Mac and device names are
 * replaced by their catalog names, and the results are joined again with tokenSeparator. The add
 * and remove helpers return a new text or skill list and leave their input alone; each add returns
 * nothing when it would change nothing. The map helpers decide from the draft whether a pin lacks
 * a place and say who sees it, and the bio helpers count and cut text by grapheme clusters rather
 * than code units.
 */
#include "profile/editor/ProfileEditorRules.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include "model/AppleDeviceCatalog.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "state/TradeloomAppState.h"

namespace knackmap::editor {
namespace {

// A local tr so these strings are translated in the ProfileEditorSheet context, alongside the
// sheet's own texts.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileEditorSheet", text);
}

// The pieces of a list text, trimmed, without empty ones.
QStringList splitPieces(TokenKind kind, const QString &text)
{
    // Languages go through the comma parser; Macs and devices go through the list parser.
    return kind == TokenKind::Language ? TradeloomAppState::parseCommaSeparatedList(text)
                                       : TradeloomAppState::parseListText(text);
}

// Returns the trimmed text when the kind has no catalog or the catalog finds no match, so unknown
// names are kept as typed.
QString catalogName(TokenKind kind, const QString &trimmed)
{
    if (kind == TokenKind::MacModel) {
        if (const auto model = MacModelCatalog::match(trimmed))
            return model->friendlyName;
    } else if (kind == TokenKind::AppleDevice) {
        if (const auto device = AppleDeviceCatalog::match(trimmed))
            return device->friendlyName;
    }
    return trimmed;
}

// Uses the same localized case-insensitive comparison as removingToken, so "english" counts as
// listed when "English" is.
bool listsToken(const QStringList &list, const QString &value)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &item) {
        return TextTools::localizedCaseInsensitiveEquals(item, value);
    });
}

// The first `limit` grapheme clusters of the text.
QString graphemePrefix(const QString &text, qsizetype limit)
{
    // Counts at most limit boundaries. For "abc" with limit 2 the finder stops at position 2 and
    // the prefix is "ab"; if the text runs out first, position is negative and the whole text is
    // kept.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    return text.left(finder.position() < 0 ? text.size() : finder.position());
}

} // namespace

QString tokenSeparator(TokenKind kind)
{
    return kind == TokenKind::Language ? QStringLiteral(", ") : QStringLiteral("\n");
}

// Catalog names are applied before duplicates are dropped, so two spellings that the catalog maps
// to the same name count as a single token.
QStringList tokens(TokenKind kind, const QString &text)
{
    QStringList pieces = splitPieces(kind, text);
    for (QString &piece : pieces)
        piece = catalogName(kind, piece);
    return TradeloomAppState::uniqueCaseInsensitive(pieces);
}

std::optional<QString> addingToken(TokenKind kind, const QString &text, const QString &value)
{
    const QString trimmed = TextTools::trimmed(value);
    // A blank value is refused before any catalog lookup, and an empty catalog result is refused
    // too.
    const QString token = trimmed.isEmpty() ? QString() : catalogName(kind, trimmed);
    if (token.isEmpty())
        return std::nullopt;
    // The existing text is tokenized again, so the returned text is normalized as well:
    // separators, catalog names and repeats are rewritten even though only one token is added.
    QStringList list = tokens(kind, text);
    if (listsToken(list, token))
        return std::nullopt;
    list.append(token);
    return list.join(tokenSeparator(kind));
}

// The remaining tokens are normalized and joined again, so even when the token is not listed the
// result can differ from the input text.
QString removingToken(TokenKind kind, const QString &text, const QString &token)
{
    QStringList kept;
    for (const QString &item : tokens(kind, text)) {
        if (!TextTools::localizedCaseInsensitiveEquals(item, token))
            kept.append(item);
    }
    return kept.join(tokenSeparator(kind));
}

std::optional<QList<TradeloomSkill>> addingSkill(const QList<TradeloomSkill> &skills, const QString &name)
{
    const QString trimmed = TextTools::trimmed(name);
    if (trimmed.isEmpty())
        return std::nullopt;
    qint64 largest = 0;
    for (const TradeloomSkill &skill : skills) {
        // A name that is already listed returns before any copy is made.
        if (TextTools::localizedCaseInsensitiveEquals(skill.name, trimmed))
            return std::nullopt;
        largest = std::max(largest, skill.id);
    }
    QList<TradeloomSkill> result = skills;
    // The new id is one more than the largest id, or 1 for an empty list. For example, ids 3, 7
    // and 5 give 8. Since largest starts at 0, a non-empty list whose ids are all 0 or below also
    // gets 1.
    result.append(TradeloomSkill{skills.isEmpty() ? 1 : largest + 1, trimmed, SkillLevel::Working});
    return result;
}

QList<TradeloomSkill> removingSkill(const QList<TradeloomSkill> &skills, qint64 id)
{
    QList<TradeloomSkill> result;
    for (const TradeloomSkill &skill : skills) {
        if (skill.id != id)
            result.append(skill);
    }
    return result;
}

// Unlike addingToken, repeats already in the list are kept; only catalog names are applied, and
// the result is always joined with line breaks.
std::optional<QString> ensuringMacComputerListed(const QString &macComputers, const QString &name)
{
    const QString candidate = catalogName(TokenKind::MacModel, TextTools::trimmed(name));
    if (candidate.isEmpty())
        return std::nullopt;
    QStringList pieces = splitPieces(TokenKind::MacModel, macComputers);
    for (QString &piece : pieces)
        piece = catalogName(TokenKind::MacModel, piece);
    if (listsToken(pieces, candidate))
        return std::nullopt;
    pieces.append(candidate);
    return pieces.join(u'\n');
}

// Returns false while the pin is off or hidden. Otherwise the coordinates are unusable when out of
// range or exactly 0, 0 (latitude 95 or 0, 0 both warn). When any address part is present, only
// unusable coordinates warn. When none is present, coordinates still equal to a default-built
// draft's also warn.
bool shouldWarnAboutMissingMapLocation(const ProfileDraft &draft)
{
    if (!draft.isVisibleOnMap || draft.mapVisibility == MapVisibility::Hidden)
        return false;
    // NaN fails both range tests.
    const bool inRange =
        draft.latitude >= -90 && draft.latitude <= 90 && draft.longitude >= -180 && draft.longitude <= 180;
    const bool unusable = !inRange || (draft.latitude == 0 && draft.longitude == 0);
    const QString address =
        TextTools::trimmed(draft.streetAddress + u' ' + draft.city + u' ' + draft.country);
    if (!address.isEmpty())
        return unusable;
    const ProfileDraft defaults;
    return unusable || (draft.latitude == defaults.latitude && draft.longitude == defaults.longitude);
}

QString mapVisibilitySummary(const ProfileDraft &draft)
{
    if (!draft.isVisibleOnMap)
        return tr("Your profile will not appear on the map.");
    // Any precision other than Exact is described as an approximate area.
    const bool exact = draft.locationPrecision == LocationPrecision::Exact;
    switch (draft.mapVisibility) {
    case MapVisibility::Public:
        return exact ? tr("Everyone will see your exact pin. Address is never shared to other users")
                     : tr("Everyone will see an approximate area.");
    case MapVisibility::Friends:
        return exact ? tr("Only accepted friends will see your exact pin.")
                     : tr("Only accepted friends will see your approximate area.");
    case MapVisibility::Hidden:
        // Hidden falls through to the same text as a pin that is switched off.
        break;
    }
    return tr("Your profile will not appear on the map.");
}

std::optional<QString> limitedBio(const QString &bio)
{
    // Cheap test first: fewer code units than the limit can never exceed it.
    if (bio.size() <= kBioLimit || TextTools::graphemeCount(bio) <= kBioLimit)
        return std::nullopt;
    // The cut falls on the 2000th cluster boundary, so a character built from several code points
    // is never split.
    return graphemePrefix(bio, kBioLimit);
}

QString bioCounterText(qsizetype count)
{
    // The 2000 in the text is fixed, matching kBioLimit; only the count is filled in.
    return tr("%1 / 2000").arg(count);
}

QString locatedMessage(double latitude, double longitude)
{
    // Both coordinates are shown with five decimals: 48.8566 and 2.3522 read "Located at 48.85660,
    // 2.35220".
    return tr("Located at %1, %2").arg(latitude, 0, 'f', 5).arg(longitude, 0, 'f', 5);
}

} // namespace knackmap::editor
