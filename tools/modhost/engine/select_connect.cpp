// SEL_POINT / SEL_POLYGON CONNECT: grows (or clears) the selection to the whole
// connected pieces that hold a selected element.
#include <numeric>

#include "select_common.h"

namespace modhost {

namespace {

struct UnionFind {
    std::vector<std::uint32_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    std::uint32_t find(std::uint32_t x)
    {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void unite(std::uint32_t a, std::uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[a < b ? b : a] = a < b ? a : b;
    }
};

} // namespace

std::size_t select_connected(Mesh& m, ElementKind kind, SelectAction action)
{
    const std::size_t points = m.point_count(), polys = m.polygon_count();
    UnionFind pieces(points);
    for (std::size_t p = 0; p < polys; ++p) {
        const std::uint32_t* q = m.polygon(p);
        const std::uint32_t n = m.polygon_size(p);
        for (std::uint32_t k = 1; k < n; ++k)
            pieces.unite(q[0], q[k]);
    }
    // Mark the pieces that hold a selected element, then apply the action to
    // every element of a marked piece. A polygon without points is its own
    // piece and is marked exactly when it is selected.
    std::vector<std::uint8_t> marked(points, 0);
    if (kind == ElementKind::Points) {
        for (std::size_t i = 0; i < points; ++i)
            if (is_selected(m.point_flags[i]))
                marked[pieces.find(static_cast<std::uint32_t>(i))] = 1;
        return detail::apply_selection(m.point_flags, action, [&](std::size_t i) {
            return marked[pieces.find(static_cast<std::uint32_t>(i))] != 0;
        });
    }
    for (std::size_t p = 0; p < polys; ++p)
        if (is_selected(m.poly_flags[p]) && m.polygon_size(p) > 0)
            marked[pieces.find(m.polygon(p)[0])] = 1;
    return detail::apply_selection(m.poly_flags, action, [&](std::size_t p) {
        if (m.polygon_size(p) == 0)
            return is_selected(m.poly_flags[p]); // asked before p itself changes
        return marked[pieces.find(m.polygon(p)[0])] != 0;
    });
}

} // namespace modhost
