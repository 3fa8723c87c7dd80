// SUBDIVIDE's faceted form: exact points and polygons, shared midpoints, a
// selection, hidden faces, values, UNDO and REDO.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Relies on SUBDIVIDE appending its new points behind the existing ones, so the slice from the old
// point count holds just the midpoints and centres, in the order they were made. `from` must not
// exceed the point count.
std::vector<Vec3> added_points(const Mesh& m, std::size_t from)
{
    return {m.points.begin() + static_cast<std::ptrdiff_t>(from), m.points.end()};
}

TEST(Subdivide, ATriangleBecomesFourOverItsMidpoints)
{
    Scene scene;
    scene.current() = make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    const Mesh before = scene.current();
    Engine engine(scene);
    DynValue result{};
    const DynValue args[] = {S("faceted"), N()};
    // The keyword is passed in lower case here and in upper case by the command lines below; both
    // are accepted.
    ASSERT_EQ(engine.run_command(engine.find_command("SUBDIVIDE"), args, OPSEL_USER, &result),
              STATUS_OK);
    EXPECT_EQ(result.int_value, 4);
    EXPECT_EQ(engine.reports().back(), "SUBDIVIDE made 4 polygons from 1 and added 3 points");
    const Mesh& m = scene.current();
    EXPECT_EQ(added_points(m, 3), (std::vector<Vec3>{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // Points 3, 4 and 5 are the midpoints of edges 0-1, 1-2 and 2-0. Each corner keeps a triangle
    // with its two adjacent midpoints, and the last triangle joins the three midpoints; all keep
    // the winding of the original.
    EXPECT_EQ(polygons_of(m), (Polys{{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {3, 4, 5}}));
    // A copy, since `m` refers to the live scene mesh that UNDO is about to change.
    const Mesh after = m;
    run_line(engine, "UNDO");
    EXPECT_TRUE(same_mesh(scene.current(), before));
    run_line(engine, "REDO");
    EXPECT_TRUE(same_mesh(scene.current(), after));
}

// Each piece runs corner, next midpoint, centre, previous midpoint. With both quads split, edge
// 1-4 gets the single midpoint 7, used by pieces of both, so 9 points are added and not 10. With
// one quad split, its neighbour stays {0, 1, 4, 3}: the new midpoint 9 on their common edge is not
// inserted into it.
TEST(Subdivide, QuadsBecomeFourAroundTheirCentresAndShareMidpoints)
{
    const struct {
        const char* name;
        bool select_second, hide_first;
        std::vector<Vec3> added;
        Polys polygons;
    } cases[] = {
        {"both",
         false,
         false,
         {{0.5, 0, 0},
          {1, 0.5, 0},
          {0.5, 1, 0},
          {0, 0.5, 0},
          {0.5, 0.5, 0},
          {1.5, 0, 0},
          {2, 0.5, 0},
          {1.5, 1, 0},
          {1.5, 0.5, 0}},
         {{0, 6, 10, 9},
          {1, 7, 10, 6},
          {4, 8, 10, 7},
          {3, 9, 10, 8},
          {1, 11, 14, 7},
          {2, 12, 14, 11},
          {5, 13, 14, 12},
          {4, 7, 14, 13}}},
        {"the selected one",
         true,
         false,
         {{1.5, 0, 0}, {2, 0.5, 0}, {1.5, 1, 0}, {1, 0.5, 0}, {1.5, 0.5, 0}},
         {{0, 1, 4, 3}, {1, 6, 10, 9}, {2, 7, 10, 6}, {5, 8, 10, 7}, {4, 9, 10, 8}}},
        {"the visible one",
         false,
         true,
         {{1.5, 0, 0}, {2, 0.5, 0}, {1.5, 1, 0}, {1, 0.5, 0}, {1.5, 0.5, 0}},
         {{0, 1, 4, 3}, {1, 6, 10, 9}, {2, 7, 10, 6}, {5, 8, 10, 7}, {4, 9, 10, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.layers.resize(2);
        Mesh m = grid(2, 1);
        if (c.select_second)
            select_polygons(m, {1});
        if (c.hide_first)
            m.poly_flags[0] |= FLAG_HIDDEN;
        // Both layers start out equal, so an edit that lands on the wrong one shows up in the
        // comparisons below.
        scene.layers = {m, m};
        Engine engine(scene, SelectMode::Polygons);
        run_line(engine, "SETLAYER 2");
        run_line(engine, "SUBDIVIDE FACETED 30");
        const Mesh& out = scene.layers[1];
        std::string why;
        EXPECT_TRUE(mesh_is_valid(out, &why)) << why;
        EXPECT_EQ(added_points(out, 6), c.added);
        EXPECT_EQ(polygons_of(out), c.polygons);
        EXPECT_TRUE(selected_points(out).empty());
        EXPECT_EQ(hidden_polygons(out), c.hide_first ? Indices{0} : Indices{});
        // The four pieces inherit the selection of the quad they replace; they follow the
        // untouched quad 0, hence indices 1 to 4.
        EXPECT_EQ(selected_polygons(out), c.select_second ? (Indices{1, 2, 3, 4}) : Indices{});
        EXPECT_TRUE(same_mesh(scene.layers[0], m));
        // The current layer is switched away first, to check that UNDO restores the layer the
        // command changed and not the one that is current.
        run_line(engine, "SETLAYER 1");
        run_line(engine, "UNDO");
        EXPECT_TRUE(same_mesh(scene.layers[1], m));
    }
}

TEST(Subdivide, LinesAndFacesWithoutAPlaceStayWhole)
{
    Scene scene;
    scene.current() =
        make_mesh({{0, 0, 0}, {1, 0, 0}, {NAN, 1, 0}, {0, 1, 0}}, {{0, 1}, {0, 1, 2}, {0, 1, 3}});
    // A two-point line has an edge to halve but is no face, so it must come through whole.
    scene.current().poly_kind[0] = PolyKind::Line;
    Engine engine(scene);
    run_line(engine, "SUBDIVIDE FACETED");
    // Only the third polygon is split: the second uses the NaN point 2. The counts leave out
    // polygons that stay whole, so 2 whole and 4 new ones give the 6 below.
    EXPECT_EQ(engine.reports().back(), "SUBDIVIDE made 4 polygons from 1 and added 3 points");
    const Polys p = polygons_of(scene.current());
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0], (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(p[1], (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(Subdivide, NewPointsAndCornersTakeTheMeansOfTheirValues)
{
    Mesh m = make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    ValueMap weight;
    weight.name = "weight";
    weight.type = ValueType::UInt8;
    for (double w : {0.0, 3.0, 4.0})
        weight.push_row(&w);
    m.attrs.point.push_back(weight);
    CornerMap vt, partial;
    vt.values.name = "vt";
    partial.values.name = "partial";
    for (double v : {10.0, 20.0, 30.0})
        vt.values.push_row(&v);
    vt.corner = {0, 1, 2};
    const double five = 5;
    partial.values.push_row(&five);
    // Corners 0 and 1 share row 0, the value 5, and corner 2 has no value at all.
    partial.corner = {0, 0, no_value};
    m.attrs.corner = {vt, partial};
    ValueMap group;
    group.name = "group";
    const double g = 9;
    group.push_row(&g);
    m.attrs.polygon.push_back(group);

    Scene scene;
    scene.current() = m;
    Engine engine(scene);
    run_line(engine, "SUBDIVIDE FACETED");
    const Mesh& out = scene.current();
    std::string why;
    ASSERT_TRUE(mesh_is_valid(out, &why)) << why;
    // The midpoints of 0-1, 1-2 and 2-0: 1.5 and 2 round to 2, 3.5 to 4.
    std::vector<double> weights;
    for (std::size_t i = 0; i < out.point_count(); ++i)
        weights.push_back(out.attrs.point[0].get(i, 0));
    EXPECT_EQ(weights, (std::vector<double>{0, 3, 4, 2, 4, 2}));
    // Follows each corner's row number to its value and writes -1 for a corner without one; no
    // value used here is negative, so the two cannot be confused.
    const auto corner_values = [&](std::size_t a) {
        std::vector<double> v;
        for (std::uint32_t row : out.attrs.corner[a].corner)
            v.push_back(row == no_value ? -1 : out.attrs.corner[a].values.get(row, 0));
        return v;
    };
    // Corner by corner over the pieces {0, 3, 5}, {3, 1, 4}, {5, 4, 2} and {3, 4, 5}: midpoint 3
    // lies between 10 and 20 and gets 15, point 4 gets 25 and point 5 gets 20.
    EXPECT_EQ(corner_values(0),
              (std::vector<double>{10, 15, 20, 15, 20, 25, 20, 25, 30, 15, 25, 20}));
    // A midpoint has a value only if both ends of its edge have one: point 3 gets 5 from corners 0
    // and 1, while points 4 and 5 border the empty corner 2 and stay empty.
    EXPECT_EQ(corner_values(1), (std::vector<double>{5, 5, -1, 5, 5, -1, -1, -1, -1, 5, -1, -1}));
    // Polygon values are not averaged: each piece takes over the 9 of the face it came from.
    for (std::size_t p = 0; p < 4; ++p)
        EXPECT_EQ(out.attrs.polygon[0].get(p, 0), 9);
}

} // namespace
