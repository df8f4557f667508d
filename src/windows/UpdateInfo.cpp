/*
 * Parses the one-line update feed into an UpdateInfo and maps update types to and from their feed
 * words. parse trims the text and picks a form by separator: any "|" first, else any ":", else the
 * bare text. Each form rejects a version that is empty or has no dot, and every successful parse
 * gets a fresh random id.
 */
#include "windows/UpdateInfo.h"

#include <QStringList>

namespace knackmap::windows {

namespace {

bool isUsableVersion(const QString &version)
{
    return !version.isEmpty() && version.contains(u'.');
}

// Splits once at the first colon and drops empty pieces, so a leading colon does not count as the split
// and a trailing one leaves a single piece.
QStringList splitAtFirstColon(const QString &text)
{
    // For ":1.2:notes" the leading colon only moves start, the second colon yields "1.2" and stops
    // the loop, and "notes" is appended after it; "1.2:" leaves just "1.2".
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u':')
            continue;
        const bool appended = i > start;
        if (appended)
            pieces.append(text.mid(start, i - start));
        start = i + 1;
        if (appended)
            break;
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

std::optional<UpdateInfo> parsePipeForm(const QString &text)
{
    QStringList pieces = text.split(u'|', Qt::KeepEmptyParts);
    for (QString &piece : pieces)
        piece = piece.trimmed();

    UpdateInfo info;
    // split always returns at least one piece, so at(0) is safe; "1.2||x" gives version "1.2", an
    // empty type and notes "x".
    info.version = pieces.at(0);
    if (!isUsableVersion(info.version))
        return std::nullopt;
    if (pieces.size() > 1) {
        const std::optional<UpdateType> type = updateTypeFromRawValue(pieces.at(1));
        // Any word other than "Major" or "Patch", or an empty one, yields minor.
        info.type = type == UpdateType::major || type == UpdateType::patch ? *type : UpdateType::minor;
    }
    if (pieces.size() > 2 && !pieces.at(2).isEmpty())
        info.releaseNotes = pieces.at(2);
    if (pieces.size() > 3)
        info.downloadURL = pieces.at(3);
    return info;
}

std::optional<UpdateInfo> parseColonForm(const QString &text)
{
    QStringList pieces = splitAtFirstColon(text);
    for (QString &piece : pieces)
        piece = piece.trimmed();

    UpdateInfo info;
    // value(0) gives an empty string when the text held only colons, and the version check below
    // then rejects it.
    info.version = pieces.value(0);
    if (!isUsableVersion(info.version))
        return std::nullopt;
    if (pieces.size() > 1 && !pieces.at(1).isEmpty())
        info.releaseNotes = pieces.at(1);
    return info;
}

} // namespace

std::optional<UpdateType> updateTypeFromRawValue(const QString &rawValue)
{
    if (rawValue == u"Major")
        return UpdateType::major;
    if (rawValue == u"Minor")
        return UpdateType::minor;
    if (rawValue == u"Patch")
        return UpdateType::patch;
    return std::nullopt;
}

QString rawValue(UpdateType type)
{
    switch (type) {
    case UpdateType::major:
        return QStringLiteral("Major");
    case UpdateType::minor:
        return QStringLiteral("Minor");
    case UpdateType::patch:
        return QStringLiteral("Patch");
    }
    // Reached only for a value outside the three enumerators, such as a cast integer.
    return {};
}

std::optional<UpdateInfo> UpdateInfo::parse(const QString &untrimmedFeed)
{
    const QString feed = untrimmedFeed.trimmed();
    std::optional<UpdateInfo> info;
    if (feed.contains(u'|')) {
        info = parsePipeForm(feed);
    } else if (feed.contains(u':')) {
        info = parseColonForm(feed);
    } else if (isUsableVersion(feed)) {
        info = UpdateInfo{};
        info->version = feed;
    }
    if (info)
        info->id = QUuid::createUuid();
    return info;
}

} // namespace knackmap::windows
