// enum_set.h — the model's sets of enumeration values: one bit per value, bit n for the value n.
#pragma once

#include <initializer_list>

template <class TBits, class TEnum>
constexpr TBits EnumSet(std::initializer_list<TEnum> values)
{
    TBits bits = 0;
    for (TEnum value : values)
        bits = TBits(bits | (TBits(1) << unsigned(value)));
    return bits;
}

template <class TBits, class TEnum>
constexpr bool InEnumSet(TBits bits, TEnum value)
{
    return (bits & (TBits(1) << unsigned(value))) != 0;
}
