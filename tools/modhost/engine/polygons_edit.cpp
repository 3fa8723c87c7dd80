// ALIGNPOLS, MERGEPOLS and SPLITPOLS: faces flipped to agree, joined across
// their shared edges, and cut in two.
#include <algorithm>
#include <deque>

#include "operations.h"

namespace modhost {

namespace {

// Hidden polygons, other kinds and faces of fewer than three corners are passed over by all three
// operations. The targets are not tested here, because splitting may go by points instead of
// polygons.
bool editable(const Mesh& m, std::size_t p)
{
    return m.poly_kind[p] == PolyKind::Face && m.polygon_size(p) >= 3 &&
           !is_hidden(m.poly_flags[p]);
}

// One use of an edge by a face: the corner it starts at and which way it runs.
struct EdgeUse {
    std::uint64_t key; // the two points, lower first
    std::uint32_t face, corner;
    bool forward; // from the lower point to the higher
    friend bool operator<(const EdgeUse& a, const EdgeUse& b)
    {
        // The key comes first so that all uses of an edge sit side by side once sorted. The face
        // breaks ties, so a probe with face 0 lands on the first use of its key.
        return a.key != b.key ? a.key < b.key : a.face < b.face;
    }
};

// The lower point fills the high 32 bits: 3 to 5 and 5 to 3 both give 3 << 32 | 5, so faces
// running an edge in opposite directions meet under one key.
std::uint64_t edge_key(std::uint32_t a, std::uint32_t b)
{
    return a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
}

// Every edge of the faces `use` marks, sorted by its points.
std::vector<EdgeUse> edges_of(const Mesh& m, const std::vector<std::uint8_t>& use)
{
    std::vector<EdgeUse> edges;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        if (!use[p])
            continue;
        const std::uint32_t n = m.polygon_size(p), start = m.poly_start[p];
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t a = m.poly_points[start + k],
                                b = m.poly_points[start + (k + 1) % n];
            // An edge from a point to itself joins nothing and is left out. The corner stored is
            // an index into the mesh's corner arrays, not a position within the face.
            if (a != b)
                edges.push_back({edge_key(a, b), static_cast<std::uint32_t>(p), start + k, a < b});
        }
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Reverses polygon p keeping its first corner first, with its corner values.
void reverse_polygon(Mesh& m, std::size_t p)
{
    // The range starts after the first corner, so 0 1 2 3 becomes 0 3 2 1. The corner maps are
    // reversed over the same range, or values would end up on other points.
    const auto b = static_cast<std::ptrdiff_t>(m.poly_start[p] + 1);
    const auto e = static_cast<std::ptrdiff_t>(m.poly_start[p + 1]);
    std::reverse(m.poly_points.begin() + b, m.poly_points.begin() + e);
    for (CornerMap& c : m.attrs.corner)
        std::reverse(c.corner.begin() + b, c.corner.begin() + e);
}

// New polygon arrays from old corners: polygon q of the result is made from
// polygon poly_from[q] and uses the old corners corner_from[start[q] ..
// start[q + 1]), with their points and values.
struct Rebuilt {
    // start opens with 0 and gains one entry per polygon, so it stays one longer than poly_from
    // and can become poly_start as it is.
    std::vector<std::uint32_t> poly_from, start{0}, corner_from;
    void add(std::uint32_t poly, const std::vector<std::uint32_t>& corners)
    {
        poly_from.push_back(poly);
        corner_from.insert(corner_from.end(), corners.begin(), corners.end());
        start.push_back(static_cast<std::uint32_t>(corner_from.size()));
    }
    void keep(const Mesh& m, std::uint32_t p)
    {
        poly_from.push_back(p);
        for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k)
            corner_from.push_back(k);
        start.push_back(static_cast<std::uint32_t>(corner_from.size()));
    }
};

// Both lists of r index the old arrays, so r must be filled from m before this runs, and the
// points are gathered before poly_points is replaced. A polygon named twice in poly_from passes
// its flags, kind, surface and part to both results; one not named is dropped.
void apply(Mesh& m, const Rebuilt& r)
{
    std::vector<std::uint32_t> points(r.corner_from.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = m.poly_points[r.corner_from[k]];
    const auto pick = [&](auto& v) {
        std::remove_reference_t<decltype(v)> out(r.poly_from.size());
        for (std::size_t q = 0; q < out.size(); ++q)
            out[q] = v[r.poly_from[q]];
        v.swap(out);
    };
    pick(m.poly_flags);
    pick(m.poly_kind);
    pick(m.poly_surface);
    pick(m.poly_part);
    remap_corner_values(m.attrs, r.corner_from);
    remap_polygon_values(m.attrs, r.poly_from);
    m.poly_points.swap(points);
    m.poly_start = r.start;
}

} // namespace

// Walks each connected piece breadth first from its lowest-numbered face, which keeps its
// direction, and settles every other face against the one it was reached from. Reversing waits
// until the walk is over, because the edge list records the directions the faces had at the start.
// Returns the number of faces reversed.
std::size_t align_polygons(Mesh& m, Targets targets, const BeforeChange& before_change)
{
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> use(polys);
    for (std::size_t p = 0; p < polys; ++p)
        use[p] = editable(m, p) && acts_on(m.poly_flags[p], targets);
    const std::vector<EdgeUse> edges = edges_of(m, use);
    // Each face's edges, for the walk.
    std::vector<std::uint32_t> first(polys + 1, 0), order(edges.size());
    // Counts go in one place late and are then summed: faces with 3 and 4 edges give first = 0, 3,
    // 7, so face f owns order[first[f]] up to, not including, order[first[f + 1]].
    for (const EdgeUse& e : edges)
        ++first[e.face + 1];
    for (std::size_t p = 0; p < polys; ++p)
        first[p + 1] += first[p];
    {
        // A copy of the starts advances as places are filled, since the walk still needs first
        // unchanged.
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::size_t i = 0; i < edges.size(); ++i)
            order[fill[edges[i].face]++] = static_cast<std::uint32_t>(i);
    }
    // flip[p]: 0 keep, 1 flip, 2 not reached yet.
    std::vector<std::uint8_t> flip(polys, 2);
    std::deque<std::uint32_t> queue;
    for (std::size_t seed = 0; seed < polys; ++seed) {
        if (!use[seed] || flip[seed] != 2)
            continue;
        flip[seed] = 0;
        queue.push_back(static_cast<std::uint32_t>(seed));
        while (!queue.empty()) {
            const std::uint32_t f = queue.front();
            queue.pop_front();
            for (std::uint32_t o = first[f]; o < first[f + 1]; ++o) {
                // Both forward values are directions before any flip. Uses running the same way
                // need different flips, opposite ones need equal flips: with flip[f] = 1 and the
                // same direction, 1 ^ 1 = 0 leaves the neighbour as it is.
                const EdgeUse& e = edges[order[o]];
                auto it = std::lower_bound(edges.begin(), edges.end(), EdgeUse{e.key, 0, 0, false});
                for (; it != edges.end() && it->key == e.key; ++it) {
                    // A face is settled once, by the first neighbour to reach it, so the walk ends
                    // even on a one-sided strip, where no choice makes all edges agree.
                    if (it->face == f || flip[it->face] != 2)
                        continue;
                    // Neighbours run along a shared edge in opposite directions.
                    flip[it->face] =
                        static_cast<std::uint8_t>(flip[f] ^ (e.forward == it->forward));
                    queue.push_back(it->face);
                }
            }
        }
    }
    std::size_t flipped = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        if (flip[p] != 1)
            continue;
        // The callback runs once, ahead of the first reversal, and not at all when the faces
        // already agree.
        if (flipped++ == 0 && before_change)
            before_change();
        reverse_polygon(m, p);
    }
    return flipped;
}

