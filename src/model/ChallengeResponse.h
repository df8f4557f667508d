#pragma once

#include "model/JsonCoding.h"

// The proof-of-work challenge: find a nonce whose hash has at least `difficulty` leading zero bits.
struct ChallengeResponse
{
    QString challenge;
    qint64 difficulty = 0;

    static ChallengeResponse fromJson(const QJsonValue &value)
    {
        const QJsonObject object = json::asObject(value);
        return ChallengeResponse{json::requiredString(object, JsonKey("challenge")),
                                 json::requiredInt64(object, JsonKey("difficulty"))};
    }

    bool operator==(const ChallengeResponse &) const = default;
};
