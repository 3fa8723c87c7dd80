// ALIGNPOLS, MERGEPOLS and SPLITPOLS: exact polygons on small fixtures, with
// a selection and hidden polygons, on a second layer, UNDO and REDO.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// The first corner stays in place and the rest turn round: [1 2 6 5] becomes [1 5 6 2]. The
// polygon needs at least one corner, or the range would start past its end. Corner maps are not
// touched, so a mesh that carries them needs its corner rows reversed separately.
void reverse(Mesh& m, std::size_t p)
{
    std::reverse(m.poly_points.begin() + m.poly_start[p] + 1,
                 m.poly_points.begin() + m.poly_start[p + 1]);
}

// Three quads in a row, [0 1 5 4] [1 2 6 5] [2 3 7 6], the last two wound
// the other way.
Mesh misaligned()
{
    Mesh m = grid(3, 1);
    reverse(m, 1);
    reverse(m, 2);
    return m;
}

// A hexagon [0 .. 5] and a quad beside it sharing its edge 1-2.
Mesh hexagon_and_quad()
{
    return make_mesh({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 2, 0}, {-1, 1, 0}, {3, 0, 0}},
                     {{0, 1, 2, 3, 4, 5}, {1, 6, 2}});
}

// The fixture is a function so that each use gets a fresh mesh: one for either layer, and more for
// the comparisons with the unedited state. Report and polygons are matched exactly, so the order
// of the polygons and the corner each one starts at count too.
struct Case {
    const char* name;
    std::function<Mesh()> fixture;
    SelectMode mode;
    const char* line;
    const char* report;
    Polys polygons;
};

