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
// When simdjson cannot read a list as a whole, its entries are told apart (JsonListSplitter) and each is
// read alone: an entry simdjson does not take but QJsonDocument does (an escaped lone surrogate, an integer
// beyond 64 bits) is decoded through QJsonDocument, so nothing depends on which parser reads it, and one
// neither reads (a byte that is not UTF-8, a number beyond a double, nesting too deep) is left out alone.
class ProfileJsonDecoder
{
public:
    // Readable bytes that must follow the text given to appendList.
    static const std::size_t kPadding;

    ProfileJsonDecoder();
    ~ProfileJsonDecoder();
    ProfileJsonDecoder(const ProfileJsonDecoder &) = delete;
    ProfileJsonDecoder &operator=(const ProfileJsonDecoder &) = delete;

    // A whole reply body. Decodes and fails like ProfileListDecoding::fromJsonText(json). The text is
    // copied once. For tests, which hold the decoder to the rules of fromJson: the application decodes
    // lists through appendList (ProfileListStream).
    ProfileListDecoding decodeList(const QByteArray &json);
    // Appends the entries of a JSON array to `into`, counting their positions from `firstPosition`. The
    // text must be followed by kPadding readable bytes. Returns false, leaving `into` as it was, when the
    // text is not a list whose entries can be told apart.
    bool appendList(QByteArrayView paddedJson, qsizetype firstPosition, ProfileListDecoding &into);

    // One record each, strict. For tests, which hold the decoder to the rules of fromJson record by record.
    TradeloomProfile decodeProfile(QByteArrayView json);
    SocialLink decodeSocialLink(QByteArrayView json);
    TradeloomSkill decodeSkill(QByteArrayView json);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
