// WELDPOINTS and WELDAVERAGE: the points acted on become one.
#include <numeric>

#include "operations.h"
#include "vec_math.h"

namespace modhost {

MergeResult weld_points(Mesh& m, const std::vector<std::uint32_t>& which, WeldPlace place,
                        const RebuildInto& rebuild_into, ChangeLog* log)
{
    if (which.size() < 2)
        return {};
    std::vector<std::uint32_t> rep(m.point_count());
    std::iota(rep.begin(), rep.end(), 0u);
    const std::uint32_t keep = which.front(); // `which` is ascending
    for (std::uint32_t i : which)
        rep[i] = keep;
    Vec3 at = m.points[keep];
    if (place == WeldPlace::Mean) {
        // Of the points that have a place: a missing sample does not make the
        // weld's place NaN.
        Vec3 sum;
        std::size_t finite = 0;
        for (std::uint32_t i : which)
            if (detail::is_finite(m.points[i])) {
                sum = detail::add(sum, m.points[i]);
                ++finite;
            }
        if (finite > 0)
            at = detail::scale(sum, 1.0 / static_cast<double>(finite));
    }
    return merge_point_groups(m, rep, rebuild_into, log, &at);
}

} // namespace modhost
