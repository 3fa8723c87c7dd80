// The point transforms: MOVE, SHEAR, MAGNET, ROTATE, TWIST, VORTEX, SCALE,
// TAPER, POLE, BEND, JITTER and QUANTIZE, each a function of a point's place
// handed to the one pattern that applies it.
#include <algorithm>
#include <bit>
#include <cstring>
#include <numbers>

#include "operations.h"
#include "vec_math.h"

namespace modhost {

using detail::add;
using detail::scale;
using detail::sub;

namespace {

double& axis_ref(Vec3& v, Axis a) { return a == Axis::X ? v.x : a == Axis::Y ? v.y : v.z; }

// The two axes that span the plane normal to `a`, in right-handed order.
std::pair<Axis, Axis> plane_of(Axis a)
{
    switch (a) {
    case Axis::X: return {Axis::Y, Axis::Z};
    case Axis::Y: return {Axis::Z, Axis::X};
    case Axis::Z: break;
    }
    return {Axis::X, Axis::Y};
}

struct SinCos {
    double s, c;
};
// Quarter turns are exact, so a rotation by 90 degrees keeps whole numbers whole.
SinCos sincos_degrees(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360.0;
    if (r == 0.0)
        return {0.0, 1.0};
    if (r == 90.0)
        return {1.0, 0.0};
    if (r == 180.0)
        return {0.0, -1.0};
    if (r == 270.0)
        return {-1.0, 0.0};
    const double rad = r * std::numbers::pi / 180.0;
    return {std::sin(rad), std::cos(rad)};
}

// v turned by `degrees` about the axis through `center`, counter-clockwise
// seen from the axis's positive end.
Vec3 turn(Vec3 v, Axis axis, Vec3 center, double degrees)
{
    const SinCos t = sincos_degrees(degrees);
    const auto [ua, va] = plane_of(axis);
    Vec3 d = sub(v, center);
    const double u = axis_value(d, ua), w = axis_value(d, va);
    axis_ref(d, ua) = u * t.c - w * t.s;
    axis_ref(d, va) = u * t.s + w * t.c;
    return add(center, d);
}

// Where a coordinate lies along the box in `axis`: 0 at its low end, 1 at its
// high end; 0 for a box of no extent there.
double place_along(double c, const Bounds& b, Axis axis)
{
    const double lo = axis_value(b.lo, axis), hi = axis_value(b.hi, axis);
    return hi > lo ? std::clamp((c - lo) / (hi - lo), 0.0, 1.0) : 0.0;
}

Axis longest_axis(const Bounds& b, int skip = -1)
{
    Axis best = Axis::X;
    double extent = -1.0;
    for (Axis a : {Axis::X, Axis::Y, Axis::Z}) {
        if (static_cast<int>(a) == skip)
            continue;
        const double e = b.empty() ? 0.0 : axis_value(b.hi, a) - axis_value(b.lo, a);
        if (e > extent) {
            extent = e;
            best = a;
        }
    }
    return best;
}

// A falloff of 1 at the centre that reaches 0 at `radius`: 1 - (d / r)^2.
double falloff(double d, double radius)
{
    if (!(radius > 0.0))
        return 1.0;
    const double t = d / radius;
    return std::max(0.0, 1.0 - t * t);
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A number in [0, 1) from 53 bits of the key.
double unit(std::uint64_t key) { return static_cast<double>(key >> 11) * 0x1.0p-53; }

} // namespace

double axis_value(Vec3 v, Axis a) { return a == Axis::X ? v.x : a == Axis::Y ? v.y : v.z; }

Bounds point_bounds(const Mesh& m, const std::vector<std::uint32_t>& which)
{
    Bounds b;
    for (std::uint32_t i : which) {
        const Vec3 v = m.points[i];
        if (!detail::is_finite(v))
            continue;
        b.lo = {std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z)};
        b.hi = {std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z)};
    }
    return b;
}

