#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

// Enumerations that travel as a string raw value. Each one specialises RawEnumTraits with its type name and
// the raw values of its cases in declaration order; the cases are numbered 0, 1, 2, ... in that order.
template <typename E>
struct RawEnumTraits;

template <typename E>
constexpr std::size_t caseCount()
{
    return RawEnumTraits<E>::rawValues.size();
}

// Every case in declaration order.
template <typename E>
constexpr auto allCases()
{
    std::array<E, caseCount<E>()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

template <typename E>
QLatin1StringView rawValueView(E value)
{
    return RawEnumTraits<E>::rawValues[static_cast<std::size_t>(value)];
}

template <typename E>
QString rawValue(E value)
{
    return QString(rawValueView(value));
}

// Exact, case-sensitive match against the raw values.
template <typename E>
std::optional<E> fromRawValue(QStringView raw)
{
    const auto &values = RawEnumTraits<E>::rawValues;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (raw == values[i])
            return static_cast<E>(i);
    }
    return std::nullopt;
}
