// SEL_POLYGON NONPLANAR: faces whose points do not lie in one plane.
#include <algorithm>
#include <cmath>

#include "select_common.h"
#include "vec_math.h"

namespace modhost {

namespace {

struct Planarity {
    // The deviation (the farthest distance of a point from the plane) is
    // dot_max / sqrt(normal2); the extent (bounding-box diagonal) is
    // sqrt(extent2). Kept unrooted so that the selection compares squares and
    // spends no square root on the common case.
    double dot_max = 0.0, normal2 = 1.0, extent2 = 0.0;
    double magnitude = 0.0; // the largest absolute coordinate of a corner
    bool finite = true;     // every coordinate of every corner finite

    double deviation() const { return dot_max / std::sqrt(normal2); }
    double extent() const { return std::sqrt(extent2); }
    double default_limit() const
    {
        return std::max(nonplanar_relative_tolerance * extent(),
                        nonplanar_rounding_floor(magnitude));
    }
    bool exceeds(double bound) const
    {
        if (!finite)
            return false;
        const double lhs = dot_max * dot_max, rhs = bound * bound * normal2;
        if (std::isfinite(lhs) && std::isfinite(rhs))
            return lhs > rhs;
        return deviation() > bound; // squares out of range: compare the roots
    }
    bool exceeds_default() const
    {
        if (!finite)
            return false;
        const double floor = nonplanar_rounding_floor(magnitude);
        const double bound2 = std::max(
            nonplanar_relative_tolerance * nonplanar_relative_tolerance * extent2, floor * floor);
        const double lhs = dot_max * dot_max, rhs = bound2 * normal2;
        if (std::isfinite(lhs) && std::isfinite(rhs))
            return lhs > rhs;
        return deviation() > default_limit();
    }
};

// Both measures in one go over corners c[0..n); the caller gathers them so
// that the points are read from the mesh once.
Planarity measure(const Vec3* c, std::size_t n, bool want_deviation)
{
    Planarity r;
    if (n == 0)
        return r;
    Vec3 lo = c[0], hi = c[0], sum;
    for (std::size_t k = 0; k < n; ++k) {
        lo = {std::min(lo.x, c[k].x), std::min(lo.y, c[k].y), std::min(lo.z, c[k].z)};
        hi = {std::max(hi.x, c[k].x), std::max(hi.y, c[k].y), std::max(hi.z, c[k].z)};
        sum = detail::add(sum, c[k]);
    }
    // A NaN anywhere makes the sum NaN; an infinity makes it infinite or NaN.
    r.finite = std::isfinite(sum.x) && std::isfinite(sum.y) && std::isfinite(sum.z);
    if (!r.finite) {
        r.extent2 = INFINITY;
        return r;
    }
    const Vec3 diag = detail::sub(hi, lo);
    r.extent2 = detail::dot(diag, diag);
    r.magnitude = std::max({-lo.x, -lo.y, -lo.z, hi.x, hi.y, hi.z});
    if (!want_deviation || n < 4)
        return r;
    const Vec3 mid = detail::scale(sum, 1.0 / static_cast<double>(n));
    Vec3 normal;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 a = detail::sub(c[k], mid), b = detail::sub(c[k + 1 == n ? 0 : k + 1], mid);
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    double len2 = detail::dot(normal, normal);
    // A Newell normal that is tiny against the polygon's size is rounding noise
    // of a folded polygon, not a direction.
    if (!(len2 > 1e-24 * r.extent2 * r.extent2)) {
        thread_local std::vector<std::uint32_t> seq;
        seq.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            seq[k] = static_cast<std::uint32_t>(k);
        normal = detail::spanning_normal(c, seq.data(), n);
        len2 = detail::dot(normal, normal);
        if (!(len2 > 0.0))
            return r; // collinear or coincident: any plane through the line holds them
    }
    r.normal2 = len2;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = std::fabs(detail::dot(detail::sub(c[k], mid), normal));
        // Finite coordinates so large that the products overflow: non-planar
        // rather than unnoticed.
        if (!(d <= r.dot_max))
            r.dot_max = std::isnan(d) ? INFINITY : d;
    }
    return r;
}

// Gathers polygon p's corners into `buf` (kept between calls) and measures them.
Planarity measure_polygon(const Mesh& m, std::size_t p, bool want_deviation, std::vector<Vec3>& buf)
{
    const std::uint32_t* q = m.polygon(p);
    const std::uint32_t n = m.polygon_size(p);
    buf.resize(n);
    for (std::uint32_t k = 0; k < n; ++k)
        buf[k] = m.points[q[k]];
    return measure(buf.data(), n, want_deviation);
}

} // namespace

double polygon_extent(const Mesh& m, std::size_t p)
{
    std::vector<Vec3> buf;
    return measure_polygon(m, p, false, buf).extent();
}

double nonplanar_default_limit(const Mesh& m, std::size_t p)
{
    std::vector<Vec3> buf;
    const Planarity r = measure_polygon(m, p, false, buf);
    return r.finite ? r.default_limit() : NAN;
}

double polygon_nonplanarity(const Mesh& m, std::size_t p)
{
    std::vector<Vec3> buf;
    const Planarity r = measure_polygon(m, p, true, buf);
    return r.finite ? r.deviation() : NAN;
}

// Below this many polygons a chunk is not worth a thread of its own.
constexpr std::size_t nonplanar_min_chunk = std::size_t{1} << 14;

std::size_t select_nonplanar_polygons(Mesh& m, std::optional<double> limit, SelectAction action,
                                      unsigned threads,
                                      const std::function<void(std::size_t)>& done)
{
    auto make_pass = [&m, limit] {
        return [&m, limit, buf = std::vector<Vec3>()](std::size_t p) mutable {
            if (m.poly_kind[p] != PolyKind::Face || m.polygon_size(p) < 4)
                return false;
            const Planarity r = measure_polygon(m, p, true, buf);
            return limit ? r.exceeds(*limit) : r.exceeds_default();
        };
    };
    return detail::apply_selection_parallel(threads, nonplanar_min_chunk, m.poly_flags, action,
                                            make_pass, [&done](std::size_t n) {
                                                if (done)
                                                    done(n);
                                            });
}

} // namespace modhost
