// TRIPLE: splits faces of more than three points into triangles by ear clipping
// on the plane of the Newell normal, with a Morton-order index of the corners.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "change_log.h"
#include "operations.h"
#include "vec_math.h"

namespace modhost {

namespace {

// A unit normal for the corners: the Newell normal, or for folded corners the
// plane their spread spans, or the z axis when they lie on one line.
Vec3 corner_normal(const Vec3* c, std::size_t n, std::vector<std::uint32_t>& seq)
{
    seq.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        seq[k] = static_cast<std::uint32_t>(k);
    const Vec3 mid = detail::centroid(c, seq.data(), n);
    Vec3 nrm = detail::newell_normal(c, seq.data(), n, mid);
    Vec3 lo = c[0], hi = c[0];
    for (std::size_t k = 1; k < n; ++k) {
        lo = {std::min(lo.x, c[k].x), std::min(lo.y, c[k].y), std::min(lo.z, c[k].z)};
        hi = {std::max(hi.x, c[k].x), std::max(hi.y, c[k].y), std::max(hi.z, c[k].z)};
    }
    const double ext = detail::length(detail::sub(hi, lo));
    double len = detail::length(nrm);
    if (!(len > 1e-12 * ext * ext)) {
        nrm = detail::spanning_normal(c, seq.data(), n);
        len = detail::length(nrm);
    }
    if (!(len > 0.0) || !std::isfinite(len))
        return {0, 0, 1};
    // Divided, not multiplied by 1 / len: a normal along an axis comes out
    // exactly a unit axis, so that a face in an axis plane is projected
    // without rounding and corners on one line stay exactly on it.
    return {nrm.x / len, nrm.y / len, nrm.z / len};
}

// The general loop below, unrolled for four corners (most faces TRIPLE sees):
// the same ears, the same choice, the same triangles, without its lists.
void quad(const Vec3* c, Vec3 u, Vec3 v, std::vector<std::uint32_t>& out)
{
    double pu[4], pv[4], cross[4];
    for (int k = 0; k < 4; ++k) {
        const Vec3 d = detail::sub(c[k], c[0]);
        pu[k] = detail::dot(d, u);
        pv[k] = detail::dot(d, v);
    }
    auto orient = [&](int a, int b, int p) {
        return (pu[b] - pu[a]) * (pv[p] - pv[a]) - (pv[b] - pv[a]) * (pu[p] - pu[a]);
    };
    auto same = [&](int a, int b) { return pu[a] == pu[b] && pv[a] == pv[b]; };
    int clip = -1;
    for (int k = 0; k < 4; ++k) {
        const int a = (k + 3) & 3, b = (k + 1) & 3, o = (k + 2) & 3;
        cross[k] = orient(a, k, b);
        bool ear = cross[k] > 0.0;
        if (ear && !(same(o, a) || same(o, k) || same(o, b)) && orient(a, k, o) >= 0.0 &&
            orient(k, b, o) >= 0.0 && orient(b, a, o) >= 0.0)
            ear = false;
        if (ear && clip < 0)
            clip = k;
    }
    if (clip < 0) {
        clip = 0;
        for (int k = 1; k < 4; ++k)
            if (cross[k] > cross[clip])
                clip = k;
    }
    const std::uint32_t k = static_cast<std::uint32_t>(clip), a = (k + 3) & 3, b = (k + 1) & 3,
                        o = (k + 2) & 3;
    out.insert(out.end(), {a, k, b, a, b, o});
}

// Interleaves the bits of two 16-bit grid coordinates (x in the even bits):
// the Morton key, in whose order each square of the grid's halvings is one run.
std::uint32_t morton(std::uint32_t x, std::uint32_t y)
{
    auto spread = [](std::uint32_t w) {
        w = (w | (w << 8)) & 0x00FF00FFu;
        w = (w | (w << 4)) & 0x0F0F0F0Fu;
        w = (w | (w << 2)) & 0x33333333u;
        return (w | (w << 1)) & 0x55555555u;
    };
    return spread(x) | (spread(y) << 1);
}

// A face that passes through a point more than once is, for TRIPLE, the loops
// between its visits: a b c a d is the loops a b c and a d. Each loop visits
// each of its points once, so that no triangle made of it repeats a point; a
// loop of fewer than three corners has no area and gives no triangle. Every
// corner of the face is in one loop: a loop closed at a second visit takes
// that visit's corner, the first stays in the loop around it.
class FaceLoops {
  public:
    explicit FaceLoops(std::size_t points) : points_(points) {}

