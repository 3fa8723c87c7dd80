// The Mesh helpers: name tables, the consistency check and the two compactions
// every removing operation ends with.
#include "mesh.h"

#include <algorithm>

namespace modhost {

namespace {

// Finds the name by linear search and appends it when absent, so a call costs time in proportion
// to the table. Names are only added at the end here, so indices already stored in polygons stay
// valid. With {"Default"}, asking for "Wood" gives 1, and asking again gives 1.
std::uint32_t name_index(std::vector<std::string>& names, const std::string& name)
{
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end())
        return static_cast<std::uint32_t>(it - names.begin());
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size() - 1);
}

template <class T> std::size_t bytes_of(const std::vector<T>& v) { return v.size() * sizeof(T); }

// Always returns false, so a check can report and leave in one statement; with a null `why` the
// text is dropped.
bool fail(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

} // namespace

std::uint32_t Mesh::surface_index(const std::string& name) { return name_index(surfaces, name); }

std::uint32_t Mesh::part_index(const std::string& name)
{
    const std::uint32_t i = name_index(parts, name);
    // An empty part_statement stays empty. Otherwise it is kept as long as `parts`, a newly added
    // part getting Group; for a name already present the resize changes nothing.
    if (!attrs.part_statement.empty())
        attrs.part_statement.resize(parts.size(), PartStatement::Group);
    return i;
}

// Counts elements in use, not reserved capacity, and for names only their characters, not the
// string objects.
std::size_t Mesh::memory_bytes() const
{
    std::size_t n = bytes_of(points) + bytes_of(point_flags) + bytes_of(poly_start) +
                    bytes_of(poly_points) + bytes_of(poly_flags) + bytes_of(poly_kind) +
                    bytes_of(poly_surface) + bytes_of(poly_part);
    for (const auto& s : surfaces)
        n += s.size();
    for (const auto& s : parts)
        n += s.size();
    return n + attrs.memory_bytes();
}

// The order of the checks matters: each one makes the indexing in the later ones valid, such as
// equal array lengths before poly_surface[p] is read.
bool mesh_is_valid(const Mesh& m, std::string* why)
{
    if (m.point_flags.size() != m.points.size())
        return fail(why, "point_flags does not have one entry per point");
    // The empty test must come first: front() needs an element, and the size() - 1 below would
    // wrap around on an empty array.
    if (m.poly_start.empty() || m.poly_start.front() != 0)
        return fail(why, "poly_start does not start with 0");
    const std::size_t polys = m.poly_start.size() - 1;
    if (m.poly_flags.size() != polys || m.poly_kind.size() != polys ||
        m.poly_surface.size() != polys || m.poly_part.size() != polys)
        return fail(why, "the polygon arrays differ in length");
    if (m.poly_start.back() != m.poly_points.size())
        return fail(why, "poly_start does not end at the index count");
    // Together with the first offset being 0 and the last being the index count, this puts every
    // polygon's range inside poly_points.
    for (std::size_t p = 0; p < polys; ++p)
        if (m.poly_start[p + 1] < m.poly_start[p])
            return fail(why, "poly_start goes down at polygon " + std::to_string(p));
    for (std::size_t i = 0; i < m.poly_points.size(); ++i)
        if (m.poly_points[i] >= m.points.size())
            return fail(why, "point index " + std::to_string(m.poly_points[i]) + " out of range");
    for (std::size_t p = 0; p < polys; ++p) {
        if (m.poly_surface[p] >= m.surfaces.size())
            return fail(why, "polygon " + std::to_string(p) + " has no surface name");
        if (m.poly_part[p] >= m.parts.size())
            return fail(why, "polygon " + std::to_string(p) + " has no part name");
    }
    return attributes_are_valid(m.attrs, m.points.size(), m.poly_points.size(), polys,
                                m.parts.size(), why);
}

namespace {

// Copies the kept polygons of `from`, in order, to the front of `to`'s polygon
// arrays, which hold room for them; `to` may be `from` itself, since the write
// position never passes the read position. Returns the number kept and sets
// `*indices` to the point indices written; to.poly_start[kept] closes the list.
std::size_t copy_kept_polygons(const Mesh& from, const std::vector<std::uint8_t>& keep, Mesh& to,
                               std::uint32_t* indices)
{
    const std::size_t polys = from.polygon_count();
    std::size_t out = 0;
    std::uint32_t write = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        if (!keep[p])
            continue;
        const std::uint32_t begin = from.poly_start[p], end = from.poly_start[p + 1];
        // In place, a polygon already at its final position is skipped: std::copy does not allow
        // the destination to start inside the source range. Once a gap exists, write is below
        // begin and the forward copy is fine even when the ranges overlap.
        if (&from != &to || write != begin)
            std::copy(from.poly_points.begin() + begin, from.poly_points.begin() + end,
                      to.poly_points.begin() + write);
        to.poly_start[out] = write;
        write += end - begin;
        to.poly_flags[out] = from.poly_flags[p];
        to.poly_kind[out] = from.poly_kind[p];
        to.poly_surface[out] = from.poly_surface[p];
        to.poly_part[out] = from.poly_part[p];
        ++out;
    }
    // With offsets {0, 3, 7, 10} and keep {1, 0, 1}, the third polygon's indices move from 7 to 3
    // and the offsets become {0, 3, 6}.
    to.poly_start[out] = write;
    *indices = write;
    return out;
}

} // namespace

