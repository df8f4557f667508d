/*
 * Decodes the sign-in or registration reply. asObject rejects a reply that is not an object, and
 * the session is read from its "session" member.
 */
#pragma once

#include "model/JsonCoding.h"
#include "model/TradeloomSession.h"

// Reply of sign-in and registration.
struct AuthResponse
{
    TradeloomSession session;

    static AuthResponse fromJson(const QJsonValue &value)
    {
        return AuthResponse{
            json::requiredRecord<TradeloomSession>(json::asObject(value), JsonKey("session"))};
    }

    bool operator==(const AuthResponse &) const = default;
};
