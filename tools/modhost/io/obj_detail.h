// What the OBJ reader (obj_io.cpp) and writer (obj_write.cpp) share: the
// statements that set a state for the polygons after them, the per-polygon
// maps they fill, and what a free-form statement's number says of its point.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mesh.h"

namespace modhost::io_detail {

// Statements that set a state for the polygons after them, as `usemtl` does,
// and the text of the state a file starts in.
struct StateStatement {
    std::string_view word;
    std::string_view initial;
};
inline constexpr StateStatement state_statements[] = {
    {"usemap", "off"},   {"lod", "0"},        {"bevel", "off"},
    {"c_interp", "off"}, {"d_interp", "off"}, {"mg", "off"},
};
inline constexpr std::size_t state_count = std::size(state_statements);

// The object of the groups that follow an `o` before any element (`o Cube`,
// then `g Cube_paint`): a polygon has one part, the group, so the object is
// kept as a state of the polygons, written as that `o` line before the `g`.
inline constexpr std::size_t object_state = state_count;
inline constexpr StateStatement object_statement = {"o", ""};
inline const StateStatement& state_of(std::size_t k)
{
    return k < state_count ? state_statements[k] : object_statement;
}

// The comment line the writer starts with: not kept when read back, so that
// round trips do not pile them up.
inline constexpr std::string_view own_comment = "# modhost mesh: ";

// The per-polygon maps of the statements that set a state, in one layer.
struct StateMaps {
    const ValueMap* smoothing = nullptr;
    const ValueMap* state[state_count] = {};
    const PolygonTexts* state_texts[state_count] = {};
    const ValueMap* object = nullptr; // the object of groups
    const PolygonTexts* object_texts = nullptr;
    bool any_state = false;

    StateMaps() = default;
    explicit StateMaps(const Attributes& a)
    {
        smoothing = a.find_polygon("smoothing");
        for (std::size_t k = 0; k < state_count; ++k) {
            const std::string word(state_statements[k].word);
            if (const PolygonTexts* t = a.find_polygon_texts(word)) {
                state[k] = a.find_polygon(word);
                state_texts[k] = t;
                any_state = true;
            }
        }
        if ((object_texts = a.find_polygon_texts(std::string(object_statement.word))))
            object = a.find_polygon(object_texts->map);
    }
    // What polygon p was given by the statements before it, as numbers.
    ObjRunState of(const Mesh& mesh, std::size_t p) const
    {
        auto value = [p](const ValueMap* m) {
            return m ? static_cast<std::uint32_t>(m->get(p, 0)) : 0u;
        };
        ObjRunState s;
        s.surface = mesh.poly_surface[p];
        s.part = mesh.poly_part[p];
        s.smoothing = value(smoothing);
        s.object = value(object);
        if (any_state)
            for (std::size_t k = 0; k < state_count; ++k)
                s.statements[k] = value(state[k]);
        return s;
    }
};

// Which rows of a `vt` or `vn` table (`kind` 1 or 2, as ObjReference has it)
// a corner or a free-form number names: one entry per row, 1 where one does.
inline std::vector<std::uint8_t>
rows_named(const CornerMap& map, const std::vector<ObjReference>& references, std::uint8_t kind)
{
    const std::size_t rows = map.values.rows();
    std::vector<std::uint8_t> named(rows, 0);
    for (std::uint32_t r : map.corner)
        if (r < rows)
            named[r] = 1;
    for (const ObjReference& r : references)
        if (r.kind == kind && r.index < rows)
            named[r.index] = 1;
    return named;
}

// The map of the numbers a point's `v` line has after x, y and z (a weight,
// a colour), and of how many each point has when they differ.
inline const ValueMap* point_extras(const Attributes& a, const ValueMap** counts)
{
    for (const char* n : {"w", "rgb", "rgba", "v_extra"})
        if (const ValueMap* m = a.find_point(n)) {
            *counts = a.find_point("v_extra_count");
            return m;
        }
    *counts = nullptr;
    return nullptr;
}

// What a free-form statement's number says of its point: x, y, z and the
// numbers after them on its `v` line, as bits (a NaN is the same NaN).
inline void point_key(const Mesh& mesh, const ValueMap* extras, const ValueMap* counts,
                      std::size_t i, ObjReference* r)
{
    const Vec3& v = mesh.points[i];
    r->point[0] = std::bit_cast<std::uint64_t>(v.x);
    r->point[1] = std::bit_cast<std::uint64_t>(v.y);
    r->point[2] = std::bit_cast<std::uint64_t>(v.z);
    std::fill(r->point + 3, r->point + 7, 0);
    r->extras = 0;
    if (!extras)
        return;
    std::uint32_t n = std::min<std::uint32_t>(extras->components, 4);
    if (counts)
        n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(counts->get(i, 0)));
    for (std::uint32_t c = 0; c < n; ++c)
        r->point[3 + c] = std::bit_cast<std::uint64_t>(extras->get(i, c));
    r->extras = static_cast<std::uint8_t>(n);
}

} // namespace modhost::io_detail