double largest_distance(const Mesh& m, const std::vector<std::uint32_t>& which, Vec3 center)
{
    double r = 0.0;
    for (std::uint32_t i : which)
        if (detail::is_finite(m.points[i]))
            r = std::max(r, detail::length(sub(m.points[i], center)));
    return r;
}

double largest_axis_distance(const Mesh& m, const std::vector<std::uint32_t>& which, Axis axis,
                             Vec3 center)
{
    const auto [ua, va] = plane_of(axis);
    double r = 0.0;
    for (std::uint32_t i : which)
        if (detail::is_finite(m.points[i])) {
            const Vec3 d = sub(m.points[i], center);
            r = std::max(r, std::hypot(axis_value(d, ua), axis_value(d, va)));
        }
    return r;
}

std::size_t transform_points(Mesh& m, const std::vector<std::uint32_t>& which,
                             const PointFunction& f, const BeforeChange& before_change)
{
    std::vector<Vec3> moved(which.size());
    std::size_t changed = 0;
    for (std::size_t k = 0; k < which.size(); ++k) {
        moved[k] = f(which[k], m.points[which[k]]);
        changed += std::memcmp(&moved[k], &m.points[which[k]], sizeof(Vec3)) != 0;
    }
    if (changed == 0)
        return 0;
    if (before_change)
        before_change();
    for (std::size_t k = 0; k < which.size(); ++k)
        m.points[which[k]] = moved[k];
    return changed;
}

PointFunction move_function(Vec3 offset)
{
    return [offset](std::uint32_t, Vec3 v) { return add(v, offset); };
}

PointFunction shear_function(Vec3 offset, const Bounds& bounds)
{
    // Along the box's longest axis other than the one the offset moves most in.
    int main = 0;
    const double ax[3] = {std::fabs(offset.x), std::fabs(offset.y), std::fabs(offset.z)};
    for (int a = 1; a < 3; ++a)
        if (ax[a] > ax[main])
            main = a;
    const Axis along = longest_axis(bounds, main);
    return [=](std::uint32_t, Vec3 v) {
        return add(v, scale(offset, place_along(axis_value(v, along), bounds, along)));
    };
}

PointFunction magnet_function(Vec3 offset, const Bounds& bounds)
{
    const Vec3 center = bounds.empty() ? Vec3{} : scale(add(bounds.lo, bounds.hi), 0.5);
    // The box's whole diagonal: its corners still move by three quarters.
    const double radius = bounds.empty() ? 0.0 : detail::length(sub(bounds.hi, bounds.lo));
    return [=](std::uint32_t, Vec3 v) {
        return add(v, scale(offset, falloff(detail::length(sub(v, center)), radius)));
    };
}

PointFunction rotate_function(double degrees, Axis axis, Vec3 center)
{
    return [=](std::uint32_t, Vec3 v) { return turn(v, axis, center, degrees); };
}

PointFunction twist_function(double degrees, Axis axis, Vec3 center, const Bounds& bounds)
{
    return [=](std::uint32_t, Vec3 v) {
        return turn(v, axis, center, degrees * place_along(axis_value(v, axis), bounds, axis));
    };
}

PointFunction vortex_function(double degrees, Axis axis, Vec3 center, double radius)
{
    const auto plane = plane_of(axis);
    return [=](std::uint32_t, Vec3 v) {
        const Vec3 d = sub(v, center);
        const double rho = std::hypot(axis_value(d, plane.first), axis_value(d, plane.second));
        const double w = radius > 0.0 ? std::max(0.0, 1.0 - rho / radius) : 1.0;
        return turn(v, axis, center, degrees * w);
    };
}

PointFunction scale_function(Vec3 factor, Vec3 center)
{
    return [=](std::uint32_t, Vec3 v) {
        const Vec3 d = sub(v, center);
        return add(center, {d.x * factor.x, d.y * factor.y, d.z * factor.z});
    };
}

