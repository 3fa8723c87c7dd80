// UNIFYPOLS: removes polygons that repeat an earlier one's points in the same
// cyclic order, forwards or backwards.
#include <limits>

#include "change_log.h"
#include "hashing.h"
#include "operations.h"

namespace modhost {

namespace {

constexpr std::uint64_t empty_slot = std::numeric_limits<std::uint64_t>::max();

// A polygon read cyclically from `start`, forwards or backwards.
struct Reading {
    const std::uint32_t* q;
    std::uint32_t n, start;
    bool backward;

    template <class F> void each(F&& f) const
    {
        std::uint32_t i = start;
        for (std::uint32_t k = 0; k < n; ++k) {
            f(q[i]);
            if (backward)
                i = i == 0 ? n - 1 : i - 1;
            else
                i = i + 1 == n ? 0 : i + 1;
        }
    }
};

bool less(const Reading& a, const Reading& b)
{
    std::uint32_t i = a.start, j = b.start;
    for (std::uint32_t k = 0; k < a.n; ++k) {
        if (a.q[i] != b.q[j])
            return a.q[i] < b.q[j];
        i = a.backward ? (i == 0 ? a.n - 1 : i - 1) : (i + 1 == a.n ? 0 : i + 1);
        j = b.backward ? (j == 0 ? b.n - 1 : j - 1) : (j + 1 == b.n ? 0 : j + 1);
    }
    return false;
}

bool same(const Reading& a, const Reading& b) { return a.n == b.n && !less(a, b) && !less(b, a); }

// The canonical reading: of all readings that start at the smallest index, in
// either direction, the lexicographically smallest. Two polygons are the same
// cycle exactly when their canonical readings are equal.
Reading canonical(const std::uint32_t* q, std::uint32_t n)
{
    if (n <= 1)
        return {q, n, 0, false};
    std::uint32_t lowest = q[0], at = 0, times = 1;
    for (std::uint32_t k = 1; k < n; ++k) {
        if (q[k] < lowest) {
            lowest = q[k];
            at = k;
            times = 1;
        } else if (q[k] == lowest) {
            ++times;
        }
    }
    if (times == 1) {
        // The usual case: one smallest index; its smaller neighbour sets the
        // direction, and only equal neighbours need the full comparison.
        const std::uint32_t next = q[at + 1 == n ? 0 : at + 1], prev = q[at == 0 ? n - 1 : at - 1];
        if (next != prev)
            return {q, n, at, prev < next};
        const Reading fwd{q, n, at, false}, bwd{q, n, at, true};
        return less(bwd, fwd) ? bwd : fwd;
    }
    Reading best{q, n, at, false};
    for (std::uint32_t k = 0; k < n; ++k) {
        if (q[k] != lowest)
            continue;
        for (bool backward : {false, true}) {
            const Reading r{q, n, k, backward};
            if (less(r, best))
                best = r;
        }
    }
    return best;
}

std::uint64_t hash_reading(const Reading& r)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull * (r.n + 1);
    r.each([&](std::uint32_t v) { h = (h ^ v) * 0x100000001b3ull; });
    return detail::mix64(h);
}

} // namespace

std::size_t unify_polygons(Mesh& m, Targets targets, const RebuildInto& rebuild_into,
                           ChangeLog* log)
{
    const std::size_t polys = m.polygon_count();
    // Pass 1, in a stream: each candidate's canonical start, direction and hash.
    std::vector<std::uint32_t> order; // the candidates, in polygon order
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> starts; // canonical start, top bit set for backwards
    order.reserve(polys);
    hashes.reserve(polys);
    starts.resize(polys);
    for (std::size_t p = 0; p < polys; ++p) {
        if (!acts_on(m.poly_flags[p], targets))
            continue;
        const Reading r = canonical(m.polygon(p), m.polygon_size(p));
        starts[p] = r.start | (r.backward ? 0x80000000u : 0u);
        order.push_back(static_cast<std::uint32_t>(p));
        hashes.push_back(hash_reading(r));
    }
    auto reading = [&](std::uint32_t p) {
        return Reading{m.polygon(p), m.polygon_size(p), starts[p] & 0x7fffffffu,
                       (starts[p] & 0x80000000u) != 0};
    };

    // Pass 2: insert in polygon order, so the one kept of each cycle is the
    // first. A slot holds the hash's high half and the polygon number.
    std::vector<std::uint64_t> table(detail::table_size(order.size()), empty_slot);
    const std::size_t mask = table.size() - 1;
    std::vector<std::uint8_t> keep(polys, 1);
    bool any = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + detail::prefetch_distance < order.size())
            detail::prefetch(&table[hashes[k + detail::prefetch_distance] & mask]);
        const std::uint32_t p = order[k];
        const std::uint64_t h = hashes[k];
        const std::uint64_t tag = h & 0xffffffff00000000ull;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const std::uint64_t slot = table[s];
            if (slot == empty_slot) {
                table[s] = tag | p;
                break;
            }
            if ((slot & 0xffffffff00000000ull) == tag) {
                const std::uint32_t other = static_cast<std::uint32_t>(slot);
                if (same(reading(other), reading(p))) {
                    keep[p] = 0;
                    if (log)
                        log->add_polygon(ChangeKind::DuplicateRemoved, m, p, other);
                    any = true;
                    break;
                }
            }
        }
    }
    if (!any)
        return 0;
    Mesh* into = rebuild_into ? rebuild_into() : nullptr;
    return into ? compact_polygons_into(m, keep, *into) : compact_polygons(m, keep);
}

} // namespace modhost
