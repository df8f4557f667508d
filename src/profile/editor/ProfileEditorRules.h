#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "model/ProfileDraft.h"
#include "model/TradeloomSkill.h"

// The editor's rules on the draft, kept apart from the widgets so they can be checked on their own.
namespace knackmap::editor {

// The list-valued draft fields the token editors rewrite: languages joined with ", ", Macs and devices
// one per line (Mac and device names read through their catalogs).
enum class TokenKind
{
    Language,
    MacModel,
    AppleDevice
};

QString tokenSeparator(TokenKind kind);

// The tokens a text holds: split, trimmed, catalog names for Macs and devices, empty pieces and later
// case-insensitive repeats dropped (the first spelling wins, order kept).
QStringList tokens(TokenKind kind, const QString &text);

// The text after adding a value; nothing when the value is blank or already listed (the text then
// stays exactly as it was).
std::optional<QString> addingToken(TokenKind kind, const QString &text, const QString &value);
// The text after removing every token equal to `token`, ignoring case.
QString removingToken(TokenKind kind, const QString &text, const QString &token);

// The skills after adding a name with the next free id and the level "working"; nothing when the name
// is blank or a skill of that name (ignoring case) is listed.
std::optional<QList<TradeloomSkill>> addingSkill(const QList<TradeloomSkill> &skills, const QString &name);
QList<TradeloomSkill> removingSkill(const QList<TradeloomSkill> &skills, qint64 id);

// The Mac list after making sure it names `name` (catalog names for every entry); nothing when it is
// already listed or the name is blank.
std::optional<QString> ensuringMacComputerListed(const QString &macComputers, const QString &name);

// True when the pin is meant to be shown but the draft has no usable place for it.
bool shouldWarnAboutMissingMapLocation(const ProfileDraft &draft);
// One line on who sees the pin and how precisely.
QString mapVisibilitySummary(const ProfileDraft &draft);

constexpr qsizetype kBioLimit = 2000;
// The bio cut to its first 2000 user-perceived characters; nothing when it is within the limit.
std::optional<QString> limitedBio(const QString &bio);
QString bioCounterText(qsizetype count);

// The outcome of a lookup shown under the coordinates.
QString locatedMessage(double latitude, double longitude);

} // namespace knackmap::editor
