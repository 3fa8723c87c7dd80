// COPY and PASTE: the elements acted on as a mesh of their own, and that mesh
// added to a layer's, its values matched to the layer's maps by name.
#include <algorithm>
#include <limits>

#include "operations.h"

namespace modhost {

namespace {

// Marks a source point or a corner table row that has no number in the copy yet.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// length_type is compared for varying maps alone; in a map of fixed layout a difference there does
// not keep the rows from being joined byte for byte.
bool same_layout(const ValueMap& a, const ValueMap& b)
{
    return a.type == b.type && a.components == b.components && a.varying == b.varying &&
           (!a.varying || a.length_type == b.length_type);
}

// Keeps the name and the layout, so that rows appended later are read as in the source.
ValueMap empty_like(const ValueMap& m)
{
    ValueMap out = m;
    out.data.clear();
    return out;
}

// Both maps must share a layout, since the bytes are copied as they are. They must also be two
// different maps: a vector may not insert a range of itself.
void append_row(ValueMap& dst, const ValueMap& src, std::size_t r)
{
    dst.data.insert(dst.data.end(), src.row(r), src.row(r) + src.row_bytes());
}

// Appends `src_rows` rows to every map of `dst` (which has `before` rows),
// taken from the map of `src` of the same name and layout, zeros otherwise;
// a map only `src` has is added with zeros for the first `before` rows.
void append_maps(std::vector<ValueMap>& dst, const std::vector<ValueMap>& src, std::size_t before,
                 std::size_t src_rows)
{
    const auto named = [&](const std::string& name) -> const ValueMap* {
        for (const ValueMap& m : src)
            if (m.name == name)
                return &m;
        return nullptr;
    };
    for (ValueMap& d : dst) {
        const ValueMap* s = named(d.name);
        // The whole block is appended in one go, so the source map must hold exactly src_rows rows
        // for the later row numbers to fit.
        if (s && same_layout(d, *s))
            d.data.insert(d.data.end(), s->data.begin(), s->data.end());
        else
            d.resize(before + src_rows);
    }
    for (const ValueMap& s : src) {
        // The name alone decides here. A source map whose name is taken by another layout was
        // already answered with zeros above and is not added a second time.
        if (std::any_of(dst.begin(), dst.end(),
                        [&](const ValueMap& d) { return d.name == s.name; }))
            continue;
        ValueMap added = empty_like(s);
        // The zero rows come first, so that source row r lands at before + r, the number its
        // element gets.
        added.resize(before);
        added.data.insert(added.data.end(), s.data.begin(), s.data.end());
        dst.push_back(std::move(added));
    }
}

} // namespace

// Marks what to take, then copies the points in order while noting their new numbers, then the
// polygons with their corners translated through those numbers. The source is left as it was.
Mesh copy_elements(const Mesh& m, ElementKind kind, Targets targets)
{
    const std::size_t points = m.point_count(), polys = m.polygon_count();
    std::vector<std::uint8_t> take_point(points), take_poly(polys);
    if (kind == ElementKind::Polygons) {
        for (std::size_t p = 0; p < polys; ++p)
            if (acts_on(m.poly_flags[p], targets)) {
                take_poly[p] = 1;
                for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k)
                    take_point[m.poly_points[k]] = 1;
            }
    } else {
        for (std::size_t i = 0; i < points; ++i)
            take_point[i] = acts_on(m.point_flags[i], targets);
        for (std::size_t p = 0; p < polys; ++p) {
            const std::uint32_t* q = m.polygon(p);
            // A polygon goes along when all of its points are taken. The size is tested because
            // all_of is true for an empty range, which would take every polygon without points.
            take_poly[p] = !is_hidden(m.poly_flags[p]) && m.polygon_size(p) > 0 &&
                           std::all_of(q, q + m.polygon_size(p),
                                       [&](std::uint32_t i) { return take_point[i] != 0; });
        }
    }

    Mesh out;
    // Surfaces and parts are copied whole, so the polygons' indexes into them stay valid without
    // renumbering.
    out.surfaces = m.surfaces;
    out.parts = m.parts;
    out.attrs.part_statement = m.attrs.part_statement;
    out.attrs.polygon_texts = m.attrs.polygon_texts;
    for (const ValueMap& v : m.attrs.point)
        out.attrs.point.push_back(empty_like(v));
    for (const ValueMap& v : m.attrs.polygon)
        out.attrs.polygon.push_back(empty_like(v));
    for (const CornerMap& c : m.attrs.corner) {
        CornerMap e;
        e.values = empty_like(c.values);
        e.from_points = c.from_points;
        out.attrs.corner.push_back(std::move(e));
    }

