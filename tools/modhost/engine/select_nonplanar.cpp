// SEL_POLYGON NONPLANAR: faces whose points do not lie in one plane.
#include <algorithm>
#include <cmath>

#include "select_common.h"
#include "vec_math.h"

namespace modhost {

double polygon_extent(const Mesh& m, std::size_t p)
{
    const std::uint32_t* q = m.polygon(p);
    const std::uint32_t n = m.polygon_size(p);
    if (n == 0)
        return 0.0;
    Vec3 lo = m.points[q[0]], hi = lo;
    for (std::uint32_t k = 1; k < n; ++k) {
        const Vec3& v = m.points[q[k]];
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    return detail::length(detail::sub(hi, lo));
}

double polygon_nonplanarity(const Mesh& m, std::size_t p)
{
    const std::uint32_t* q = m.polygon(p);
    const std::uint32_t n = m.polygon_size(p);
    if (n < 4)
        return 0.0;
    const Vec3 c = detail::centroid(m.points.data(), q, n);
    Vec3 normal = detail::newell_normal(m.points.data(), q, n, c);
    double len = detail::length(normal);
    // A Newell normal that is tiny against the polygon's size is rounding noise
    // of a folded polygon, not a direction.
    const double ext = polygon_extent(m, p);
    if (!(len > 1e-12 * ext * ext)) {
        normal = detail::spanning_normal(m.points.data(), q, n);
        len = detail::length(normal);
        if (!(len > 0.0))
            return 0.0; // collinear or coincident: any plane through the line holds them
    }
    const Vec3 unit = detail::scale(normal, 1.0 / len);
    double worst = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double d = std::fabs(detail::dot(detail::sub(m.points[q[k]], c), unit));
        // NaN coordinates make the face non-planar rather than pass unnoticed.
        if (!(d <= worst))
            worst = std::isnan(d) ? INFINITY : d;
    }
    return worst;
}

std::size_t select_nonplanar_polygons(Mesh& m, std::optional<double> limit, SelectAction action)
{
    return detail::apply_selection(m.poly_flags, action, [&](std::size_t p) {
        if (m.poly_kind[p] != PolyKind::Face || m.polygon_size(p) < 4)
            return false;
        const double off = polygon_nonplanarity(m, p);
        const double bound = limit ? *limit : nonplanar_relative_tolerance * polygon_extent(m, p);
        return off > bound;
    });
}

} // namespace modhost