// Takes faces in index order and grows each by splicing in neighbours until no edge of its outline
// yields another. Only owner, stamp and the outlines change meanwhile; the mesh is rebuilt once at
// the end from its old corners. In the result, merged counts the faces taken in and polygons the
// faces that took them.
MergePolsResult merge_polygons(Mesh& m, Targets targets, const BeforeChange& before_change)
{
    const std::size_t polys = m.polygon_count();
    std::vector<std::uint8_t> use(polys);
    // stamp[point] == now means the point is on the outline in hand. Raising now empties that set
    // without clearing the array, and it is raised before its first use so that the initial zeros
    // never match.
    std::vector<std::uint32_t> stamp(m.point_count(), 0);
    std::uint32_t now = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        if (!editable(m, p) || !acts_on(m.poly_flags[p], targets))
            continue;
        // A face through a point twice has no one outline to grow.
        ++now;
        bool repeats = false;
        for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1] && !repeats; ++k) {
            repeats = stamp[m.poly_points[k]] == now;
            stamp[m.poly_points[k]] = now;
        }
        use[p] = !repeats;
    }
    const std::vector<EdgeUse> edges = edges_of(m, use);
    std::vector<std::uint32_t> owner(polys); // the face a face joined, or itself
    for (std::size_t p = 0; p < polys; ++p)
        owner[p] = static_cast<std::uint32_t>(p);

    MergePolsResult r;
    std::vector<std::vector<std::uint32_t>> outline(polys); // of the faces that took others in
    for (std::uint32_t f = 0; f < polys; ++f) {
        if (!use[f] || owner[f] != f)
            continue;
        // The loop holds corner indices, not points, so that the corner values can follow in
        // apply.
        std::vector<std::uint32_t> loop;
        for (std::uint32_t k = m.poly_start[f]; k < m.poly_start[f + 1]; ++k)
            loop.push_back(k);
        ++now;
        for (std::uint32_t k : loop)
            stamp[m.poly_points[k]] = now;
        bool grew = true, took_any = false;
        while (grew) {
            grew = false;
            for (std::size_t i = 0; i < loop.size() && !grew; ++i) {
                const std::uint32_t a = m.poly_points[loop[i]],
                                    b = m.poly_points[loop[(i + 1) % loop.size()]];
                const std::uint64_t key = edge_key(a, b);
                auto lo = std::lower_bound(edges.begin(), edges.end(), EdgeUse{key, 0, 0, false});
                auto hi = lo;
                while (hi != edges.end() && hi->key == key)
                    ++hi;
                if (hi - lo != 2)
                    continue; // a border, or an edge of more than two faces
                // The sides are told apart by owner, not by face number, as this edge may belong
                // to a face that f took in earlier.
                const EdgeUse& other = owner[lo->face] == f ? *(lo + 1) : *lo;
                const EdgeUse& mine = owner[lo->face] == f ? *lo : *(lo + 1);
                // A face before f has had its turn: it took others in or
                // joined one, and stays as that left it.
                if (owner[mine.face] != f || other.face <= f || owner[other.face] != other.face ||
                    other.forward == (a < b))
                    continue;
                // The neighbour's corners from after a round to before b.
                const std::uint32_t g = other.face, gs = m.poly_start[g], gn = m.polygon_size(g);
                const std::uint32_t at_b = other.corner - gs; // its edge runs b -> a
                std::vector<std::uint32_t> middle;
                bool clash = false;
                // Steps 0 and 1 are the neighbour's corners at b and a, which the loop already
                // has. For a quad b a c d the middle is c d, and the loop's a b becomes a c d b.
                for (std::uint32_t s = 2; s < gn && !clash; ++s) {
                    const std::uint32_t k = gs + (at_b + s) % gn;
                    // A point already on the outline would be passed twice, so the whole neighbour
                    // is refused. That includes one sharing two successive edges with the outline.
                    clash = stamp[m.poly_points[k]] == now;
                    middle.push_back(k);
                }
                if (clash)
                    continue;
                for (std::uint32_t k : middle)
                    stamp[m.poly_points[k]] = now;
                loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(i + 1), middle.begin(),
                            middle.end());
                owner[g] = f;
                ++r.merged;
                grew = took_any = true;
            }
        }
        if (took_any) {
            ++r.polygons;
            outline[f] = std::move(loop);
        }
    }
    if (r.merged == 0)
        return r;
    if (before_change)
        before_change();
    Rebuilt out;
    for (std::uint32_t p = 0; p < polys; ++p) {
        // A face that joined another is left out here, as its corners are already in its owner's
        // outline.
        if (owner[p] != p)
            continue;
        if (outline[p].empty())
            out.keep(m, p);
        else
            out.add(p, outline[p]);
    }
    apply(m, out);
    return r;
}

