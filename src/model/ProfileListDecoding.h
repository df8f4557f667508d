#pragma once

#include <optional>

#include <QList>

#include "model/JsonCoding.h"
#include "model/TradeloomProfile.h"

class QJsonArray;
class QJsonValue;

// A profile list as the server sends it. An entry that cannot be read is left out and counted, so that one
// bad profile never empties the directory; the list as a whole still has to be a JSON array, and a list
// none of whose entries can be read fails with the first entry's error.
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
    // Takes over the entries of a part that follows this one in the list.
    void append(ProfileListDecoding &&later);
    // Fails when entries were sent and none could be read.
    void requireSomeReadable() const;

    // Decodes a parsed list with TradeloomProfile::fromJson.
    static ProfileListDecoding fromJson(const QJsonValue &value);
};
