// MERGEPOINTS: merges coincident (distance 0) or nearby (distance > 0) points,
// renumbers the polygons, drops the repeated corners that merging leaves and
// removes the polygons it leaves too short.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "change_log.h"
#include "hashing.h"
#include "operations.h"
#include "parallel.h"

namespace modhost {

namespace {

constexpr std::uint32_t empty_slot = std::numeric_limits<std::uint32_t>::max();

// The bits of a coordinate, with -0.0 folded onto 0.0 since the two compare equal.
std::uint64_t key_bits(double d)
{
    if (d == 0.0)
        d = 0.0;
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

bool all_finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A total order on coordinates: by value, and -0.0 before 0.0, so that the
// position a group keeps is the same whichever member comes first.
bool coord_less(double a, double b)
{
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}
bool position_less(const Vec3& a, const Vec3& b)
{
    if (coord_less(a.x, b.x) || coord_less(b.x, a.x))
        return coord_less(a.x, b.x);
    if (coord_less(a.y, b.y) || coord_less(b.y, a.y))
        return coord_less(a.y, b.y);
    return coord_less(a.z, b.z);
}

// The pieces of the points (piece_map); none when the mesh is one piece.
class Pieces {
  public:
    explicit Pieces(const Mesh& m)
    {
        const ValueMap* p = m.attrs.find_point(piece_map);
        if (p && p->type == ValueType::UInt32 && p->components == 1 && p->rows() == m.point_count())
            map_ = p;
    }
    explicit operator bool() const { return map_ != nullptr; }
    std::uint32_t operator[](std::size_t i) const
    {
        std::uint32_t v;
        std::memcpy(&v, map_->row(i), sizeof v);
        return v;
    }

  private:
    const ValueMap* map_ = nullptr;
};

// The hash a point is tabled under: its position's, and its piece's when the
// mesh has pieces.
std::uint64_t position_hash(const Vec3& v, const Pieces& piece, std::size_t i)
{
    const std::uint64_t h =
        detail::mix64(detail::mix64(detail::mix64(key_bits(v.x)) ^ key_bits(v.y)) ^ key_bits(v.z));
    return piece ? detail::mix64(h ^ piece[i]) : h;
}

// Below this many points a merge stays on one thread: starting threads costs
// more than they save.
constexpr std::size_t parallel_min_points = std::size_t{1} << 16;

// The points split into parts by a key: order holds each part's points in
// increasing number, part p at [begin[p], begin[p + 1]).
struct Parts {
    std::vector<std::uint32_t> order, begin;
};

// A stable counting sort over chunks of the points: part_of(i) gives point
// i's part, or `parts` to leave it out. The result is the same whichever
// thread takes which chunk.
template <class PartOf>
Parts split_points(unsigned threads, std::size_t n, std::size_t parts, PartOf part_of)
{
    const Chunks chunks = make_chunks(threads, n, 4096);
    std::vector<std::uint32_t> part(n);
    std::vector<std::uint32_t> counts(chunks.count * parts, 0);
    parallel_chunks(threads, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint32_t* count = &counts[c * parts];
        for (std::size_t i = begin; i < end; ++i) {
            part[i] = static_cast<std::uint32_t>(part_of(i));
            if (part[i] < parts)
                ++count[part[i]];
        }
    });
    // Where each chunk's points of each part go: parts in order, and within a
    // part the chunks in order.
    Parts r;
    r.begin.resize(parts + 1);
    std::uint32_t at = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        r.begin[p] = at;
        for (std::size_t c = 0; c < chunks.count; ++c) {
            const std::uint32_t k = counts[c * parts + p];
            counts[c * parts + p] = at;
            at += k;
        }
    }
    r.begin[parts] = at;
    r.order.resize(at);
    parallel_chunks(threads, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint32_t* next = &counts[c * parts];
        for (std::size_t i = begin; i < end; ++i)
            if (part[i] < parts)
                r.order[next[part[i]]++] = static_cast<std::uint32_t>(i);
    });
    return r;
}

// A slot of an exact table: the hash's high half and the point number.
constexpr std::uint64_t empty_exact_slot = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t hash_high = 0xffffffff00000000ull;

