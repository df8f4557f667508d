#pragma once

#include <optional>

#include <QByteArrayView>
#include <QList>

#include "model/JsonCoding.h"
#include "model/TradeloomProfile.h"

class QJsonArray;
class QJsonValue;

// A profile list as the server sends it. An entry that cannot be read, whether it cannot be parsed or
// cannot be decoded, is left out and counted, so that one bad profile never empties the directory; the list
// as a whole still has to be an array whose entries can be told apart (JsonListSplitter), and a list none of
// whose entries can be read fails with the first entry's error.
struct ProfileListDecoding
{
    QList<TradeloomProfile> profiles;
    qsizetype skipped = 0;
    // Why the first left-out entry could not be read, its path starting with its position ("[3].role").
    std::optional<DecodingError> firstSkipped;

    // Counts a left-out entry.
    void skip(const DecodingError &error, qsizetype position);
    // Decodes entries with TradeloomProfile::fromJson, numbering them from `firstPosition`.
    void appendJson(const QJsonArray &entries, qsizetype firstPosition);
    // Parses one entry's text with QJsonDocument, as the only entry of a list, and decodes it; an entry
    // that cannot be parsed is left out like one that cannot be decoded.
    void appendJsonEntry(QByteArrayView entry, qsizetype position);
    // Takes over the entries of a part that follows this one in the list.
    void append(ProfileListDecoding &&later);
    // Fails when entries were sent and none could be read.
    void requireSomeReadable() const;

    // Decodes a parsed list with TradeloomProfile::fromJson.
    static ProfileListDecoding fromJson(const QJsonValue &value);
    // Parses a reply body with QJsonDocument and decodes it. When the text cannot be parsed as a whole but
    // its entries can be told apart (JsonListSplitter), each entry is parsed alone, so that an entry no
    // parser reads costs only itself; a text that is not such a list fails as QJsonDocument fails it.
    static ProfileListDecoding fromJsonText(const QByteArray &json);
};