std::size_t compact_polygons(Mesh& m, const std::vector<std::uint8_t>& keep)
{
    const std::size_t polys = m.polygon_count();
    // Must run before the copy, which overwrites poly_start in place, because it needs the old
    // offsets.
    keep_polygon_values(m.attrs, keep, m.poly_start);
    std::uint32_t indices = 0;
    const std::size_t kept = copy_kept_polygons(m, keep, m, &indices);
    m.poly_start.resize(kept + 1);
    m.poly_points.resize(indices);
    m.poly_flags.resize(kept);
    m.poly_kind.resize(kept);
    m.poly_surface.resize(kept);
    m.poly_part.resize(kept);
    return polys - kept;
}

// `into` must be a different Mesh from `m`: the resizes would otherwise cut off polygons not yet
// copied.
std::size_t compact_polygons_into(Mesh& m, const std::vector<std::uint8_t>& keep, Mesh& into)
{
    const std::size_t polys = m.polygon_count();
    // The kept polygons and their indices are counted first because the copy writes by position
    // into arrays that must already have their final size.
    std::size_t kept = 0, indices = 0;
    for (std::size_t p = 0; p < polys; ++p)
        if (keep[p]) {
            ++kept;
            indices += m.polygon_size(p);
        }
    // These resizes may throw, so they come before anything in `m` is changed.
    into.poly_start.resize(kept + 1);
    into.poly_points.resize(indices);
    into.poly_flags.resize(kept);
    into.poly_kind.resize(kept);
    into.poly_surface.resize(kept);
    into.poly_part.resize(kept);
    // Allocates nothing: after the resizes nothing here can fail.
    keep_polygon_values(m.attrs, keep, m.poly_start);
    std::uint32_t written = 0;
    copy_kept_polygons(m, keep, into, &written);
    // Swapping exchanges the buffers without copying elements.
    m.poly_start.swap(into.poly_start);
    m.poly_points.swap(into.poly_points);
    m.poly_flags.swap(into.poly_flags);
    m.poly_kind.swap(into.poly_kind);
    m.poly_surface.swap(into.poly_surface);
    m.poly_part.swap(into.poly_part);
    return polys - kept;
}

std::size_t compact_points(Mesh& m, const std::vector<std::uint8_t>& keep)
{
    const std::size_t n = m.point_count();
    std::vector<std::uint32_t> index(n);
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Holds the number of kept points before i, which is the new index of a kept point. Keep
        // {1, 0, 1, 1} gives {0, 1, 1, 2}, so point 3 becomes 2. A removed point gets a number
        // too, but a meaningless one.
        index[i] = out;
        if (!keep[i])
            continue;
        // `out` never passes i, so no point is overwritten before it has been read.
        m.points[out] = m.points[i];
        m.point_flags[out] = m.point_flags[i];
        ++out;
    }
    // Nothing was removed, so each point was assigned to itself and every index is unchanged.
    if (out == n)
        return 0;
    if (!m.attrs.point.empty()) {
        // Maps new index to old, the reverse of `index`: {0, 2, 3} in the example above.
        std::vector<std::uint32_t> from;
        from.reserve(out);
        for (std::size_t i = 0; i < n; ++i)
            if (keep[i])
                from.push_back(static_cast<std::uint32_t>(i));
        keep_point_values(m.attrs, from);
    }
    if (has_point_references(m.attrs)) {
        // Unlike `index`, this copy marks removed points with no_value, so that a reference to one
        // cannot pass for a reference to the kept point that took its number: {0, no_value, 1, 2}
        // in the example.
        std::vector<std::uint32_t> to(index);
        for (std::size_t i = 0; i < n; ++i)
            if (!keep[i])
                to[i] = no_value;
        renumber_point_references(m.attrs, to);
    }
    m.points.resize(out);
    m.point_flags.resize(out);
    // Uses `index` without a check, so a polygon still using a removed point would silently move
    // to another point or past the end; callers remove such polygons first.
    for (auto& v : m.poly_points)
        v = index[v];
    return n - out;
}

} // namespace modhost