// Puts point i, of this hash, in the table (a power of two in size), or finds
// the point inserted before it at the same position in its piece, its group's
// root: rep[i] = that point.
inline void insert_exact(std::vector<std::uint64_t>& table, std::uint64_t hash, std::uint32_t i,
                         const Mesh& m, const Pieces& piece, std::vector<std::uint32_t>& rep)
{
    const std::size_t mask = table.size() - 1;
    const std::uint64_t tag = hash & hash_high;
    for (std::size_t h = hash & mask;; h = (h + 1) & mask) {
        const std::uint64_t slot = table[h];
        if (slot == empty_exact_slot) {
            table[h] = tag | i;
            return;
        }
        const auto j = static_cast<std::uint32_t>(slot);
        if ((slot & hash_high) == tag && m.points[j] == m.points[i] &&
            (!piece || piece[j] == piece[i])) {
            rep[i] = j;
            return;
        }
    }
}

// The part count of split_points for a hash: its top bits.
constexpr unsigned part_bits = 8;
constexpr std::size_t part_count = std::size_t{1} << part_bits;
std::size_t part_of_hash(std::uint64_t h)
{
    return static_cast<std::size_t>(h >> (64 - part_bits));
}

// exact_groups on several threads. The points are split by their hash into
// parts that share no position; each part finds its groups in a table of its
// own, its points inserted in increasing number, so the lowest-numbered point
// of a position is found whichever thread takes which part.
void exact_groups_parallel(const Mesh& m, Targets targets, unsigned threads,
                           std::vector<std::uint32_t>& rep)
{
    const std::size_t n = m.point_count();
    const Pieces piece(m);
    std::vector<std::uint64_t> hashes(n);
    const Parts parts = split_points(threads, n, part_count, [&](std::size_t i) {
        const Vec3& v = m.points[i];
        if (!acts_on(m.point_flags[i], targets) || !all_finite(v))
            return part_count;
        hashes[i] = position_hash(v, piece, i);
        return part_of_hash(hashes[i]);
    });
    parallel_parts(threads, part_count, [&](std::size_t p) {
        const std::uint32_t first = parts.begin[p], last = parts.begin[p + 1];
        std::vector<std::uint64_t> table(detail::table_size(last - first), empty_exact_slot);
        for (std::uint32_t k = first; k < last; ++k) {
            const std::uint32_t i = parts.order[k];
            insert_exact(table, hashes[i], i, m, piece, rep);
        }
    });
}

// rep[i] = the lowest-numbered point of i's piece at exactly point i's position. The points
// are hashed in one stream first, then inserted in order with the table slots
// prefetched ahead; a slot holds the hash's high half and the point number.
void exact_groups(const Mesh& m, Targets targets, std::vector<std::uint32_t>& rep)
{
    const std::size_t n = m.point_count();
    const Pieces piece(m);
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> hashes;
    order.reserve(n);
    hashes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& v = m.points[i];
        if (!acts_on(m.point_flags[i], targets) || !all_finite(v))
            continue;
        order.push_back(static_cast<std::uint32_t>(i));
        hashes.push_back(position_hash(v, piece, i));
    }
    std::vector<std::uint64_t> table(detail::table_size(order.size()), empty_exact_slot);
    const std::size_t mask = table.size() - 1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + detail::prefetch_distance < order.size())
            detail::prefetch(&table[hashes[k + detail::prefetch_distance] & mask]);
        insert_exact(table, hashes[k], order[k], m, piece, rep);
    }
}

struct Cell {
    std::int64_t x, y, z;
    friend bool operator==(const Cell&, const Cell&) = default;
};

std::int64_t cell_coord(double c, double d)
{
    constexpr double bound = 4503599627370496.0; // 2^52: beyond it cells are lumped together
    const double f = std::floor(c / d);
    return static_cast<std::int64_t>(std::clamp(f, -bound, bound));
}

