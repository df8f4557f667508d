#pragma once

#include <cstddef>
#include <memory>

#include <QByteArrayView>

#include "model/ProfileListDecoding.h"
#include "model/SocialLink.h"
#include "model/TradeloomProfile.h"
#include "model/TradeloomSkill.h"

// Decodes profiles with simdjson by exactly the rules of TradeloomProfile::fromJson (and of SocialLink and
// TradeloomSkill), with the list rule of ProfileListDecoding: the same values, the same errors with the same
// paths. Texts that profiles repeat are shared between the profiles one decoder makes (TextPool). Made for
// long lists, off the GUI thread; a decoder is used by one thread at a time.
//
// Text that simdjson does not take but QJsonDocument does (a byte-order mark, an escaped lone surrogate, an
// integer beyond 64 bits) is decoded through QJsonDocument, so nothing depends on which parser reads it.
class ProfileJsonDecoder
{
public:
    // Readable bytes that must follow the text given to appendList.
    static const std::size_t kPadding;

    ProfileJsonDecoder();
    ~ProfileJsonDecoder();
    ProfileJsonDecoder(const ProfileJsonDecoder &) = delete;
    ProfileJsonDecoder &operator=(const ProfileJsonDecoder &) = delete;

    // A whole reply body. Fails like ProfileListDecoding::fromJson(parseJsonDocument(json)). The text is
    // copied once. For tests, which hold the decoder to the rules of fromJson: the application decodes
    // lists through appendList (ProfileListStream).
    ProfileListDecoding decodeList(const QByteArray &json);
    // Appends the entries of a JSON array to `into`, counting their positions from `firstPosition`. The
    // text must be followed by kPadding readable bytes. Returns false, leaving `into` as it was, when
    // simdjson cannot read the text; the caller then decodes it through QJsonDocument.
    bool appendList(QByteArrayView paddedJson, qsizetype firstPosition, ProfileListDecoding &into);

    // One record each, strict. For tests, which hold the decoder to the rules of fromJson record by record.
    TradeloomProfile decodeProfile(QByteArrayView json);
    SocialLink decodeSocialLink(QByteArrayView json);
    TradeloomSkill decodeSkill(QByteArrayView json);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
