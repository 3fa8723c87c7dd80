/*
 * Appends change records to parallel flat arrays and grows or cuts those arrays together. Each
 * append ends in add, which writes one entry to every element array and copies the points' numbers
 * and coordinates; the calls for polygons, points, removals and merge groups work out what to pass
 * to it. The start array holds one entry more than there are elements, and its last value is the
 * length of the point arrays. Coordinates are read from the mesh at the call, so a removal has to
 * be logged while the mesh still holds what goes.
 */
#include "change_log.h"

#include <algorithm>

namespace modhost {

const char* change_kind_name(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::ShortPolygonDeleted: return "short polygon deleted";
    case ChangeKind::PolygonDeleted: return "polygon deleted";
    case ChangeKind::PointDeleted: return "point deleted";
    case ChangeKind::PointsMerged: return "points merged";
    case ChangeKind::DuplicateRemoved: return "duplicate polygon removed";
    case ChangeKind::NonPlanarFace: return "non-planar face";
    case ChangeKind::FaceSplit: return "face split into triangles";
    case ChangeKind::TriangleMade: return "triangle made";
    case ChangeKind::SelectedBeyondVolume: return "polygon selected beyond the volume";
    case ChangeKind::PointSelectedBeyondVolume: return "point selected beyond the volume";
    case ChangeKind::FellBelowThree: return "polygon fell below three points";
    }
    return "change";
}

void ChangeLog::add(ChangeKind k, std::uint32_t idx, std::uint32_t rel, const Mesh& mesh,
                    const std::uint32_t* pts, std::size_t n)
{
    kind.push_back(k);
    // The running command's own step is appended after it succeeds, so steps.size() is already the
    // index that step will get.
    step.push_back(static_cast<std::uint32_t>(steps.size()));
    index.push_back(idx);
    related.push_back(rel);
    for (std::size_t i = 0; i < n; ++i) {
        point_index.push_back(pts[i]);
        position.push_back(mesh.points[pts[i]]);
    }
    // The end of this element is the start of the next: {0} becomes {0, 4} after a polygon of four
    // points and {0, 4, 5} after a single point.
    start.push_back(static_cast<std::uint32_t>(point_index.size()));
}

void ChangeLog::add_polygon(ChangeKind k, const Mesh& mesh, std::size_t p, std::uint32_t rel)
{
    add(k, static_cast<std::uint32_t>(p), rel, mesh, mesh.polygon(p), mesh.polygon_size(p));
}

void ChangeLog::add_point(ChangeKind k, const Mesh& mesh, std::size_t i)
{
    const std::uint32_t at = static_cast<std::uint32_t>(i);
    add(k, at, none, mesh, &at, 1);
}

void ChangeLog::add_removed_polygons(const Mesh& mesh, const std::vector<std::uint8_t>& keep)
{
    for (std::size_t p = 0; p < keep.size(); ++p)
        if (!keep[p])
            add_polygon(mesh.polygon_size(p) < 3 ? ChangeKind::ShortPolygonDeleted
                                                 : ChangeKind::PolygonDeleted,
                        mesh, p);
}

void ChangeLog::add_merge_groups(const Mesh& mesh, const std::vector<std::uint32_t>& rep)
{
    // Members listed by group in point order: count, then place, then fill.
    const std::size_t n = rep.size();
    // With rep = {0, 1, 0, 1, 0} the sizes are 2 and 1 for points 0 and 1, and members ends as 0,
    // 2, 4, 1, 3 with the groups starting at 0 and 3.
    std::vector<std::uint32_t> size(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (rep[i] != i)
            ++size[rep[i]];
    std::vector<std::uint32_t> members;
    std::vector<std::uint32_t> first(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (size[i] > 0) {
            first[i] = static_cast<std::uint32_t>(members.size());
            members.push_back(static_cast<std::uint32_t>(i));
            members.resize(members.size() + size[i]);
            // From here size[i] is the group's fill position. Slot 0 holds the kept point, so
            // filling starts at 1 and ends at the full group size, which the last loop reads.
            size[i] = 1;
        }
    for (std::size_t i = 0; i < n; ++i)
        if (rep[i] != i)
            members[first[rep[i]] + size[rep[i]]++] = static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < members.size();) {
        const std::uint32_t kept = members[k];
        add(ChangeKind::PointsMerged, kept, none, mesh, members.data() + k, size[kept]);
        k += size[kept];
    }
}

namespace {

// At least doubled, as push_back would, so that many small requests stay linear.
template <class T> void make_room(std::vector<T>& v, std::size_t more)
{
    if (v.size() + more > v.capacity())
        v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

} // namespace

void ChangeLog::reserve_more(std::size_t elements, std::size_t points)
{
    make_room(kind, elements);
    make_room(step, elements);
    make_room(index, elements);
    make_room(related, elements);
    make_room(start, elements);
    make_room(point_index, points);
    make_room(position, points);
}

void ChangeLog::truncate(std::size_t elements)
{
    if (elements >= size())
        return;
    kind.resize(elements);
    step.resize(elements);
    index.resize(elements);
    related.resize(elements);
    // start is cut first, because its new last value says how many points remain.
    start.resize(elements + 1);
    point_index.resize(start.back());
    position.resize(start.back());
}

} // namespace modhost