std::uint64_t cell_hash(const Cell& c)
{
    return detail::mix64(detail::mix64(detail::mix64(static_cast<std::uint64_t>(c.x)) ^
                                       static_cast<std::uint64_t>(c.y)) ^
                         static_cast<std::uint64_t>(c.z));
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

struct Run {
    std::uint32_t begin, end; // in `order`; begin == end: no point in that cell
};

// Calls on_pair(i, j) for every pair i < j of points of one piece within d, i being
// order[first..last). `order` lists the points, those of one cell next to each
// other, and find_run(c) gives the run of cell c in it.
template <class FindRun, class OnPair>
void pairs_within(const Mesh& m, double d, const std::vector<std::uint32_t>& order,
                  const std::vector<Cell>& cell, FindRun find_run, std::size_t first,
                  std::size_t last, OnPair on_pair)
{
    const Pieces piece(m);
    const double inv = 1.0 / d;
    for (std::size_t at = first; at < last; ++at) {
        const std::uint32_t i = order[at];
        const Cell c = cell[i];
        const Vec3& a = m.points[i];
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const Run run = find_run(Cell{c.x + dx, c.y + dy, c.z + dz});
                    for (std::uint32_t k = run.begin; k < run.end; ++k) {
                        const std::uint32_t j = order[k];
                        if (j <= i || (piece && piece[i] != piece[j]))
                            continue; // each pair once, within a piece
                        const Vec3& b = m.points[j];
                        // Scaled by 1/d so that neither huge nor tiny values overflow.
                        const double ex = (a.x - b.x) * inv, ey = (a.y - b.y) * inv,
                                     ez = (a.z - b.z) * inv;
                        if (ex * ex + ey * ey + ez * ez <= 1.0)
                            on_pair(i, j);
                    }
                }
    }
}

void join(std::vector<std::uint32_t>& parent, std::uint32_t i, std::uint32_t j)
{
    const std::uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
    if (ri != rj)
        parent[std::max(ri, rj)] = std::min(ri, rj);
}

// rep[i] = the lowest-numbered point of i's group, the groups being the
// connected pieces of "within d" among the points of one piece: each pair within d joins its
// groups, and a group's root is its lowest number whatever order the pairs come in. On several
// threads the chunks of `order` find their pairs apart and one thread joins them.
template <class FindRun>
void join_within(const Mesh& m, double d, const std::vector<std::uint32_t>& order,
                 const std::vector<Cell>& cell, FindRun find_run, unsigned threads,
                 std::vector<std::uint32_t>& rep)
{
    std::vector<std::uint32_t> parent(m.point_count());
    std::iota(parent.begin(), parent.end(), 0u);
    if (threads <= 1) {
        pairs_within(m, d, order, cell, find_run, 0, order.size(),
                     [&](std::uint32_t i, std::uint32_t j) { join(parent, i, j); });
    } else {
        const Chunks chunks = make_chunks(threads, order.size(), 4096);
        std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pairs(chunks.count);
        parallel_chunks(threads, chunks, [&](std::size_t c, std::size_t begin, std::size_t end) {
            pairs_within(m, d, order, cell, find_run, begin, end,
                         [&](std::uint32_t i, std::uint32_t j) { pairs[c].emplace_back(i, j); });
        });
        for (const auto& chunk : pairs)
            for (const auto& [i, j] : chunk)
                join(parent, i, j);
    }
    for (std::uint32_t i : order)
        rep[i] = find_root(parent, i);
}

bool cell_then_number(const std::vector<Cell>& cell, std::uint32_t a, std::uint32_t b)
{
    const Cell &ca = cell[a], &cb = cell[b];
    if (ca.x != cb.x)
        return ca.x < cb.x;
    if (ca.y != cb.y)
        return ca.y < cb.y;
    if (ca.z != cb.z)
        return ca.z < cb.z;
    return a < b;
}

// The runs of equal cells in order[first, last) (sorted by cell), and a hash
// table of them.
struct RunTable {
    std::vector<std::uint32_t> run_begin; // and the end of the last run
    std::vector<std::uint32_t> table;
    std::size_t mask = 0;