// Picks all cuts first, then rebuilds the mesh in one go. For polygons the targeted faces are cut
// from their first corner; otherwise a face is cut between its two targeted points and needs
// exactly two. Returns the number of faces cut, which is also the number of polygons gained.
std::size_t split_polygons(Mesh& m, ElementKind kind, Targets targets,
                           const BeforeChange& before_change)
{
    const std::size_t polys = m.polygon_count();
    // Where each face is cut: corner positions i < j within it, or none.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cut(polys, {0, 0});
    std::size_t count = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t n = m.polygon_size(p);
        if (!editable(m, p) || n < 4)
            continue;
        const std::uint32_t* q = m.polygon(p);
        if (kind == ElementKind::Polygons) {
            if (!acts_on(m.poly_flags[p], targets))
                continue;
            cut[p] = {0, n / 2};
        } else {
            std::uint32_t found[2], seen = 0;
            // seen goes on counting past two while found keeps the first two positions, so a face
            // with three targeted corners is told from one with two.
            for (std::uint32_t k = 0; k < n; ++k)
                if (acts_on(m.point_flags[q[k]], targets) && seen++ < 2)
                    found[seen - 1] = k;
            // Neighbouring corners, including the last and first, would leave a half with only two
            // corners, and two corners on the same point would make a cut of no length.
            if (seen != 2 || found[1] - found[0] < 2 || (found[0] == 0 && found[1] == n - 1) ||
                q[found[0]] == q[found[1]])
                continue;
            cut[p] = {found[0], found[1]};
        }
        ++count;
    }
    if (count == 0)
        return 0;
    if (before_change)
        before_change();
    Rebuilt out;
    std::vector<std::uint32_t> half;
    for (std::uint32_t p = 0; p < polys; ++p) {
        const auto [i, j] = cut[p];
        // A real cut has i < j, so equal positions can only be the initial {0, 0}.
        if (i == j) {
            out.keep(m, p);
            continue;
        }
        const std::uint32_t s = m.poly_start[p], n = m.polygon_size(p);
        half.clear();
        // Both halves keep corners i and j and run the way the face did. Five corners cut at 0 and
        // 2 give 0 2 3 4 and then 0 1 2.
        for (std::uint32_t k = 0; k < n; ++k)
            if (k <= i || k >= j)
                half.push_back(s + k);
        out.add(p, half);
        half.clear();
        for (std::uint32_t k = i; k <= j; ++k)
            half.push_back(s + k);
        out.add(p, half);
    }
    apply(m, out);
    return count;
}

} // namespace modhost
