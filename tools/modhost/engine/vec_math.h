// Small vector helpers shared by the geometric operations.
#pragma once

#include <cmath>
#include <cstdint>

#include "mesh.h"

namespace modhost::detail {

inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline bool is_finite(Vec3 a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// The mean of the points idx[0..n).
inline Vec3 centroid(const Vec3* pts, const std::uint32_t* idx, std::size_t n)
{
    Vec3 s;
    for (std::size_t k = 0; k < n; ++k)
        s = add(s, pts[idx[k]]);
    return n ? scale(s, 1.0 / static_cast<double>(n)) : s;
}

// The Newell normal of the closed polygon idx[0..n), taken relative to `origin`
// (its centroid, say) to keep far-off coordinates from swamping the sum. Its
// length is twice the projected area; its direction follows the winding by the
// right-hand rule.
inline Vec3 newell_normal(const Vec3* pts, const std::uint32_t* idx, std::size_t n, Vec3 origin)
{
    Vec3 nrm;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 a = sub(pts[idx[k]], origin);
        const Vec3 b = sub(pts[idx[k + 1 == n ? 0 : k + 1]], origin);
        nrm.x += (a.y - b.y) * (a.z + b.z);
        nrm.y += (a.z - b.z) * (a.x + b.x);
        nrm.z += (a.x - b.x) * (a.y + b.y);
    }
    return nrm;
}

// A normal for a polygon whose Newell normal vanishes: the normal of the plane
// through its first point, the point farthest from it, and the point farthest
// from the line of those two. Zero when all points are collinear.
inline Vec3 spanning_normal(const Vec3* pts, const std::uint32_t* idx, std::size_t n)
{
    if (n < 3)
        return {};
    const Vec3 p0 = pts[idx[0]];
    Vec3 far;
    double best = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const Vec3 d = sub(pts[idx[k]], p0);
        const double l = dot(d, d);
        if (l > best) {
            best = l;
            far = d;
        }
    }
    Vec3 nrm;
    best = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const Vec3 c = cross(far, sub(pts[idx[k]], p0));
        const double l = dot(c, c);
        if (l > best) {
            best = l;
            nrm = c;
        }
    }
    return nrm;
}

} // namespace modhost::detail
