// Folding corner values into points for formats that hold values per point.
#include "attribute_forms.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace modhost::io_detail {

void Notes::add(const std::string& line)
{
    if (seen_.insert(line).second)
        lines.push_back(line);
}

bool has_point_corner_values(const Mesh& m)
{
    for (const CornerMap& c : m.attrs.corner)
        if (c.from_points)
            return true;
    return false;
}

namespace {

// One per-point map of the split mesh: its value for a new point comes from
// the corner map at that point's corners where they have one (the whole row,
// or one component of it), else from the old point's row of `point`.
struct Output {
    const ValueMap* point = nullptr;
    const CornerMap* corner = nullptr;
    std::int64_t component = -1; // -1: the whole row
    ValueMap out;
};

// The points split by the rows of the `keys` corner maps at their corners:
// one new point per distinct combination of a point and its corners' values,
// in the order of the points and then of their first corner; a point no
// corner uses stays one.
struct SplitPoints {
    std::vector<std::uint32_t> from;        // the old point of each new one
    std::vector<std::uint32_t> from_corner; // a corner of each new one, or no_value
    std::vector<std::uint32_t> corner;      // each corner's new point
};

SplitPoints split_points(const Mesh& m, const std::vector<const CornerMap*>& keys)
{
    const std::size_t n = m.point_count(), corners = m.poly_points.size();
    // Corners grouped by point, in corner order (a counting sort).
    std::vector<std::uint32_t> first(n + 1, 0), order(corners);
    for (std::uint32_t v : m.poly_points)
        ++first[v + 1];
    for (std::size_t i = 0; i < n; ++i)
        first[i + 1] += first[i];
    {
        std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
        for (std::uint32_t c = 0; c < corners; ++c)
            order[at[m.poly_points[c]]++] = c;
    }
    SplitPoints s;
    s.corner.resize(corners);
    std::string key;
    std::unordered_map<std::string, std::uint32_t> seen;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (first[i] == first[i + 1]) {
            s.from.push_back(i);
            s.from_corner.push_back(no_value);
            continue;
        }
        seen.clear();
        for (std::uint32_t k = first[i]; k < first[i + 1]; ++k) {
            const std::uint32_t c = order[k];
            key.clear();
            // By the values, not by the rows: corners whose rows hold the
            // same values (two merged points that agreed) need one point.
            for (const CornerMap* map : keys) {
                const std::uint32_t row = map->corner[c];
                key.push_back(row == no_value ? 0 : 1);
                if (row != no_value)
                    key.append(reinterpret_cast<const char*>(map->values.row(row)),
                               map->values.row_bytes());
            }
            auto [it, added] = seen.emplace(key, static_cast<std::uint32_t>(s.from.size()));
            if (added) {
                s.from.push_back(i);
                s.from_corner.push_back(c);
            }
            s.corner[c] = it->second;
        }
    }
    return s;
}

// The split mesh: the points split by the rows of the `keys` corner maps at
// their corners; corner maps with keep_corner[k] == 0 go.
Mesh split(const Mesh& m, std::vector<Output>& outputs, const std::vector<const CornerMap*>& keys,
           const std::vector<std::uint8_t>& keep_corner)
{
    const std::size_t n = m.point_count();
    SplitPoints s = split_points(m, keys);
    const std::vector<std::uint32_t>& from = s.from;
    const std::vector<std::uint32_t>& from_corner = s.from_corner;
    Mesh out;
    out.poly_start = m.poly_start;
    out.poly_flags = m.poly_flags;
    out.poly_kind = m.poly_kind;
    out.poly_surface = m.poly_surface;
    out.poly_part = m.poly_part;
    out.surfaces = m.surfaces;
    out.parts = m.parts;
    out.attrs.polygon = m.attrs.polygon;
    out.attrs.part_statement = m.attrs.part_statement;
    out.attrs.material_libraries = m.attrs.material_libraries;
    out.attrs.header_lines = m.attrs.header_lines;
    out.attrs.obj_lines = m.attrs.obj_lines;
    out.attrs.polygon_texts = m.attrs.polygon_texts;
    out.attrs.ply = m.attrs.ply;
    out.attrs.obj = m.attrs.obj;
    out.attrs.source = m.attrs.source;
    out.poly_points = std::move(s.corner);
    const std::size_t points = from.size();
    if (has_point_references(out.attrs)) {
        // An edge names the first copy of each of its points.
        std::vector<std::uint32_t> to(n, no_value);
        for (std::size_t j = points; j-- > 0;)
            to[from[j]] = static_cast<std::uint32_t>(j);
        renumber_point_references(out.attrs, to);
    }
    out.points.resize(points);
    out.point_flags.resize(points);
    for (std::size_t j = 0; j < points; ++j) {
        out.points[j] = m.points[from[j]];
        out.point_flags[j] = m.point_flags[from[j]];
    }
    for (Output& o : outputs) {
        o.out.resize(points);
        const std::size_t size = o.out.row_bytes();
        for (std::size_t j = 0; j < points; ++j) {
            const std::uint32_t c = from_corner[j];
            const std::uint32_t row = c == no_value || !o.corner ? no_value : o.corner->corner[c];
            if (row != no_value && o.component < 0)
                std::memcpy(o.out.row(j), o.corner->values.row(row), size);
            else if (row != no_value)
                o.out.set(j, 0, o.corner->values.get(row, static_cast<std::uint32_t>(o.component)));
            else if (o.point)
                std::memcpy(o.out.row(j), o.point->row(from[j]), size);
        }
        out.attrs.point.push_back(std::move(o.out));
    }
    for (std::size_t k = 0; k < m.attrs.corner.size(); ++k)
        if (keep_corner[k])
            out.attrs.corner.push_back(m.attrs.corner[k]);
    return out;
}

