// Hashing helpers for the open-addressing tables of MERGEPOINTS and UNIFYPOLS:
// a 64-bit mixer, table sizing and a prefetch that hides the table's cache
// misses when keys are inserted in a stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modhost::detail {

// The splitmix64 finaliser: every input bit reaches every output bit.
inline std::uint64_t mix64(std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

// A power of two at least twice `n`, so that probe runs stay short.
inline std::size_t table_size(std::size_t n)
{
    std::size_t s = 16;
    while (s < 2 * n)
        s <<= 1;
    return s;
}

inline void prefetch(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// How far ahead of the key being inserted the table slot is prefetched.
constexpr std::size_t prefetch_distance = 16;

} // namespace modhost::detail
