#pragma once

#include "model/JsonCoding.h"

// Reply of the calls that only acknowledge.
struct StatusResponse
{
    QString status;

    static StatusResponse fromJson(const QJsonValue &value)
    {
        return StatusResponse{json::requiredString(json::asObject(value), JsonKey("status"))};
    }

    bool operator==(const StatusResponse &) const = default;
};