    // Taking points 1 and 3 of four gives {none, 0, none, 1}. The polygon loop needs this table
    // complete, so the points are copied first.
    std::vector<std::uint32_t> number(points, none);
    for (std::size_t i = 0; i < points; ++i) {
        if (!take_point[i])
            continue;
        number[i] = static_cast<std::uint32_t>(out.points.size());
        out.points.push_back(m.points[i]);
        // Of the flags, selection alone is carried over.
        out.point_flags.push_back(m.point_flags[i] & FLAG_SELECTED);
        for (std::size_t a = 0; a < m.attrs.point.size(); ++a)
            append_row(out.attrs.point[a], m.attrs.point[a], i);
    }
    // A corner table's rows, renumbered in the order the copied corners first
    // use them.
    std::vector<std::vector<std::uint32_t>> row_number(m.attrs.corner.size());
    for (std::size_t a = 0; a < m.attrs.corner.size(); ++a)
        row_number[a].assign(m.attrs.corner[a].values.rows(), none);
    for (std::size_t p = 0; p < polys; ++p) {
        if (!take_poly[p])
            continue;
        for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k) {
            out.poly_points.push_back(number[m.poly_points[k]]);
            for (std::size_t a = 0; a < m.attrs.corner.size(); ++a) {
                const CornerMap& c = m.attrs.corner[a];
                CornerMap& o = out.attrs.corner[a];
                const std::uint32_t row = c.corner[k];
                // A row that several corners share is copied once: corners using rows 7, 2, 7
                // become 0, 1, 0.
                if (row != no_value && row_number[a][row] == none) {
                    // The row count is read before the append, when it equals the index the new
                    // row will have.
                    row_number[a][row] = static_cast<std::uint32_t>(o.values.rows());
                    append_row(o.values, c.values, row);
                }
                o.corner.push_back(row == no_value ? no_value : row_number[a][row]);
            }
        }
        out.poly_start.push_back(static_cast<std::uint32_t>(out.poly_points.size()));
        out.poly_flags.push_back(m.poly_flags[p] & FLAG_SELECTED);
        out.poly_kind.push_back(m.poly_kind[p]);
        out.poly_surface.push_back(m.poly_surface[p]);
        out.poly_part.push_back(m.poly_part[p]);
        for (std::size_t a = 0; a < m.attrs.polygon.size(); ++a)
            append_row(out.attrs.polygon[a], m.attrs.polygon[a], p);
    }
    return out;
}

PasteResult paste_elements(Mesh& m, const Mesh& clip, const BeforeChange& before_change)
{
    PasteResult r{clip.point_count(), clip.polygon_count()};
    // An empty clip returns before before_change is called, so pasting nothing makes no undo copy.
    if (r.points == 0 && r.polygons == 0)
        return r;
    if (before_change)
        before_change();
    // The sizes are taken before anything is appended; every offset below counts from them.
    const std::size_t points = m.point_count(), polys = m.polygon_count(),
                      corners = m.poly_points.size();
    const auto base = static_cast<std::uint32_t>(points);

    append_maps(m.attrs.point, clip.attrs.point, points, r.points);
    append_maps(m.attrs.polygon, clip.attrs.polygon, polys, r.polygons);
    for (CornerMap& d : m.attrs.corner) {
        const auto s =
            std::find_if(clip.attrs.corner.begin(), clip.attrs.corner.end(),
                         [&](const CornerMap& c) { return c.values.name == d.values.name; });
        if (s == clip.attrs.corner.end() || !same_layout(d.values, s->values)) {
            // The pasted corners get no value, while the table's own rows stay untouched.
            d.corner.resize(corners + clip.poly_points.size(), no_value);
            continue;
        }
        // The clip's rows go behind the layer's, so its row numbers move up by the old row count:
        // with 5 rows present, row 2 becomes 7. Corners without a value keep no_value, which must
        // not be shifted.
        const auto rows = static_cast<std::uint32_t>(d.values.rows());
        d.values.data.insert(d.values.data.end(), s->values.data.begin(), s->values.data.end());
        for (std::uint32_t row : s->corner)
            d.corner.push_back(row == no_value ? no_value : row + rows);
    }
    for (const CornerMap& s : clip.attrs.corner) {
        if (std::any_of(m.attrs.corner.begin(), m.attrs.corner.end(),
                        [&](const CornerMap& c) { return c.values.name == s.values.name; }))
            continue;
        CornerMap added = s;
        // The layer's old corners have no value in a table they did not know. The clip's row
        // numbers need no shift here, since the table is taken over with its rows.
        added.corner.assign(corners, no_value);
        added.corner.insert(added.corner.end(), s.corner.begin(), s.corner.end());
        m.attrs.corner.push_back(std::move(added));
    }
    // When both have texts for the same map, the layer's own are kept.
    for (const PolygonTexts& t : clip.attrs.polygon_texts)
        if (!m.attrs.find_polygon_texts(t.map))
            m.attrs.polygon_texts.push_back(t);

    m.points.insert(m.points.end(), clip.points.begin(), clip.points.end());
    m.point_flags.insert(m.point_flags.end(), clip.point_flags.begin(), clip.point_flags.end());
    for (std::uint32_t i : clip.poly_points)
        m.poly_points.push_back(i + base);
    for (std::size_t p = 0; p < r.polygons; ++p) {
        // With 12 corners in the layer, clip polygons ending at 4 and 8 end at 16 and 20.
        m.poly_start.push_back(static_cast<std::uint32_t>(corners) + clip.poly_start[p + 1]);
        m.poly_flags.push_back(clip.poly_flags[p]);
        m.poly_kind.push_back(clip.poly_kind[p]);
        // Surface and part numbers belong to one mesh's tables, so they are matched through the
        // name rather than copied.
        m.poly_surface.push_back(m.surface_index(clip.surfaces[clip.poly_surface[p]]));
        m.poly_part.push_back(m.part_index(clip.parts[clip.poly_part[p]]));
    }
    return r;
}

} // namespace modhost