const Case cases[] = {
    {"align all",
     misaligned,
     SelectMode::Polygons,
     "ALIGNPOLS",
     "ALIGNPOLS flipped 2 polygons",
     {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}}},
    {"align a selection: its lowest face leads",
     [] {
         // Faces 1 and 2 run along their shared edge 2-6 in opposite directions, so they already
         // agree and nothing flips. Face 0 is wound against them but is not selected, so it has no
         // say.
         Mesh m = misaligned();
         select_polygons(m, {1, 2});
         return m;
     },
     SelectMode::Polygons,
     "ALIGNPOLS",
     "ALIGNPOLS flipped 0 polygons",
     {{0, 1, 5, 4}, {1, 5, 6, 2}, {2, 6, 7, 3}}},
    {"align around a hidden face: two pieces",
     [] {
         Mesh m = misaligned();
         // Turning face 2 a second time gives back [2 3 7 6], which leaves the middle face as the
         // one wound the other way. Faces 0 and 2 share no edge, so each leads its own piece.
         reverse(m, 2);
         m.poly_flags[1] |= FLAG_HIDDEN;
         return m;
     },
     SelectMode::Polygons,
     "ALIGNPOLS",
     "ALIGNPOLS flipped 0 polygons",
     {{0, 1, 5, 4}, {1, 5, 6, 2}, {2, 3, 7, 6}}},
    {"merge two quads",
     [] { return grid(2, 1); },
     SelectMode::Polygons,
     "MERGEPOLS",
     "MERGEPOLS merged 2 polygons into 1",
     {{0, 1, 2, 5, 4, 3}}},
    // The last quad would make the outline pass through the middle point twice.
    {"merge four quads around a point",
     [] { return grid(2, 2); },
     SelectMode::Polygons,
     "MERGEPOLS",
     "MERGEPOLS merged 3 polygons into 1",
     {{0, 1, 2, 5, 8, 7, 4, 3}, {3, 4, 7, 6}}},
    {"merge the selected ones",
     [] {
         Mesh m = grid(3, 1);
         // Faces 1 and 2 lose their shared edge 2-6. Face 0 borders on the result along 1-5 but
         // stays out, as it is not selected.
         select_polygons(m, {1, 2});
         return m;
     },
     SelectMode::Polygons,
     "MERGEPOLS",
     "MERGEPOLS merged 2 polygons into 1",
     {{0, 1, 5, 4}, {1, 2, 3, 7, 6, 5}}},
    {"no merge across a hidden face",
     [] {
         Mesh m = grid(3, 1);
         m.poly_flags[1] |= FLAG_HIDDEN;
         return m;
     },
     SelectMode::Polygons,
     "MERGEPOLS",
     "MERGEPOLS merged 0 polygons into 0",
     {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}}},
    {"merge a hexagon and a triangle",
     hexagon_and_quad,
     SelectMode::Polygons,
     "MERGEPOLS",
     "MERGEPOLS merged 2 polygons into 1",
     {{0, 1, 6, 2, 3, 4, 5}}},
    {"split each polygon",
     hexagon_and_quad,
     SelectMode::Polygons,
     "SPLITPOLS",
     "SPLITPOLS split 1 polygon",
     {{0, 3, 4, 5}, {0, 1, 2, 3}, {1, 6, 2}}},
    {"split a quad",
     [] { return grid(1, 1); },
     SelectMode::Polygons,
     "SPLITPOLS",
     "SPLITPOLS split 1 polygon",
     {{0, 3, 2}, {0, 1, 3}}},
    {"split between two selected points",
     [] {
         Mesh m = hexagon_and_quad();
         // The cut joins corners 1 and 4 of the hexagon, and the part with corner 0 comes first.
         // The triangle has just one of the two points and stays whole.
         select_points(m, {4, 1});
         return m;
     },
     SelectMode::Points,
     "SPLITPOLS",
     "SPLITPOLS split 1 polygon",
     {{0, 1, 4, 5}, {1, 2, 3, 4}, {1, 6, 2}}},
    {"no split between neighbours",
     [] {
         Mesh m = hexagon_and_quad();
         select_points(m, {3, 4});
         return m;
     },
     SelectMode::Points,
     "SPLITPOLS",
     "SPLITPOLS split 0 polygons",
     {{0, 1, 2, 3, 4, 5}, {1, 6, 2}}},
    {"no split between the last corner and the first",
     [] {
         Mesh m = hexagon_and_quad();
         // Corners 5 and 0 are five apart in the list but neighbours across the closing edge, so a
         // plain difference of positions would miss that they are adjacent.
         select_points(m, {0, 5});
         return m;
     },
     SelectMode::Points,
     "SPLITPOLS",
     "SPLITPOLS split 0 polygons",
     {{0, 1, 2, 3, 4, 5}, {1, 6, 2}}},
    {"no split of a hidden face",
     [] {
         Mesh m = hexagon_and_quad();
         // The triangle is now the one visible face, and all its corners are neighbours, so there
         // is nothing to cut.
         m.poly_flags[0] |= FLAG_HIDDEN;
         return m;
     },
     SelectMode::Polygons,
     "SPLITPOLS",
     "SPLITPOLS split 0 polygons",
     {{0, 1, 2, 3, 4, 5}, {1, 6, 2}}},
};

// Each case on the second layer, with a copy of the fixture on the first:
// only the second changes, and UNDO from the first brings it back.
TEST(PolygonEdits, ExactPolygonsOnASecondLayerUndoAndRedo)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.layers = {c.fixture(), c.fixture()};
        Engine engine(scene, c.mode);
        run_line(engine, "SETLAYER 2");
        run_line(engine, c.line);
        EXPECT_EQ(engine.reports().back(), c.report);
        const Mesh& m = scene.layers[1];
        std::string why;
        EXPECT_TRUE(mesh_is_valid(m, &why)) << why;
        EXPECT_EQ(polygons_of(m), c.polygons);
        EXPECT_TRUE(same_mesh(scene.layers[0], c.fixture()));
        if (same_mesh(m, c.fixture()))
            continue; // no step to undo
        // A copy, because m refers to the layer itself and UNDO is about to change it.
        const Mesh after = m;
        // Leaving the edited layer first shows that UNDO acts on the layer the edit was made on,
        // not on the current one.
        run_line(engine, "SETLAYER 1");
        run_line(engine, "UNDO");
        EXPECT_TRUE(same_mesh(scene.layers[1], c.fixture()));
        run_line(engine, "REDO");
        EXPECT_TRUE(same_mesh(scene.layers[1], after));
    }
}