    RunTable(const std::vector<std::uint32_t>& order, const std::vector<Cell>& cell,
             std::uint32_t first, std::uint32_t last)
    {
        for (std::uint32_t k = first; k < last; ++k)
            if (k == first || !(cell[order[k]] == cell[order[k - 1]]))
                run_begin.push_back(k);
        const std::size_t runs = run_begin.size();
        run_begin.push_back(last);
        table.assign(detail::table_size(runs), empty_slot);
        mask = table.size() - 1;
        for (std::size_t r = 0; r < runs; ++r) {
            std::size_t h = cell_hash(cell[order[run_begin[r]]]) & mask;
            while (table[h] != empty_slot)
                h = (h + 1) & mask;
            table[h] = static_cast<std::uint32_t>(r);
        }
    }
    Run find(const std::vector<std::uint32_t>& order, const std::vector<Cell>& cell, const Cell& c,
             std::uint64_t hash) const
    {
        for (std::size_t h = hash & mask;; h = (h + 1) & mask) {
            const std::uint32_t r = table[h];
            if (r == empty_slot)
                return {0, 0};
            if (cell[order[run_begin[r]]] == c)
                return {run_begin[r], run_begin[r + 1]};
        }
    }
};

void grid_groups(const Mesh& m, Targets targets, double d, std::vector<std::uint32_t>& rep)
{
    const std::size_t n = m.point_count();
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (acts_on(m.point_flags[i], targets) && all_finite(m.points[i]))
            order.push_back(static_cast<std::uint32_t>(i));
    std::vector<Cell> cell(n);
    for (std::uint32_t i : order) {
        const Vec3& v = m.points[i];
        cell[i] = {cell_coord(v.x, d), cell_coord(v.y, d), cell_coord(v.z, d)};
    }
    // Points of one cell lie next to each other in `order`; each cell's run is
    // found through a hash table of cells.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return cell_then_number(cell, a, b); });
    const RunTable runs(order, cell, 0, static_cast<std::uint32_t>(order.size()));
    join_within(
        m, d, order, cell, [&](const Cell& c) { return runs.find(order, cell, c, cell_hash(c)); },
        1, rep);
}

// grid_groups on several threads: the points split by their cell's hash into
// parts that share no cell, each part sorted and its runs tabled on its own.
void grid_groups_parallel(const Mesh& m, Targets targets, double d, unsigned threads,
                          std::vector<std::uint32_t>& rep)
{
    const std::size_t n = m.point_count();
    std::vector<Cell> cell(n);
    Parts parts = split_points(threads, n, part_count, [&](std::size_t i) {
        const Vec3& v = m.points[i];
        if (!acts_on(m.point_flags[i], targets) || !all_finite(v))
            return part_count;
        cell[i] = {cell_coord(v.x, d), cell_coord(v.y, d), cell_coord(v.z, d)};
        return part_of_hash(cell_hash(cell[i]));
    });
    std::vector<std::uint32_t>& order = parts.order;
    std::vector<std::optional<RunTable>> tables(part_count);
    parallel_parts(threads, part_count, [&](std::size_t p) {
        const std::uint32_t first = parts.begin[p], last = parts.begin[p + 1];
        std::sort(order.begin() + first, order.begin() + last,
                  [&](std::uint32_t a, std::uint32_t b) { return cell_then_number(cell, a, b); });
        tables[p].emplace(order, cell, first, last);
    });
    join_within(
        m, d, order, cell,
        [&](const Cell& c) {
            const std::uint64_t h = cell_hash(c);
            return tables[part_of_hash(h)]->find(order, cell, c, h);
        },
        threads, rep);
}

// How many distinct points a polygon of `corners` corners must keep to stay:
// as many as its kind is made of (a face three, a line two; a point set is a
// point set at any size), or as it had corners, so that a one- or two-point
// polygon whose points stay apart is as short as it came and stays.
std::uint32_t points_to_keep(PolyKind kind, std::uint32_t corners)
{
    return std::min(kind == PolyKind::Face ? 3u : kind == PolyKind::Line ? 2u : 0u, corners);
}

// How many distinct points the corners q[0..n) are, counted up to `cap` (at
// most 3); with `group`, points in one group count as one.
std::uint32_t distinct_points(const std::uint32_t* q, std::uint32_t n, std::uint32_t cap,
                              const std::uint32_t* group = nullptr)
{
    std::uint32_t seen[3], count = 0;
    for (std::uint32_t k = 0; k < n && count < cap; ++k) {
        const std::uint32_t g = group ? group[q[k]] : q[k];
        if (std::find(seen, seen + count, g) == seen + count)
            seen[count++] = g;
    }
    return count;
}

