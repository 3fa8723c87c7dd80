// SMOOTH: points drawn towards the mean of their neighbours, pass by pass.
#include <algorithm>
#include <cstring>

#include "operations.h"
#include "vec_math.h"

namespace modhost {

namespace {

// Each point's neighbours along the polygons' edges, each once: a face's loop
// closes, a line's does not, a point set has no edges.
struct Neighbours {
    // The neighbours of point i are list[start[i]] up to, but not including, list[start[i + 1]],
    // so start has one entry more than there are points.
    std::vector<std::uint32_t> start, list;
};

Neighbours neighbours_of(const Mesh& m)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        if (m.poly_kind[p] == PolyKind::Points)
            continue;
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        // With n == 0 the n - 1 wraps to a huge count; the n > 1 test in the loop below keeps it
        // from being used.
        const std::uint32_t last = m.poly_kind[p] == PolyKind::Face && n > 2 ? n : n - 1;
        for (std::uint32_t k = 0; n > 1 && k < last; ++k) {
            const std::uint32_t a = q[k], b = q[(k + 1) % n];
            if (a == b)
                continue;
            edges.emplace_back(a, b);
            edges.emplace_back(b, a);
        }
    }
    // Sorting puts each point's pairs in one run, in the order list needs, and lets unique drop an
    // edge that two faces share.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Neighbours nb;
    nb.start.assign(m.point_count() + 1, 0);
    // Counts go one place up so that the running sum turns them into offsets: 2, 1 and 1
    // neighbours give 0, 2, 3, 4.
    for (const auto& e : edges)
        ++nb.start[e.first + 1];
    for (std::size_t i = 0; i < m.point_count(); ++i)
        nb.start[i + 1] += nb.start[i];
    nb.list.reserve(edges.size());
    for (const auto& e : edges)
        nb.list.push_back(e.second);
    return nb;
}

} // namespace

std::size_t smooth_points(Mesh& m, const std::vector<std::uint32_t>& which, int iterations,
                          double strength, const BeforeChange& before_change)
{
    const Neighbours nb = neighbours_of(m);
    std::vector<std::uint8_t> moved(m.point_count());
    bool changed_before = false;
    // transform_points calls this in every pass that changes something; the flag lets only the
    // first call through and also records that a change happened.
    const BeforeChange once = [&] {
        if (!changed_before && before_change)
            before_change();
        changed_before = true;
    };
    const std::vector<Vec3> start = m.points;
    for (int pass = 0; pass < iterations; ++pass) {
        // Reads m.points as the last pass left it, because transform_points works out all new
        // places before it writes one. With v.x = 0, a mean of 2 and strength 0.5, x becomes 1.
        const PointFunction towards_mean = [&](std::uint32_t i, Vec3 v) {
            const std::uint32_t b = nb.start[i], e = nb.start[i + 1];
            // A point without neighbours stays put, which also avoids dividing by zero.
            if (b == e)
                return v;
            Vec3 sum;
            for (std::uint32_t k = b; k < e; ++k)
                sum = detail::add(sum, m.points[nb.list[k]]);
            const Vec3 mean = detail::scale(sum, 1.0 / static_cast<double>(e - b));
            return detail::add(v, detail::scale(detail::sub(mean, v), strength));
        };
        if (transform_points(m, which, towards_mean, once) == 0)
            break; // a pass that moves nothing leaves the next one nothing to do
    }
    if (!changed_before)
        return 0;
    // Compares end with start, so a point moved in several passes counts once for each time
    // `which` lists it, and one that came back to its exact place not at all.
    std::size_t count = 0;
    for (std::uint32_t i : which)
        count += std::memcmp(&m.points[i], &start[i], sizeof(Vec3)) != 0;
    return count;
}

} // namespace modhost
