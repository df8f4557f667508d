#pragma once

#include "model/RawEnum.h"

// Why a member is reported or blocked.
enum class ModerationReason
{
    Abuse,
    Harassment,
    Hate,
    SexualContent,
    Threat,
    Spam,
    Impersonation,
    Other,
};

template <>
struct RawEnumTraits<ModerationReason>
{
    static constexpr const char *typeName = "ModerationReason";
    static constexpr std::array rawValues{
        QLatin1StringView("abuse"),          QLatin1StringView("harassment"), QLatin1StringView("hate"),
        QLatin1StringView("sexual_content"), QLatin1StringView("threat"),     QLatin1StringView("spam"),
        QLatin1StringView("impersonation"),  QLatin1StringView("other")};
};

// The reason as the report sheet lists it.
QString title(ModerationReason reason);
