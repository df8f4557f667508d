#pragma once

#include "model/RawEnum.h"

// One byte: profiles hold several of these, and a directory holds a million profiles.
enum class AccountType : quint8
{
    Individual,
    Business,
    Association,
    Organization,
    School,
    Community,
};

template <>
struct RawEnumTraits<AccountType>
{
    static constexpr const char *typeName = "AccountType";
    static constexpr std::array rawValues{QLatin1StringView("individual"),  QLatin1StringView("business"),
                                          QLatin1StringView("association"), QLatin1StringView("organization"),
                                          QLatin1StringView("school"),      QLatin1StringView("community")};
};

QString title(AccountType type);
