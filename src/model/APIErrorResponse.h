/*
 * Decodes the server's error body into a nested value. The outer fromJson reads the required
 * "error" record through Body::fromJson, which in turn reads that record's required "message"
 * string.
 */
#pragma once

#include "model/JsonCoding.h"

// The server's error body: {"error": {"message": "..."}}. Other keys are ignored.
struct APIErrorResponse
{
    struct Body
    {
        QString message;

        static Body fromJson(const QJsonValue &value)
        {
            return Body{json::requiredString(json::asObject(value), JsonKey("message"))};
        }

        bool operator==(const Body &) const = default;
    };

    Body error;

    static APIErrorResponse fromJson(const QJsonValue &value)
    {
        return APIErrorResponse{json::requiredRecord<Body>(json::asObject(value), JsonKey("error"))};
    }

    bool operator==(const APIErrorResponse &) const = default;
};
