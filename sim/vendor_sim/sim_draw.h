// sim_draw.h — the simulators' seeded draws: the same seed and indexes give the same number, so generated
// shops give the same orders on every run.
#pragma once

#include <QtGlobal>

#include <cstddef>

namespace SimDraw {

inline quint32 Mix(quint32 seed, quint32 a, quint32 b = 0)
{
    quint32 h = seed * 0x9E3779B1u ^ (a + 0x7F4A7C15u) * 0x85EBCA6Bu ^ (b + 0x165667B1u) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

template <typename T, size_t N>
const T &Pick(const T (&table)[N], quint32 value)
{
    return table[value % N];
}

} // namespace SimDraw