    // Splits the corners q[0..n) into loops; false, with no loops, when no
    // point repeats.
    bool split(const std::uint32_t* q, std::uint32_t n)
    {
        corners_.clear();
        starts_.assign(1, 0);
        if (n <= 8 && !repeats(q, n))
            return false; // the usual case, found without the table
        if (at_.empty())
            at_.assign(points_, 0);
        stack_.clear();
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t v = q[k];
            if (const std::uint32_t s = at_[v]) { // on the stack at s - 1: a loop closes
                for (std::size_t j = s; j < stack_.size(); ++j) {
                    corners_.push_back(stack_[j]);
                    at_[q[stack_[j]]] = 0;
                }
                corners_.push_back(k);
                starts_.push_back(static_cast<std::uint32_t>(corners_.size()));
                stack_.resize(s);
                continue;
            }
            stack_.push_back(k);
            at_[v] = static_cast<std::uint32_t>(stack_.size());
        }
        for (std::uint32_t k : stack_) {
            corners_.push_back(k);
            at_[q[k]] = 0;
        }
        starts_.push_back(static_cast<std::uint32_t>(corners_.size()));
        return starts_.size() > 2;
    }
    std::size_t count() const { return starts_.size() - 1; }
    // Loop l's corners, as places in the face, in the face's order.
    const std::uint32_t* loop(std::size_t l) const { return corners_.data() + starts_[l]; }
    std::uint32_t size(std::size_t l) const { return starts_[l + 1] - starts_[l]; }

  private:
    static bool repeats(const std::uint32_t* q, std::uint32_t n)
    {
        for (std::uint32_t a = 0; a < n; ++a)
            for (std::uint32_t b = a + 1; b < n; ++b)
                if (q[a] == q[b])
                    return true;
        return false;
    }

    std::size_t points_;
    std::vector<std::uint32_t> at_; // per point: 1 + its place on the stack, during a face
    std::vector<std::uint32_t> stack_, corners_, starts_;
};

} // namespace

