// FLIP: reverses the winding of the targeted polygons.
#include <algorithm>

#include "operations.h"

namespace modhost {

std::size_t flip_polygons(Mesh& m, Targets targets, const BeforeChange& before_change)
{
    std::size_t flipped = 0;
    const std::size_t polys = m.polygon_count();
    auto flips = [&](std::size_t p) {
        return acts_on(m.poly_flags[p], targets) && m.polygon_size(p) > 2;
    };
    std::size_t first = 0;
    while (first < polys && !flips(first))
        ++first;
    if (first == polys)
        return 0;
    if (before_change)
        before_change();
    for (std::size_t p = first; p < polys; ++p) {
        if (!acts_on(m.poly_flags[p], targets))
            continue;
        auto begin = m.poly_points.begin() + m.poly_start[p];
        auto end = m.poly_points.begin() + m.poly_start[p + 1];
        if (end - begin > 2) { // one or two points read the same either way
            std::reverse(begin + 1, end);
            // Corner values go with their corners.
            for (CornerMap& c : m.attrs.corner)
                std::reverse(c.corner.begin() + m.poly_start[p] + 1,
                             c.corner.begin() + m.poly_start[p + 1]);
            ++flipped;
        }
    }
    return flipped;
}

} // namespace modhost