Output like(const ValueMap& p)
{
    Output o;
    o.point = &p;
    o.out.name = p.name;
    o.out.type = p.type;
    o.out.components = p.components;
    o.out.varying = p.varying;
    o.out.length_type = p.length_type;
    return o;
}

// The corner maps that stand for per-point values (MERGEPOINTS over a seam).
std::vector<const CornerMap*> point_corner_maps(const Mesh& m)
{
    std::vector<const CornerMap*> keys;
    for (const CornerMap& c : m.attrs.corner)
        if (c.from_points)
            keys.push_back(&c);
    return keys;
}

} // namespace

std::vector<const CornerMap*> ply_point_maps_of_corners(const Mesh& m)
{
    std::vector<const CornerMap*> maps;
    for (const CornerMap& c : m.attrs.corner)
        if ((c.values.name == "vt" || c.values.name == "vn") &&
            std::find(c.corner.begin(), c.corner.end(), no_value) == c.corner.end())
            maps.push_back(&c);
    return maps;
}

std::size_t written_point_count(const Mesh& m, bool per_point_only)
{
    std::vector<const CornerMap*> keys = point_corner_maps(m);
    if (per_point_only)
        for (const CornerMap* c : ply_point_maps_of_corners(m))
            keys.push_back(c);
    return keys.empty() ? m.point_count() : split_points(m, keys).from.size();
}

Mesh fold_point_corner_values(const Mesh& m)
{
    std::vector<const CornerMap*> keys;
    std::vector<std::uint8_t> keep(m.attrs.corner.size(), 1);
    for (std::size_t k = 0; k < m.attrs.corner.size(); ++k)
        if (m.attrs.corner[k].from_points) {
            keep[k] = 0;
            keys.push_back(&m.attrs.corner[k]);
        }
    std::vector<Output> outputs;
    for (const ValueMap& p : m.attrs.point) {
        Output o = like(p);
        const CornerMap* c = m.attrs.find_corner(p.name);
        if (c && c->from_points)
            o.corner = c;
        outputs.push_back(std::move(o));
    }
    return split(m, outputs, keys, keep);
}

Mesh split_points_by_corners(const Mesh& m, const std::vector<CornerToPoints>& maps)
{
    std::vector<const CornerMap*> keys;
    std::vector<std::uint8_t> keep(m.attrs.corner.size(), 1);
    std::vector<Output> outputs;
    for (const ValueMap& p : m.attrs.point)
        outputs.push_back(like(p));
    for (const CornerToPoints& t : maps) {
        keys.push_back(t.map);
        for (std::size_t k = 0; k < m.attrs.corner.size(); ++k)
            if (&m.attrs.corner[k] == t.map)
                keep[k] = 0;
        for (std::size_t c = 0; c < t.names.size(); ++c) {
            Output o;
            o.corner = t.map;
            o.component = static_cast<std::int64_t>(c);
            o.out.name = t.names[c];
            o.out.type = t.type;
            outputs.push_back(std::move(o));
        }
    }
    return split(m, outputs, keys, keep);
}

std::vector<const ValueMap*> point_maps_named(const Mesh& m,
                                              const std::vector<std::vector<const char*>>& names)
{
    for (const auto& set : names) {
        std::vector<const ValueMap*> found;
        for (const char* n : set) {
            const ValueMap* p = m.attrs.find_point(n);
            if (!p || p->components != 1)
                break;
            found.push_back(p);
        }
        if (found.size() == set.size())
            return found;
    }
    return {};
}

} // namespace modhost::io_detail
