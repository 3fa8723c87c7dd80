// SEL_POLYGON NVLT / NVEQ / NVGT (points per polygon) and SEL_POINT NPLT /
// NPEQ / NPGT (polygons per point).
#include <limits>

#include "select_common.h"

namespace modhost {

// Selects polygons by their number of corners, and points by the number of polygons that use them.
// Both hand apply_selection a test for one element and return its result. The use counts need a
// pass over the polygons first, after which the point test is a lookup.
std::size_t select_polygons_by_size(Mesh& m, CountTest test, long long count, SelectAction action)
{
    return detail::apply_selection(m.poly_flags, action, [&](std::size_t p) {
        return detail::compare_count(test, m.polygon_size(p), count);
    });
}

std::size_t select_points_by_use(Mesh& m, CountTest test, long long count, SelectAction action)
{
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> uses(m.point_count(), 0);
    std::vector<std::uint32_t> last(m.point_count(), none); // last polygon counted per point
    const std::size_t polys = m.polygon_count();
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        // A polygon that repeats a point counts once for it: with corners 7, 7, 8 in polygon 5,
        // the first 7 sets last[7] to 5 and the second is skipped.
        for (std::uint32_t k = 0; k < n; ++k)
            if (last[q[k]] != p) {
                last[q[k]] = static_cast<std::uint32_t>(p);
                ++uses[q[k]];
            }
    }
    return detail::apply_selection(m.point_flags, action, [&](std::size_t i) {
        return detail::compare_count(test, uses[i], count);
    });
}

} // namespace modhost
