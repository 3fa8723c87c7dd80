// DELETE: the targeted polygons (polygon mode), or the targeted points and the
// polygons that use them (point mode).
#include "change_log.h"
#include "operations.h"

namespace modhost {

DeleteResult delete_polygons(Mesh& m, Targets targets, const RebuildInto& rebuild_into,
                             ChangeLog* log)
{
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> keep(polys);
    bool any = false;
    for (std::size_t p = 0; p < polys; ++p) {
        keep[p] = !acts_on(m.poly_flags[p], targets);
        any |= !keep[p];
    }
    if (log)
        log->add_removed_polygons(m, keep);
    DeleteResult r;
    if (any) {
        Mesh* into = rebuild_into ? rebuild_into() : nullptr;
        r.polygons = into ? compact_polygons_into(m, keep, *into) : compact_polygons(m, keep);
    }
    return r;
}

DeleteResult delete_points(Mesh& m, Targets targets, const BeforeChange& before_change,
                           ChangeLog* log)
{
    std::vector<std::uint8_t> keep(m.point_count());
    bool any = false;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        keep[i] = !acts_on(m.point_flags[i], targets);
        any |= !keep[i];
    }
    DeleteResult r;
    if (!any)
        return r;
    if (before_change)
        before_change();
    // The polygons go first so that no polygon refers to a removed point when
    // the points are compacted.
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> keep_poly(polys, 1);
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        for (std::uint32_t k = 0; k < n; ++k)
            if (!keep[q[k]]) {
                keep_poly[p] = 0;
                break;
            }
    }
    if (log) {
        log->add_removed_polygons(m, keep_poly);
        for (std::size_t i = 0; i < keep.size(); ++i)
            if (!keep[i])
                log->add_point(ChangeKind::PointDeleted, m, i);
    }
    r.polygons = compact_polygons(m, keep_poly);
    r.points = compact_points(m, keep);
    return r;
}

} // namespace modhost
