// SUBDIVIDE, faceted: faces cut at their edges' midpoints and centres.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "operations.h"
#include "vec_math.h"

namespace modhost {

namespace {

// Row `dst` of the map becomes the mean of the rows src[0..n).
void set_mean_row(ValueMap& m, std::size_t dst, const std::uint32_t* src, std::size_t n)
{
    // A varying map is not averaged: the new row copies that of the first source, so the order of
    // src matters here.
    if (m.varying) {
        std::memmove(m.row(dst), m.row(src[0]), m.row_bytes());
        return;
    }
    for (std::uint32_t c = 0; c < m.components; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k)
            sum += m.get(src[k], c);
        const double mean = sum / static_cast<double>(n);
        // Integer maps get the nearest whole number, halves away from zero: 1 and 2 average to 1.5
        // and store 2.
        m.set(dst, c, is_integer_type(m.type) ? std::round(mean) : mean);
    }
}

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b)
{
    // The smaller number goes in the high half, so (7, 3) and (3, 7) give one key and two faces
    // that walk an edge in opposite directions find the same midpoint.
    return a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
}

} // namespace

SubdivideResult subdivide_faceted(Mesh& m, Targets targets, const BeforeChange& before_change)
{
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> cut(polys);
    SubdivideResult r;
    // The faces to cut are settled before anything changes, so a call that cuts none returns
    // without running before_change.
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t n = m.polygon_size(p);
        if (m.poly_kind[p] != PolyKind::Face || n < 3 || !acts_on(m.poly_flags[p], targets))
            continue;
        // One non-finite corner would spread into the midpoints and centre made from it, so such a
        // face stays whole.
        bool finite = true;
        for (std::uint32_t k = 0; k < n && finite; ++k)
            finite = detail::is_finite(m.points[m.polygon(p)[k]]);
        if (!finite)
            continue;
        cut[p] = 1;
        ++r.polygons;
        // A triangle becomes four triangles, any larger face one quad per corner: a pentagon makes
        // 5.
        r.made += n == 3 ? 4 : n;
    }
    if (r.polygons == 0)
        return r;
    // This has to come before the first new_point, which already appends to m itself.
    if (before_change)
        before_change();

    const std::size_t old_points = m.point_count();
    // A new point at the mean of `from`, with the means of their values.
    const auto new_point = [&](const std::uint32_t* from, std::size_t n) {
        Vec3 sum;
        for (std::size_t k = 0; k < n; ++k)
            sum = detail::add(sum, m.points[from[k]]);
        const std::uint32_t i = m.add_point(detail::scale(sum, 1.0 / static_cast<double>(n)));
        for (ValueMap& v : m.attrs.point)
            set_mean_row(v, i, from, n);
        return i;
    };
    std::unordered_map<std::uint64_t, std::uint32_t> midpoint;
    const auto midpoint_of = [&](std::uint32_t a, std::uint32_t b) {
        // The 0 is only a placeholder, replaced at once when the edge is new. new_point does not
        // touch this table, so `it` still holds after the call.
        const auto [it, added] = midpoint.try_emplace(edge_key(a, b), 0);
        if (added) {
            const std::uint32_t ends[2] = {a, b};
            it->second = new_point(ends, 2);
        }
        return it->second;
    };

    // The new polygon arrays; a corner is a point and, per corner map, a row.
    Mesh out;
    out.poly_start.assign(1, 0);
    // For each new polygon, the old one it came from; the polygon value maps are rebuilt from this
    // at the end.
    std::vector<std::uint32_t> poly_from;
    // The new corner tables are built aside, since corner_row and add_piece still look up old
    // corners in the maps' own tables.
    std::vector<std::vector<std::uint32_t>> corners(m.attrs.corner.size());
    // Row of corner map a at the mean of the old corners `from`.
    const auto corner_row = [&](std::size_t a, const std::uint32_t* from, std::size_t n) {
        CornerMap& c = m.attrs.corner[a];
        std::vector<std::uint32_t> rows(n);
        for (std::size_t k = 0; k < n; ++k) {
            // A mean needs a value at every source corner; if one has none, the new corner has
            // none either and no row is added.
            rows[k] = c.corner[from[k]];
            if (rows[k] == no_value)
                return no_value;
        }
        // Each call appends a row of its own, even for a midpoint that two faces share, so faces
        // with different values along an edge keep them apart.
        const auto row = static_cast<std::uint32_t>(c.values.rows());
        c.values.resize(row + 1);
        set_mean_row(c.values, row, rows.data(), n);
        return row;
    };
    struct Corner {
        std::uint32_t point;
        const std::uint32_t* from; // the old corners it lies between
        std::uint32_t n;
    };
    const auto add_piece = [&](std::size_t p, std::initializer_list<Corner> piece) {
        for (const Corner& c : piece) {
            out.poly_points.push_back(c.point);
            // An original corner goes on using its old row; only midpoints and centres get new
            // ones.
            for (std::size_t a = 0; a < corners.size(); ++a)
                corners[a].push_back(c.n == 1 ? m.attrs.corner[a].corner[c.from[0]]
                                              : corner_row(a, c.from, c.n));
        }
        out.poly_start.push_back(static_cast<std::uint32_t>(out.poly_points.size()));
        out.poly_flags.push_back(m.poly_flags[p]);
        out.poly_kind.push_back(m.poly_kind[p]);
        out.poly_surface.push_back(m.poly_surface[p]);
        out.poly_part.push_back(m.poly_part[p]);
        poly_from.push_back(static_cast<std::uint32_t>(p));
    };

    std::vector<std::uint32_t> face, edge_mid, ring;
    for (std::size_t p = 0; p < polys; ++p) {
        // s is the face's first corner in the old arrays, and stays valid because those are not
        // swapped until every polygon is done.
        const std::uint32_t s = m.poly_start[p], n = m.polygon_size(p);
        if (!cut[p]) {
            for (std::uint32_t k = s; k < s + n; ++k) {
                out.poly_points.push_back(m.poly_points[k]);
                for (std::size_t a = 0; a < corners.size(); ++a)
                    corners[a].push_back(m.attrs.corner[a].corner[k]);
            }
            out.poly_start.push_back(static_cast<std::uint32_t>(out.poly_points.size()));
            out.poly_flags.push_back(m.poly_flags[p]);
            out.poly_kind.push_back(m.poly_kind[p]);
            out.poly_surface.push_back(m.poly_surface[p]);
            out.poly_part.push_back(m.poly_part[p]);
            poly_from.push_back(static_cast<std::uint32_t>(p));
            continue;
        }
        face.assign(m.polygon(p), m.polygon(p) + n);
        // ring holds each old corner k and then the pair (k, k + 1), so that
        // a corner's `from` points into it.
        ring.clear();
        // For n = 3 and s = 10 the ring is 10 11 11 12 12 10: at(2) reads the 12 at index 4,
        // mid(2) reads 12 and 10 from the same index. It must be full before at and mid are used,
        // as they keep pointers into it.
        for (std::uint32_t k = 0; k < n; ++k) {
            ring.push_back(s + k);
            ring.push_back(s + (k + 1) % n);
        }
        edge_mid.resize(n);
        for (std::uint32_t k = 0; k < n; ++k)
            edge_mid[k] = midpoint_of(face[k], face[(k + 1) % n]);
        const auto at = [&](std::uint32_t k) { return Corner{face[k], &ring[2 * k], 1}; };
        const auto mid = [&](std::uint32_t k) { return Corner{edge_mid[k], &ring[2 * k], 2}; };
        if (n == 3) {
            // Three corner triangles and the one between the midpoints, all wound the way the face
            // was.
            add_piece(p, {at(0), mid(0), mid(2)});
            add_piece(p, {mid(0), at(1), mid(1)});
            add_piece(p, {mid(2), mid(1), at(2)});
            add_piece(p, {mid(0), mid(1), mid(2)});
            continue;
        }
        std::vector<std::uint32_t> all(n);
        for (std::uint32_t k = 0; k < n; ++k)
            all[k] = s + k;
        // The centre is one point for the whole face, but each quad's corner there gets its own
        // row, averaged over all n old corners.
        const std::uint32_t centre = new_point(face.data(), n);
        const Corner middle{centre, all.data(), n};
        // Each quad runs corner, midpoint after it, centre, midpoint before it. Adding n before
        // subtracting 1 keeps the unsigned index from wrapping: k = 0 of 4 gives 3.
        for (std::uint32_t k = 0; k < n; ++k)
            add_piece(p, {at(k), mid(k), middle, mid((k + n - 1) % n)});
    }
    // Shared midpoints count once: two triangles with a common edge add 5 points, not 6.
    r.points = m.point_count() - old_points;

    // Only now may the old arrays go, as the loop above read its polygons, flags and corner rows
    // from them.
    m.poly_start.swap(out.poly_start);
    m.poly_points.swap(out.poly_points);
    m.poly_flags.swap(out.poly_flags);
    m.poly_kind.swap(out.poly_kind);
    m.poly_surface.swap(out.poly_surface);
    m.poly_part.swap(out.poly_part);
    for (std::size_t a = 0; a < corners.size(); ++a)
        m.attrs.corner[a].corner.swap(corners[a]);
    remap_polygon_values(m.attrs, poly_from);
    return r;
}

} // namespace modhost