// The polygons that merging by `rep` leaves too short, in order: the change
// log names them as they are before the merge changes them.
std::vector<std::uint32_t> short_after_merge(const Mesh& m, const std::vector<std::uint32_t>& rep)
{
    std::vector<std::uint32_t> removed;
    const std::size_t polys = m.polygon_count();
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t n = m.polygon_size(p);
        const std::uint32_t must_keep = points_to_keep(m.poly_kind[p], n);
        if (distinct_points(m.polygon(p), n, must_keep, rep.data()) < must_keep)
            removed.push_back(static_cast<std::uint32_t>(p));
    }
    return removed;
}

// Drops the repeated points of polygons, the same way whether a merge made
// the repeat or it was there before: a face's consecutive repeats, its last
// and first point included; a line's consecutive repeats (its ends are not
// neighbours: a closed line stays closed); every repeat of a point set, the
// first of each point kept. A face or line keeps at least one point.
class RepeatDropper {
  public:
    explicit RepeatDropper(std::size_t points) : points_(points) {}

    // Whether corner value v, about to follow idx[first..write), repeats.
    bool repeats(PolyKind kind, const std::uint32_t* idx, std::uint32_t first, std::uint32_t write,
                 std::uint32_t v)
    {
        if (kind != PolyKind::Points)
            return write > first && idx[write - 1] == v;
        if (write == first)
            ++stamp_;
        if (seen_.empty())
            seen_.assign(points_, 0);
        if (seen_[v] == stamp_)
            return true;
        seen_[v] = stamp_;
        return false;
    }
    // How many of a face's last points repeat its first (0 for other kinds).
    static std::uint32_t wrapped(PolyKind kind, const std::uint32_t* idx, std::uint32_t first,
                                 std::uint32_t write)
    {
        std::uint32_t n = 0;
        while (kind == PolyKind::Face && write - n - first > 1 && idx[write - n - 1] == idx[first])
            ++n;
        return n;
    }

  private:
    std::size_t points_;
    std::vector<std::uint32_t> seen_; // the stamp of the point set a point was last seen in
    std::uint32_t stamp_ = 0;
};

// Whether a polygon has a repeat to drop or is too short already: a merge
// that joins no points changes the mesh only then.
bool needs_change(const Mesh& m)
{
    RepeatDropper dropper(m.point_count());
    const std::size_t polys = m.polygon_count();
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        const PolyKind kind = m.poly_kind[p];
        for (std::uint32_t k = 0; k < n; ++k)
            if (dropper.repeats(kind, q, 0, k, q[k]))
                return true;
        const std::uint32_t must_keep = points_to_keep(kind, n);
        if (RepeatDropper::wrapped(kind, q, 0, n) > 0 ||
            distinct_points(q, n, must_keep) < must_keep)
            return true;
    }
    return false;
}

// Keeps the entries e with keep[e] != 0 of one of the polygons' arrays: built
// in `into` and swapped in when there is one (which then holds the old
// entries), else in place.
template <class T>
void keep_entries(std::vector<T>& v, const std::vector<std::uint8_t>& keep, std::size_t kept,
                  std::vector<T>* into)
{
    std::vector<T>& dst = into ? *into : v;
    if (into)
        dst.resize(kept);
    std::size_t out = 0;
    for (std::size_t e = 0; e < keep.size(); ++e)
        if (keep[e])
            dst[out++] = v[e];
    dst.resize(kept);
    if (into)
        v.swap(*into);
}

// A per-point map whose values differ within a merged group becomes, before
// the merge, a corner map of the same name holding every old point's value,
// each corner referring to its own old point's: each polygon keeps the values
// it had, so a texture seam or a hard edge stored as separate points survives.
// The per-point map stays, with each survivor's own value, for points that no
// polygon uses.
void keep_split_values(Mesh& m, const std::vector<std::uint32_t>& rep)
{
    for (const ValueMap& values : m.attrs.point) {
        if (m.attrs.find_corner(values.name))
            continue; // the corners already hold their own values
        bool differs = false;
        for (std::size_t i = 0; i < rep.size() && !differs; ++i)
            differs = rep[i] != i && !values.same_rows(i, rep[i]);
        if (!differs)
            continue;
        CornerMap c;
        c.values = values;
        c.corner = m.poly_points;
        c.from_points = true;
        m.attrs.corner.push_back(std::move(c));
    }
}