PointFunction taper_function(Vec3 factor, Vec3 center, const Bounds& bounds)
{
    const Axis along = longest_axis(bounds);
    return [=](std::uint32_t, Vec3 v) {
        const double t = place_along(axis_value(v, along), bounds, along);
        Vec3 out = v;
        for (Axis a : {Axis::X, Axis::Y, Axis::Z}) {
            if (a == along)
                continue;
            const double s = 1.0 + (axis_value(factor, a) - 1.0) * t;
            axis_ref(out, a) =
                axis_value(center, a) + (axis_value(v, a) - axis_value(center, a)) * s;
        }
        return out;
    };
}

PointFunction pole_function(Vec3 factor, Vec3 center, double radius)
{
    return [=](std::uint32_t, Vec3 v) {
        const Vec3 d = sub(v, center);
        const double w = falloff(detail::length(d), radius);
        return add(center, {d.x * (1.0 + (factor.x - 1.0) * w), d.y * (1.0 + (factor.y - 1.0) * w),
                            d.z * (1.0 + (factor.z - 1.0) * w)});
    };
}

PointFunction bend_function(double degrees, double direction_degrees, Vec3 center,
                            const Bounds& bounds)
{
    // Along y above the centre, towards the direction in the x-z plane (0
    // degrees +x, 90 degrees +z): the points at the top turn by the whole
    // angle, on an arc whose length is the height they had.
    const SinCos dir = sincos_degrees(direction_degrees);
    const Vec3 u{dir.c, 0.0, dir.s};
    const double height = bounds.empty() ? 0.0 : bounds.hi.y - center.y;
    const double theta = degrees * std::numbers::pi / 180.0;
    return [=](std::uint32_t, Vec3 v) {
        const double h = v.y - center.y;
        if (!(h > 0.0) || !(height > 0.0) || theta == 0.0)
            return v;
        const Vec3 d = sub(v, center);
        const double a = detail::dot(d, u);
        const double radius = height / theta;
        const double phi = theta * h / height;
        const double a2 = radius - (radius - a) * std::cos(phi);
        const double h2 = (radius - a) * std::sin(phi);
        Vec3 out = add(v, scale(u, a2 - a));
        out.y = center.y + h2;
        return out;
    };
}

PointFunction jitter_function(Vec3 radius, JitterKind kind, const Vec3* center)
{
    const bool radial = center != nullptr;
    const Vec3 c = center ? *center : Vec3{};
    // The random numbers of a point come from its number and its place alone,
    // so the same mesh jitters the same way on every run and whatever else is
    // selected.
    return [=](std::uint32_t index, Vec3 v) {
        std::uint64_t key = mix(index);
        key = mix(key ^ std::bit_cast<std::uint64_t>(v.x));
        key = mix(key ^ std::bit_cast<std::uint64_t>(v.y));
        key = mix(key ^ std::bit_cast<std::uint64_t>(v.z));
        double r[3];
        for (int a = 0; a < 3; ++a) {
            key = mix(key);
            if (kind == JitterKind::Uniform) {
                r[a] = 2.0 * unit(key) - 1.0;
            } else {
                // Box-Muller, with a standard deviation of half the radius,
                // cut at the radius.
                const double u1 = 1.0 - unit(key);
                key = mix(key);
                const double g =
                    std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * unit(key));
                r[a] = std::clamp(0.5 * g, -1.0, 1.0);
            }
        }
        if (!radial)
            return add(v, {r[0] * radius.x, r[1] * radius.y, r[2] * radius.z});
        const Vec3 d = sub(v, c);
        const double l = detail::length(d);
        if (!(l > 0.0))
            return v;
        const Vec3 n = scale(d, r[0] / l);
        return add(v, {n.x * radius.x, n.y * radius.y, n.z * radius.z});
    };
}

PointFunction quantize_function(Vec3 step)
{
    const auto snap = [](double c, double s) { return s > 0.0 ? std::round(c / s) * s : c; };
    return [=](std::uint32_t, Vec3 v) {
        return Vec3{snap(v.x, step.x), snap(v.y, step.y), snap(v.z, step.z)};
    };
}

} // namespace modhost