// Corner values go with their corners, polygon values with every polygon made
// from the one they were on; flags, surface and part too.
TEST(PolygonEdits, ValuesFollowTheirCornersAndPolygons)
{
    const auto with_values = [] {
        Mesh m = hexagon_and_quad();
        CornerMap vt;
        vt.values.name = "vt";
        // One row per corner, numbered like the corners: 100 to 105 lie on the hexagon, 106 to 108
        // on the triangle's points 1, 6 and 2.
        for (std::size_t k = 0; k < m.poly_points.size(); ++k) {
            const double v = double(100 + k);
            vt.values.push_row(&v);
            vt.corner.push_back(static_cast<std::uint32_t>(k));
        }
        m.attrs.corner.push_back(vt);
        ValueMap group;
        group.name = "group";
        for (double g : {7.0, 8.0})
            group.push_row(&g);
        m.attrs.polygon.push_back(group);
        m.poly_surface[0] = m.surface_index("Red");
        m.poly_part[1] = m.part_index("lid");
        return m;
    };
    // Reads through the row numbers to the values, so the test does not depend on how a command
    // numbers or shares the rows.
    const auto corner_values = [](const Mesh& m) {
        std::vector<double> out;
        for (std::uint32_t row : m.attrs.corner[0].corner)
            out.push_back(m.attrs.corner[0].values.get(row, 0));
        return out;
    };
    const auto polygon_values = [](const Mesh& m) {
        std::vector<double> out;
        for (std::size_t p = 0; p < m.polygon_count(); ++p)
            out.push_back(m.attrs.polygon[0].get(p, 0));
        return out;
    };
    // SPLITPOLS cuts the hexagon from corner 0 to corner 3, so 100 and 103 appear in both halves,
    // and both halves take group 7 and surface 1. MERGEPOLS gives [0 1 6 2 3 4 5]: points 1 and 2
    // keep the hexagon's 101 and 102, the triangle adds 107 alone, and its 106, 108, group and
    // part go.
    const struct {
        const char* line;
        std::vector<double> corners, polygons;
        std::vector<std::uint32_t> surfaces, parts;
    } runs[] = {
        {"SPLITPOLS",
         {100, 103, 104, 105, 100, 101, 102, 103, 106, 107, 108},
         {7, 7, 8},
         {1, 1, 0},
         {0, 0, 1}},
        {"MERGEPOLS", {100, 101, 107, 102, 103, 104, 105}, {7}, {1}, {0}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.line);
        Scene scene;
        scene.current() = with_values();
        Engine engine(scene, SelectMode::Polygons);
        run_line(engine, r.line);
        const Mesh& m = scene.current();
        EXPECT_EQ(corner_values(m), r.corners);
        EXPECT_EQ(polygon_values(m), r.polygons);
        EXPECT_EQ(m.poly_surface, r.surfaces);
        EXPECT_EQ(m.poly_part, r.parts);
    }
    // The triangle agrees with the hexagon (it runs 2 -> 1 along their edge);
    // wound the other way, with its values, ALIGNPOLS turns it back.
    Scene scene;
    scene.current() = with_values();
    reverse(scene.current(), 1);
    // The call above turned the points alone, so the corner rows must follow. Corner 6 is the
    // triangle's first and stays; 7 and 8 change places, giving 106, 108, 107.
    std::reverse(scene.current().attrs.corner[0].corner.begin() + 7,
                 scene.current().attrs.corner[0].corner.end());
    Engine engine(scene, SelectMode::Polygons);
    run_line(engine, "ALIGNPOLS");
    EXPECT_EQ(engine.reports().back(), "ALIGNPOLS flipped 1 polygon");
    EXPECT_EQ(corner_values(scene.current()), corner_values(with_values()));
    EXPECT_EQ(polygons_of(scene.current()), polygons_of(with_values()));
}

} // namespace