// Applies rep (rep[i] <= i, rep[rep[i]] == rep[i]) to the mesh and removes
// the polygons it leaves too short, with their corner and polygon values.
// The new points, point flags and polygon arrays are written to `dst` (the
// mesh itself, or buffers that are swapped in at the end). In place this is
// safe: every pass writes at or before the position it reads.
MergeResult apply_groups(Mesh& m, const std::vector<std::uint32_t>& rep,
                         const RebuildInto& rebuild_into, const Vec3* place)
{
    MergeResult r;
    const std::size_t n = m.point_count();
    for (std::size_t i = 0; i < n; ++i)
        r.points_merged += rep[i] != i;
    if (r.points_merged == 0 && !needs_change(m))
        return r;
    Mesh* into = rebuild_into ? rebuild_into() : nullptr;
    Mesh& dst = into ? *into : m;
    if (!m.attrs.point.empty())
        keep_split_values(m, rep);
    // Corner values move with their corners, in place (a corner never moves
    // up).
    std::vector<std::uint32_t*> corner_values;
    for (CornerMap& c : m.attrs.corner)
        corner_values.push_back(c.corner.data());

    // The final number of every point: survivors count up in order, a merged
    // point takes its survivor's (rep[i] <= i, so that one is known already).
    std::vector<std::uint32_t> final_index(n);
    std::uint32_t survivors = 0;
    for (std::size_t i = 0; i < n; ++i)
        final_index[i] = rep[i] == i ? survivors++ : final_index[rep[i]];

    if (into) {
        dst.points.resize(survivors);
        dst.point_flags.resize(survivors);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t f = final_index[i];
        if (rep[i] == i) {
            dst.points[f] = m.points[i];
            dst.point_flags[f] = m.point_flags[i];
            continue;
        }
        if (place)
            dst.points[f] = *place;
        else if (position_less(m.points[i], dst.points[f]))
            dst.points[f] = m.points[i];
        dst.point_flags[f] |= m.point_flags[i] & FLAG_SELECTED;
    }

    // One pass renumbers the polygons, drops repeated corners and leaves out
    // the polygons too short to stay; numbers are equal exactly when the
    // points merged, so the tests work on final numbers.
    const std::size_t polys = m.polygon_count();
    if (into) {
        dst.poly_start.resize(polys + 1);
        dst.poly_points.resize(m.poly_points.size());
    }
    RepeatDropper dropper(survivors);
    std::vector<std::uint8_t> keep; // made at the first polygon that goes
    const std::uint32_t* src = m.poly_points.data();
    std::uint32_t* idx = dst.poly_points.data();
    std::uint32_t write = 0;
    std::size_t out = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t begin = m.poly_start[p], end = m.poly_start[p + 1];
        const PolyKind kind = m.poly_kind[p];
        dst.poly_start[out] = write;
        const std::uint32_t first = write;
        const std::size_t dropped_before = r.corners_dropped;
        bool touched = false;
        // The corners, less their repeats: a face's and a line's test inline,
        // a point set's through the dropper.
        auto copy_corners = [&](auto repeats) {
            for (std::uint32_t k = begin; k < end; ++k) {
                const std::uint32_t old = src[k];
                const std::uint32_t v = final_index[old];
                touched |= rep[old] != old;
                if (repeats(v)) {
                    ++r.corners_dropped;
                } else {
                    for (std::uint32_t* c : corner_values)
                        c[write] = c[k];
                    idx[write++] = v;
                }
            }
        };
        if (kind == PolyKind::Points)
            copy_corners(
                [&](std::uint32_t v) { return dropper.repeats(kind, idx, first, write, v); });
        else
            copy_corners([&](std::uint32_t v) { return write > first && idx[write - 1] == v; });
        const std::uint32_t wrapped = RepeatDropper::wrapped(kind, idx, first, write);
        write -= wrapped;
        r.corners_dropped += wrapped;
        // Dropping repeats keeps every distinct point, so they are counted on
        // what is left. Neighbours differ now (a face's last and first too),
        // so that only a third corner like the first needs the count.
        const std::uint32_t must_keep = points_to_keep(kind, end - begin), left = write - first;
        const bool enough =
            left >= must_keep && (must_keep < 3 || left == 3 || idx[first + 2] != idx[first] ||
                                  distinct_points(idx + first, left, 3) == 3);
        if (!enough) {
            // It goes, and its corners and their values with it.
            if (keep.empty())
                keep.assign(polys, 1);
            keep[p] = 0;
            ++r.polygons_removed;
            r.corners_dropped = dropped_before;
            write = first;
            continue;
        }
        r.polygons_changed += touched || r.corners_dropped != dropped_before;
        ++out;
    }
    dst.poly_start[out] = write;
    dst.poly_start.resize(out + 1);
    for (CornerMap& c : m.attrs.corner)
        c.corner.resize(write);
    if (!keep.empty()) {
        keep_polygon_rows(m.attrs, keep);
        keep_entries(m.poly_flags, keep, out, into ? &into->poly_flags : nullptr);
        keep_entries(m.poly_kind, keep, out, into ? &into->poly_kind : nullptr);
        keep_entries(m.poly_surface, keep, out, into ? &into->poly_surface : nullptr);
        keep_entries(m.poly_part, keep, out, into ? &into->poly_part : nullptr);
    }
    if (!m.attrs.point.empty()) {
        // Each survivor keeps its own values.
        std::vector<std::uint32_t> point_from;
        point_from.reserve(survivors);
        for (std::size_t i = 0; i < n; ++i)
            if (rep[i] == i)
                point_from.push_back(static_cast<std::uint32_t>(i));
        keep_point_values(m.attrs, point_from);
    }
    renumber_point_references(m.attrs, final_index);
    dst.poly_points.resize(write);
    dst.points.resize(survivors);
    dst.point_flags.resize(survivors);
    if (into) {
        m.points.swap(into->points);
        m.point_flags.swap(into->point_flags);
        m.poly_start.swap(into->poly_start);
        m.poly_points.swap(into->poly_points);
    }
    return r;
}

} // namespace

