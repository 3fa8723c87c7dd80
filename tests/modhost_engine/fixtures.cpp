/*
 * Builds small meshes from literal lists and reads them back as plain lists, so that a test can
 * state its input and its expected result in the same form. The flag readers share one filter over
 * a mesh's per-element flag arrays, and the selection helpers write to those same arrays directly,
 * without going through an engine command. The remaining helpers compare whole meshes, build
 * tagged argument values and run command lines.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

namespace fixtures {

Mesh make_mesh(const std::vector<Vec3>& points, const Polys& polygons)
{
    Mesh m;
    for (const Vec3& p : points)
        m.add_point(p);
    for (const auto& poly : polygons)
        m.add_polygon(poly.data(), poly.size());
    return m;
}

Polys polygons_of(const Mesh& m)
{
    Polys out;
    for (std::size_t p = 0; p < m.polygon_count(); ++p)
        out.emplace_back(m.polygon(p), m.polygon(p) + m.polygon_size(p));
    return out;
}

namespace {
Indices with_flag(const std::vector<std::uint8_t>& flags, bool (*test)(std::uint8_t))
{
    Indices out;
    // Indices come out in ascending order, so results compare directly with a sorted list.
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (test(flags[i]))
            out.push_back(i);
    return out;
}
} // namespace

Indices selected_points(const Mesh& m) { return with_flag(m.point_flags, modhost::is_selected); }
Indices selected_polygons(const Mesh& m) { return with_flag(m.poly_flags, modhost::is_selected); }
Indices hidden_polygons(const Mesh& m) { return with_flag(m.poly_flags, modhost::is_hidden); }

void select_points(Mesh& m, std::initializer_list<std::size_t> which)
{
    // The flag is OR-ed in, so earlier selections and other flags stay set. Each index must be
    // below the point count.
    for (std::size_t i : which)
        m.point_flags[i] |= modhost::FLAG_SELECTED;
}

void select_polygons(Mesh& m, std::initializer_list<std::size_t> which)
{
    for (std::size_t i : which)
        m.poly_flags[i] |= modhost::FLAG_SELECTED;
}

bool same_mesh(const Mesh& a, const Mesh& b)
{
    // Flags count too: meshes that differ only in selection or hiding are unequal.
    return a.points == b.points && a.point_flags == b.point_flags && a.poly_start == b.poly_start &&
           a.poly_points == b.poly_points && a.poly_flags == b.poly_flags &&
           a.poly_kind == b.poly_kind && a.poly_surface == b.poly_surface &&
           a.poly_part == b.poly_part && a.surfaces == b.surfaces && a.parts == b.parts &&
           a.attrs == b.attrs;
}

Mesh grid(int w, int h)
{
    Mesh m;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            m.add_point({double(x), double(y), 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A row holds w + 1 points, one more than its quads; with w = 2, at(1, 1) is 1 * 3 + 1
            // = 4.
            const auto at = [&](int i, int j) { return std::uint32_t(j * (w + 1) + i); };
            // Corners run counter-clockwise seen from +z; grid(1, 1) gives 0, 1, 3, 2.
            const std::uint32_t q[4] = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
            m.add_polygon(q, 4);
        }
    return m;
}

DynValue S(const char* text)
{
    DynValue v{};
    v.type = DVT_STRING;
    v.text = text;
    return v;
}
DynValue I(int value)
{
    DynValue v{};
    v.type = DVT_INTEGER;
    v.int_value = value;
    return v;
}
DynValue F(double value)
{
    DynValue v{};
    v.type = DVT_FLOAT;
    v.float_value = value;
    return v;
}
DynValue V(double x, double y, double z)
{
    DynValue v{};
    v.type = DVT_FVECTOR;
    v.vector[0] = x;
    v.vector[1] = y;
    v.vector[2] = z;
    return v;
}
DynValue N()
{
    DynValue v{};
    v.type = DVT_NONE;
    return v;
}

void run_line(modhost::Engine& engine, const std::string& line)
{
    std::string error;
    // A failed ASSERT_EQ returns from this function only, so the calling test carries on with its
    // next statement.
    ASSERT_EQ(engine.run_command_line(line, &error), modhost::STATUS_OK) << line << ": " << error;
}

} // namespace fixtures
