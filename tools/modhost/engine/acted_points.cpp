// The points a point command acts on: the one rule every point transform and
// weld shares.
#include "operations.h"

namespace modhost {

std::vector<std::uint32_t> acted_points(const Mesh& m, PointChoice choice)
{
    std::vector<std::uint32_t> out;
    const std::size_t n = m.point_count();
    if (choice.source == PointSource::Points) {
        for (std::size_t i = 0; i < n; ++i)
            if (acts_on(m.point_flags[i], choice.targets))
                out.push_back(static_cast<std::uint32_t>(i));
        return out;
    }
    std::vector<std::uint8_t> used(n);
    for (std::size_t p = 0; p < m.polygon_count(); ++p)
        if (is_selected(m.poly_flags[p]))
            for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k)
                used[m.poly_points[k]] = 1;
    for (std::size_t i = 0; i < n; ++i)
        if (used[i] && !is_hidden(m.point_flags[i]))
            out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

} // namespace modhost
