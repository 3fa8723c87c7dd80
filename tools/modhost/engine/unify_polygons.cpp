// UNIFYPOLS: removes polygons that repeat an earlier one's points in the same
// cyclic order, forwards or backwards.
#include <limits>

#include "operations.h"

namespace modhost {

namespace {

constexpr std::uint32_t empty_slot = std::numeric_limits<std::uint32_t>::max();

// A polygon read from `start` in direction `step` (+1 or -1), cyclically.
struct Reading {
    const std::uint32_t* q;
    std::uint32_t n, start;
    int step;
    std::uint32_t at(std::uint32_t k) const
    {
        // start < n and k < n, so one wrap either way is enough.
        std::int64_t i = static_cast<std::int64_t>(start) + step * static_cast<std::int64_t>(k);
        if (i >= n)
            i -= n;
        else if (i < 0)
            i += n;
        return q[i];
    }
};

int compare(const Reading& a, const Reading& b)
{
    for (std::uint32_t k = 0; k < a.n; ++k) {
        const std::uint32_t x = a.at(k), y = b.at(k);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The canonical reading: of all readings that start at the smallest index, in
// either direction, the lexicographically smallest. Two polygons are the same
// cycle exactly when their canonical readings are equal.
Reading canonical(const std::uint32_t* q, std::uint32_t n)
{
    Reading best{q, n, 0, 1};
    if (n == 0)
        return best;
    std::uint32_t lowest = q[0];
    for (std::uint32_t k = 1; k < n; ++k)
        lowest = q[k] < lowest ? q[k] : lowest;
    bool have = false;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (q[k] != lowest)
            continue;
        for (int step : {1, -1}) {
            const Reading r{q, n, k, step};
            if (!have || compare(r, best) < 0) {
                best = r;
                have = true;
            }
        }
    }
    return best;
}

std::uint64_t hash_reading(const Reading& r)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ r.n;
    for (std::uint32_t k = 0; k < r.n; ++k) {
        h ^= r.at(k);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

std::size_t unify_polygons(Mesh& m, Targets targets)
{
    const std::size_t polys = m.polygon_count();
    std::size_t candidates = 0;
    for (std::size_t p = 0; p < polys; ++p)
        candidates += acts_on(m.poly_flags[p], targets);
    std::size_t size = 16;
    while (size < 2 * candidates)
        size <<= 1;
    const std::size_t mask = size - 1;
    std::vector<std::uint32_t> table(size, empty_slot);
    std::vector<std::uint64_t> table_hash(size);
    std::vector<Reading> readings(polys); // canonical readings, filled for candidates
    std::vector<std::uint8_t> keep(polys, 1);
    bool any = false;

    // Polygons enter in order, so the one kept of each cycle is the first.
    for (std::size_t p = 0; p < polys; ++p) {
        if (!acts_on(m.poly_flags[p], targets))
            continue;
        const Reading r = canonical(m.polygon(p), m.polygon_size(p));
        readings[p] = r;
        const std::uint64_t h = hash_reading(r);
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const std::uint32_t other = table[s];
            if (other == empty_slot) {
                table[s] = static_cast<std::uint32_t>(p);
                table_hash[s] = h;
                break;
            }
            if (table_hash[s] == h && readings[other].n == r.n &&
                compare(readings[other], r) == 0) {
                keep[p] = 0;
                any = true;
                break;
            }
        }
    }
    return any ? compact_polygons(m, keep) : 0;
}

} // namespace modhost
