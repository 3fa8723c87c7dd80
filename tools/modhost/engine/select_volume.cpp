// SEL_POINT VOLUME and SEL_POLYGON VOLINCL / VOLEXCL: selection by an
// axis-aligned box given by two opposite corners in either order.
#include <cmath>

#include "change_log.h"
#include "select_common.h"
#include "vec_math.h"

namespace modhost {

namespace {

// Holds the box test that both selections share. Each selection first applies its action through
// apply_selection, then, when a log is given, goes over the final flags and reports what is
// selected but reaches outside the box. Elements selected before the call are therefore reported
// too, if the action left them selected.
struct Box {
    Vec3 lo, hi;
    bool empty = false; // a NaN corner makes a box that holds nothing

    Box(Vec3 a, Vec3 b)
    {
        empty = std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.z) || std::isnan(b.x) ||
                std::isnan(b.y) || std::isnan(b.z);
        // Each axis is ordered on its own: corners (5, 0, 2) and (1, 3, 2) give lo (1, 0, 2) and
        // hi (5, 3, 2). Equal coordinates leave a flat box, which still holds the points on it.
        lo = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
        hi = {a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z};
    }
    // A point with a non-finite coordinate is inside no box, not even one
    // with infinite corners.
    bool contains(const Vec3& p) const
    {
        return !empty && detail::is_finite(p) && p.x >= lo.x && p.x <= hi.x && p.y >= lo.y &&
               p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
};

} // namespace

std::size_t select_points_in_box(Mesh& m, Vec3 a, Vec3 b, SelectAction action, ChangeLog* log)
{
    const Box box(a, b);
    const std::size_t changed = detail::apply_selection(
        m.point_flags, action, [&](std::size_t i) { return box.contains(m.points[i]); });
    for (std::size_t i = 0; log && i < m.point_count(); ++i)
        if (is_selected(m.point_flags[i]) && !box.contains(m.points[i]))
            log->add_point(ChangeKind::PointSelectedBeyondVolume, m, i);
    return changed;
}

std::size_t select_polygons_in_box(Mesh& m, Vec3 a, Vec3 b, BoxTest test, SelectAction action,
                                   ChangeLog* log)
{
    const Box box(a, b);
    // Each point is tested once here, as polygons may share it; the polygon tests then only look
    // up the answer.
    std::vector<std::uint8_t> inside(m.point_count());
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = box.contains(m.points[i]);
    // A polygon without corners passes this test, but fails the any-corner test below.
    auto all_inside = [&](std::size_t p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        for (std::uint32_t k = 0; k < n; ++k)
            if (!inside[q[k]])
                return false;
        return true;
    };
    const std::size_t changed = detail::apply_selection(m.poly_flags, action, [&](std::size_t p) {
        if (test == BoxTest::AllInside)
            return all_inside(p);
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        for (std::uint32_t k = 0; k < n; ++k)
            if (inside[q[k]])
                return true;
        return false;
    });
    // A polygon with one corner in the box and two outside can be selected by the any-corner test,
    // and is then reported here.
    for (std::size_t p = 0; log && p < m.polygon_count(); ++p)
        if (is_selected(m.poly_flags[p]) && !all_inside(p))
            log->add_polygon(ChangeKind::SelectedBeyondVolume, m, p);
    return changed;
}

} // namespace modhost