void ear_clip(const Vec3* c, std::size_t n, std::vector<std::uint32_t>& out, EarClipScratch& s)
{
    if (n < 3)
        return;
    if (n == 3) {
        out.insert(out.end(), {0u, 1u, 2u});
        return;
    }
    // A right-handed basis (u, v, normal): the winding that gives the Newell
    // normal is counter-clockwise in (u, v).
    const Vec3 nz = corner_normal(c, n, s.prev);
    const Vec3 axis = std::fabs(nz.x) <= std::fabs(nz.y) && std::fabs(nz.x) <= std::fabs(nz.z)
                          ? Vec3{1, 0, 0}
                          : (std::fabs(nz.y) <= std::fabs(nz.z) ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    Vec3 u = detail::cross(nz, axis);
    const double u_length = detail::length(u);
    u = {u.x / u_length, u.y / u_length, u.z / u_length};
    const Vec3 v = detail::cross(nz, u);

    if (n == 4) {
        quad(c, u, v, out);
        return;
    }
    s.u.resize(n);
    s.v.resize(n);
    s.cross.resize(n);
    s.prev.resize(n);
    s.next.resize(n);
    s.ear.resize(n);
    s.key.resize(n);
    s.slot.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 d = detail::sub(c[k], c[0]);
        s.u[k] = detail::dot(d, u);
        s.v[k] = detail::dot(d, v);
        s.prev[k] = static_cast<std::uint32_t>(k == 0 ? n - 1 : k - 1);
        s.next[k] = static_cast<std::uint32_t>(k + 1 == n ? 0 : k + 1);
    }
    auto orient = [&](std::uint32_t a, std::uint32_t b, std::uint32_t p) {
        return (s.u[b] - s.u[a]) * (s.v[p] - s.v[a]) - (s.v[b] - s.v[a]) * (s.u[p] - s.u[a]);
    };
    auto same = [&](std::uint32_t a, std::uint32_t b) {
        return s.u[a] == s.u[b] && s.v[a] == s.v[b];
    };

    // Only the corners that are not strictly convex can keep a corner from
    // being an ear: in a simple polygon a triangle that holds any corner holds
    // a reflex one. Clipping an ear only narrows its neighbours' angles, so a
    // convex corner never turns reflex and an ear stays an ear until a
    // neighbour of it is clipped. The spatial index holds those corners (with
    // finite positions: the others lie inside nothing) sorted by the Morton key
    // of their place on a 65536-square grid over their box. That order is a
    // quadtree: the corners of any square of the grid's halvings are one run
    // of it, so a search descends into the squares that can hold a point of
    // the triangle and tests the corners of the small ones it reaches.
    // A corner leaves it when it is clipped or becomes convex; `jump` skips
    // over the ones that left (a union-find with path halving).
    s.order.clear();
    double ulo = INFINITY, uhi = -INFINITY, vlo = INFINITY, vhi = -INFINITY;
    for (std::uint32_t k = 0; k < n; ++k) {
        s.cross[k] = orient(s.prev[k], k, s.next[k]);
        if (!(s.cross[k] > 0.0) && std::isfinite(s.u[k]) && std::isfinite(s.v[k])) {
            ulo = std::min(ulo, s.u[k]);
            uhi = std::max(uhi, s.u[k]);
            vlo = std::min(vlo, s.v[k]);
            vhi = std::max(vhi, s.v[k]);
            s.order.push_back(k);
        }
    }
    const double span = std::max(uhi - ulo, vhi - vlo);
    const double cell = span > 0.0 && std::isfinite(span) ? 65535.0 / span : 0.0;
    // A cell number in 0..65535; NaN (a corner off the finite range, or no
    // indexed corner at all) goes to cell 0, as converting it is undefined.
    auto cell_of = [&](double d) {
        return d >= 0.0 ? static_cast<std::uint32_t>(std::min(d, 65535.0)) : 0u;
    };
    auto key_of = [&](double pu, double pv) {
        return morton(cell_of((pu - ulo) * cell), cell_of((pv - vlo) * cell));
    };
    for (std::uint32_t k : s.order)
        s.key[k] = key_of(s.u[k], s.v[k]);
    std::sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return s.key[a] != s.key[b] ? s.key[a] < s.key[b] : a < b;
    });
    const std::uint32_t indexed = static_cast<std::uint32_t>(s.order.size()),
                        out_of_index = indexed;
    s.sorted_key.resize(indexed);
    s.jump.resize(indexed + 1);
    std::fill(s.slot.begin(), s.slot.end(), out_of_index);
    for (std::uint32_t i = 0; i < indexed; ++i) {
        s.sorted_key[i] = s.key[s.order[i]];
        s.slot[s.order[i]] = i;
        s.jump[i] = i;
    }
    s.jump[indexed] = indexed;
    auto live = [&](std::uint32_t i) {
        while (s.jump[i] != i) {
            s.jump[i] = s.jump[s.jump[i]];
            i = s.jump[i];
        }
        return i;
    };
    auto leave_index = [&](std::uint32_t k) {
        if (s.slot[k] != out_of_index) {
            s.jump[s.slot[k]] = s.slot[k] + 1;
            s.slot[k] = out_of_index;
        }
    };

    // Corner k is an ear when it is strictly convex and no indexed corner but
    // its neighbours lies in or on its triangle (corners that coincide with one
    // of the triangle's own do not block it).
    auto update = [&](std::uint32_t k) {
        const std::uint32_t a = s.prev[k], b = s.next[k];
        s.cross[k] = orient(a, k, b);
        s.ear[k] = s.cross[k] > 0.0;
        if (!s.ear[k])
            return;
        leave_index(k);
        if (indexed == 0)
            return;
        const double lu = std::min({s.u[a], s.u[k], s.u[b]});
        const double hu = std::max({s.u[a], s.u[k], s.u[b]});
        const double lv = std::min({s.v[a], s.v[k], s.v[b]});
        const double hv = std::max({s.v[a], s.v[k], s.v[b]});
        auto blocks = [&](std::uint32_t j) {
            if (j == a || j == b || s.u[j] < lu || s.u[j] > hu || s.v[j] < lv || s.v[j] > hv ||
                same(j, a) || same(j, k) || same(j, b))
                return false;
            return orient(a, k, j) >= 0.0 && orient(k, b, j) >= 0.0 && orient(b, a, j) >= 0.0;
        };
        // The triangle on the grid, and whether a grid square (widened by one
        // step, for the rounding down of the keys) can hold a point of it: not
        // when it lies wholly beyond the triangle's box or beyond one of its
        // edges.
        const double ga[2] = {(s.u[a] - ulo) * cell, (s.v[a] - vlo) * cell};
        const double gk[2] = {(s.u[k] - ulo) * cell, (s.v[k] - vlo) * cell};
        const double gb[2] = {(s.u[b] - ulo) * cell, (s.v[b] - vlo) * cell};
        const double glu = (lu - ulo) * cell, ghu = (hu - ulo) * cell;
        const double glv = (lv - vlo) * cell, ghv = (hv - vlo) * cell;
        auto beyond = [](const double* p, const double* q, double x0, double y0, double x1,
                         double y1) {
            const double ex = q[0] - p[0], ey = q[1] - p[1];
            auto side = [&](double x, double y) { return ex * (y - p[1]) - ey * (x - p[0]); };
            return side(x0, y0) < 0 && side(x1, y0) < 0 && side(x0, y1) < 0 && side(x1, y1) < 0;
        };
        auto meets = [&](double x0, double y0, double size) {
            const double x1 = x0 + size + 1, y1 = y0 + size + 1;
            x0 -= 1;
            y0 -= 1;
            return !(x1 < glu || x0 > ghu || y1 < glv || y0 > ghv ||
                     beyond(ga, gk, x0, y0, x1, y1) || beyond(gk, gb, x0, y0, x1, y1) ||
                     beyond(gb, ga, x0, y0, x1, y1));
        };
        // The keys are a quadtree: descend into the squares that can hold a
        // point of the triangle, down to a handful of points each.
        struct Square {
            std::uint32_t first, last; // the sorted indices of its keys
            std::uint32_t x, y, size, base;
        };
        // Start from the smallest square that holds the triangle's box: the
        // common leading bit pairs of its corners' keys.
        const std::uint32_t zlo = key_of(lu, lv), zhi = key_of(hu, hv);
        int level = 0; // bit pairs in common
        while (level < 16 && ((zlo ^ zhi) >> (30 - 2 * level)) == 0)
            ++level;
        const std::uint32_t size = 65536u >> level;
        const std::uint64_t span = std::uint64_t(size) * size;
        const std::uint32_t base = level == 0 ? 0 : static_cast<std::uint32_t>(zlo & ~(span - 1));
        const std::uint32_t* keys = s.sorted_key.data();
        const std::uint32_t first =
            static_cast<std::uint32_t>(std::lower_bound(keys, keys + indexed, base) - keys);
        const std::uint32_t last = static_cast<std::uint32_t>(
            std::lower_bound(keys + first, keys + indexed, base + span) - keys);
        std::uint32_t gx = 0, gy = 0;
        for (int l = 0; l < level; ++l) {
            const std::uint32_t pair = (base >> (30 - 2 * l)) & 3u, step = 32768u >> l;
            gx += pair & 1 ? step : 0;
            gy += pair & 2 ? step : 0;
        }
        Square stack[64];
        int top = 0;
        stack[top++] = {first, last, gx, gy, size, base};
        while (top > 0) {
            const Square q = stack[--top];
            if (q.first >= q.last || !meets(q.x, q.y, q.size))
                continue;
            if (q.last - q.first <= 24 || q.size == 1) {
                for (std::uint32_t i = live(q.first); i < q.last; i = live(i + 1))
                    if (blocks(s.order[i])) {
                        s.ear[k] = false;
                        return;
                    }
                continue;
            }
            const std::uint32_t half = q.size / 2, quarter = half * half;
            std::uint32_t from = q.first;
            for (std::uint32_t c = 0; c < 4; ++c) {
                const std::uint32_t base = q.base + c * quarter;
                const std::uint32_t to =
                    c == 3
                        ? q.last
                        : static_cast<std::uint32_t>(
                              std::lower_bound(keys + from, keys + q.last, base + quarter) - keys);
                stack[top++] = {from, to,  q.x + (c & 1 ? half : 0), q.y + (c & 2 ? half : 0),
                                half, base};
                from = to;
            }
        }
    };
    for (std::uint32_t k = 0; k < n; ++k)
        update(k);

    // After each cut the search goes on past the cut's far neighbour, so that
    // a convex run is cut into a strip of small triangles rather than a fan
    // from one corner.
    std::size_t remaining = n;
    std::uint32_t cur = 0;
    while (remaining > 3) {
        std::uint32_t k = cur;
        bool found = false;
        for (std::size_t step = 0; step < remaining; ++step, k = s.next[k])
            if (s.ear[k]) {
                found = true;
                break;
            }
        if (!found) {
            // No proper ear: cut the most convex corner so the work still ends.
            std::uint32_t best = cur;
            k = cur;
            for (std::size_t step = 0; step < remaining; ++step, k = s.next[k])
                if (s.cross[k] > s.cross[best])
                    best = k;
            k = best;
        }
        const std::uint32_t a = s.prev[k], b = s.next[k];
        out.insert(out.end(), {a, k, b});
        s.next[a] = b;
        s.prev[b] = a;
        leave_index(k);
        --remaining;
        update(a);
        update(b);
        cur = s.next[b];
    }
    out.insert(out.end(), {s.prev[cur], cur, s.next[cur]});
}