double merge_auto_distance(const Mesh& m, Targets targets)
{
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    std::size_t count = 0;
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        const Vec3& v = m.points[i];
        if (!acts_on(m.point_flags[i], targets) || !all_finite(v))
            continue;
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        ++count;
    }
    if (count < 2)
        return 0.0;
    const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    const double diag = std::sqrt(dx * dx + dy * dy + dz * dz);
    return std::isfinite(diag) ? 1e-6 * diag : 0.0;
}

MergeResult merge_point_groups(Mesh& m, const std::vector<std::uint32_t>& rep,
                               const RebuildInto& rebuild_into, ChangeLog* log, const Vec3* place)
{
    if (log) {
        log->add_merge_groups(m, rep);
        const std::vector<std::uint32_t> removed = short_after_merge(m, rep);
        std::size_t corners = 0;
        for (std::uint32_t p : removed)
            corners += m.polygon_size(p);
        log->reserve_more(removed.size(), corners);
        for (std::uint32_t p : removed)
            log->add_polygon(ChangeKind::FellBelowThree, m, p);
    }
    return apply_groups(m, rep, rebuild_into, place);
}

MergeResult merge_points(Mesh& m, Targets targets, double distance, const RebuildInto& rebuild_into,
                         ChangeLog* log, unsigned threads)
{
    std::vector<std::uint32_t> rep(m.point_count());
    std::iota(rep.begin(), rep.end(), 0u);
    const bool parallel = worth_parallel(threads, m.point_count(), parallel_min_points);
    if (distance > 0.0 && parallel)
        grid_groups_parallel(m, targets, distance, threads, rep);
    else if (distance > 0.0)
        grid_groups(m, targets, distance, rep);
    else if (parallel)
        exact_groups_parallel(m, targets, threads, rep);
    else
        exact_groups(m, targets, rep);
    return merge_point_groups(m, rep, rebuild_into, log);
}

} // namespace modhost
