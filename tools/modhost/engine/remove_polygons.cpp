// REMOVEPOLS in point mode: removes the polygons that use a targeted point and
// keeps every point. (In polygon mode REMOVEPOLS is delete_polygons.)
#include "change_log.h"
#include "operations.h"

namespace modhost {

DeleteResult remove_polygons_of_points(Mesh& m, Targets targets, const RebuildInto& rebuild_into,
                                       ChangeLog* log)
{
    std::vector<std::uint8_t> hit(m.point_count());
    for (std::size_t i = 0; i < hit.size(); ++i)
        hit[i] = acts_on(m.point_flags[i], targets);
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> keep(polys, 1);
    bool any = false;
    for (std::size_t p = 0; p < polys; ++p) {
        if (is_hidden(m.poly_flags[p]))
            continue;
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        for (std::uint32_t k = 0; k < n; ++k)
            if (hit[q[k]]) {
                keep[p] = 0;
                any = true;
                break;
            }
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

} // namespace modhost