TriangulateResult triangulate_polygons(Mesh& m, Targets targets, const RebuildInto& rebuild_into,
                                       ChangeLog* log)
{
    const std::size_t polys = m.polygon_count();
    auto splits = [&](std::size_t p) {
        return m.poly_kind[p] == PolyKind::Face && m.polygon_size(p) > 3 &&
               acts_on(m.poly_flags[p], targets);
    };
    // A face with a non-finite coordinate has no plane to be split in: it stays
    // whole. That is found as the corners are gathered for the split; the
    // arrays are sized as if every targeted face split, and cut to size at the
    // end.
    auto finite = [&](std::size_t p) {
        const std::uint32_t* q = m.polygon(p);
        for (std::uint32_t k = 0, n = m.polygon_size(p); k < n; ++k)
            if (!detail::is_finite(m.points[q[k]]))
                return false;
        return true;
    };
    TriangulateResult r;
    std::size_t extra_indices = 0, split_corners = 0, first = polys;
    for (std::size_t p = 0; p < polys; ++p)
        if (splits(p)) {
            const std::size_t n = m.polygon_size(p);
            ++r.polygons;
            r.triangles += n - 2;
            extra_indices += 3 * (n - 2) - n;
            split_corners += n;
            if (first == polys && finite(p))
                first = p;
        }
    if (first == polys) // nothing to split: no change, so no undo step either
        return {};
    // Offsets are 32-bit; a result they cannot address is refused before any change.
    if (m.poly_points.size() + extra_indices > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("TRIPLE: the triangles would need more than 2^32 point indices");
    // The new arrays: the given buffers when there are any, else fresh ones.
    Mesh fresh;
    Mesh* into = rebuild_into ? rebuild_into() : nullptr;
    if (!into)
        into = &fresh;

    const std::size_t new_polys = polys + r.triangles - r.polygons;
    std::vector<std::uint32_t>& start = into->poly_start;
    std::vector<std::uint32_t>& points = into->poly_points;
    std::vector<std::uint32_t>& surface = into->poly_surface;
    std::vector<std::uint32_t>& part = into->poly_part;
    std::vector<std::uint8_t>& flags = into->poly_flags;
    std::vector<PolyKind>& kind = into->poly_kind;
    start.resize(new_polys + 1);
    points.resize(m.poly_points.size() + extra_indices);
    surface.resize(new_polys);
    part.resize(new_polys);
    flags.resize(new_polys);
    kind.resize(new_polys);

    // Where each new polygon and corner comes from, for the value maps; only
    // kept when the mesh has any.
    const bool corner_values = !m.attrs.corner.empty();
    const bool polygon_values = !m.attrs.polygon.empty();
    std::vector<std::uint32_t> polygon_from, corner_from;
    if (polygon_values)
        polygon_from.resize(new_polys);
    if (corner_values)
        corner_from.resize(points.size());

    if (log) // each face split and its triangles
        log->reserve_more(r.polygons + r.triangles, split_corners + 3 * r.triangles);
    EarClipScratch scratch;
    FaceLoops loops(m.point_count());
    std::vector<Vec3> corners, loop_corners;
    std::vector<std::uint32_t> tris, loop_tris;
    std::size_t out = 0;
    std::uint32_t write = 0;
    auto emit = [&](std::size_t p, PolyKind k) {
        if (polygon_values)
            polygon_from[out] = static_cast<std::uint32_t>(p);
        start[out] = write;
        flags[out] = m.poly_flags[p];
        kind[out] = k;
        surface[out] = m.poly_surface[p];
        part[out] = m.poly_part[p];
        ++out;
    };
    auto keep = [&](std::size_t p) { // the polygon as it is
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        emit(p, m.poly_kind[p]);
        std::copy(q, q + n, points.begin() + write);
        if (corner_values)
            for (std::uint32_t k = 0; k < n; ++k)
                corner_from[write + k] = m.poly_start[p] + k;
        write += n;
    };
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        if (!splits(p)) {
            keep(p);
            continue;
        }
        corners.resize(n);
        bool whole = false;
        for (std::uint32_t k = 0; k < n; ++k) {
            corners[k] = m.points[q[k]];
            whole = whole || !detail::is_finite(corners[k]);
        }
        if (whole) {
            --r.polygons;
            r.triangles -= n - 2;
            keep(p);
            continue;
        }
        tris.clear();
        if (!loops.split(q, n)) {
            ear_clip(corners.data(), n, tris, scratch);
        } else {
            for (std::size_t l = 0; l < loops.count(); ++l) {
                const std::uint32_t* at = loops.loop(l);
                const std::uint32_t size = loops.size(l);
                if (size < 3)
                    continue;
                loop_corners.clear();
                for (std::uint32_t k = 0; k < size; ++k)
                    loop_corners.push_back(corners[at[k]]);
                loop_tris.clear();
                ear_clip(loop_corners.data(), size, loop_tris, scratch);
                for (std::uint32_t t : loop_tris)
                    tris.push_back(at[t]);
            }
            r.triangles -= n - 2 - tris.size() / 3;
            if (tris.empty()) { // no loop holds a triangle: nothing to split
                --r.polygons;
                keep(p);
                continue;
            }
        }
        if (log)
            log->add_polygon(ChangeKind::FaceSplit, m, p);
        for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
            emit(p, PolyKind::Face);
            for (std::size_t j = t; j < t + 3; ++j) {
                if (corner_values)
                    corner_from[write] = m.poly_start[p] + tris[j];
                points[write++] = q[tris[j]];
            }
            if (log)
                log->add(ChangeKind::TriangleMade, static_cast<std::uint32_t>(out - 1),
                         static_cast<std::uint32_t>(p), m, &points[write - 3], 3);
        }
    }
    start[out] = write;
    start.resize(out + 1);
    points.resize(write);
    surface.resize(out);
    part.resize(out);
    flags.resize(out);
    kind.resize(out);
    if (polygon_values)
        polygon_from.resize(out);
    if (corner_values)
        corner_from.resize(write);
    // Each triangle takes its polygon's values and its three corners' values.
    if (polygon_values)
        remap_polygon_values(m.attrs, polygon_from);
    if (corner_values)
        remap_corner_values(m.attrs, corner_from);
    m.poly_start.swap(start);
    m.poly_points.swap(points);
    m.poly_flags.swap(flags);
    m.poly_kind.swap(kind);
    m.poly_surface.swap(surface);
    m.poly_part.swap(part);
    return r;
}

} // namespace modhost
