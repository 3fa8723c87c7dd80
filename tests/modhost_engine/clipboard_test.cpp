// CUT, COPY and PASTE, between layers and with value maps; CHANGEPART; and
// SETBLAYER.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Two quads side by side, [0 1 4 3] and [1 2 5 4], over a 3 x 2 grid of points.
Mesh two_quads() { return grid(2, 1); }

// Copies out the positions of the points from index from to the end, so a test can look at just
// what a paste appended. from may equal the point count, which gives an empty list, but must not
// exceed it.
std::vector<Vec3> places(const Mesh& m, std::size_t from)
{
    return {m.points.begin() + static_cast<std::ptrdiff_t>(from), m.points.end()};
}

// The clipboard numbers its points afresh in the order of their old indices: quad 1 is [1 2 5 4],
// its points 1, 2, 4, 5 become 0 to 3 and the polygon [0 1 3 2]. PASTE appends them after the six
// points of the layer, which gives [6 7 9 8], and does not merge them with the points at the same
// places.
TEST(Clipboard, CopyAndPasteTheSelectedPolygonsWithTheirPoints)
{
    Scene scene;
    scene.current() = two_quads();
    select_polygons(scene.current(), {1});
    Engine engine(scene, SelectMode::Polygons);
    run_line(engine, "COPY");
    EXPECT_EQ(engine.reports().back(), "COPY copied 4 points and 1 polygon");
    EXPECT_TRUE(same_mesh(scene.current(),
                          [] {
                              Mesh m = two_quads();
                              select_polygons(m, {1});
                              return m;
                          }()))
        << "COPY changed the mesh";
    run_line(engine, "PASTE");
    const Mesh& m = scene.current();
    EXPECT_EQ(engine.reports().back(), "PASTE added 4 points and 1 polygon");
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 4, 3}, {1, 2, 5, 4}, {6, 7, 9, 8}}));
    EXPECT_EQ(places(m, 6), (std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}}));
    EXPECT_EQ(selected_polygons(m), (Indices{1, 2})) << "a copy keeps its selection";
    // m refers to the live layer, which UNDO changes, so the check after REDO needs a copy.
    const Mesh pasted = m;
    run_line(engine, "UNDO");
    EXPECT_EQ(scene.current().point_count(), 6u);
    run_line(engine, "REDO");
    EXPECT_TRUE(same_mesh(scene.current(), pasted));
}

TEST(Clipboard, WhatEachModeCopies)
{
    const struct {
        const char* name;
        SelectMode mode;
        std::initializer_list<std::size_t> selected, hidden_points, hidden_polygons;
        std::size_t points_copied;
        // In the numbering of the paste. In the first case points 0, 1, 3, 4, 5 become 0 to 4, so
        // quad 0, [0 1 4 3], comes out as [0 1 3 2]. Quad 1 stays behind because its point 2 is
        // not selected, while its point 5 comes along loose.
        Polys copied;
    } cases[] = {
        // Point mode: the points and the polygons wholly over them.
        {"points", SelectMode::Points, {0, 1, 3, 4, 5}, {}, {}, 5, {{0, 1, 3, 2}}},
        {"points, a hidden polygon stays", SelectMode::Points, {0, 1, 3, 4}, {}, {0}, 4, {}},
        // Polygon mode, nothing selected: every visible polygon with all its
        // points, a hidden one too, which comes out visible; the hidden quad 0
        // stays behind and so does the point only it uses.
        {"all visible", SelectMode::Polygons, {}, {2}, {0}, 4, {{0, 1, 3, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.current() = two_quads();
        select_points(scene.current(), c.selected);
        for (std::size_t i : c.hidden_points)
            scene.current().point_flags[i] |= FLAG_HIDDEN;
        for (std::size_t p : c.hidden_polygons)
            scene.current().poly_flags[p] |= FLAG_HIDDEN;
        const Mesh before = scene.current();
        Engine engine(scene, c.mode);
        run_line(engine, "COPY");
        run_line(engine, "SETLAYER 2");
        run_line(engine, "PASTE");
        const Mesh& pasted = scene.layers[1];
        EXPECT_EQ(pasted.point_count(), c.points_copied);
        EXPECT_EQ(polygons_of(pasted), c.copied);
        EXPECT_TRUE(hidden_polygons(pasted).empty());
        EXPECT_TRUE(std::none_of(pasted.point_flags.begin(), pasted.point_flags.end(), is_hidden));
        EXPECT_TRUE(same_mesh(scene.layers[0], before));
    }
}

// CUT copies by the rule of COPY but removes by the rule of DELETE, and in point mode the two
// differ. Points 0 and 3 cover no whole polygon, so none is copied, yet quad 0 uses them and is
// removed with them. The points left, 1, 2, 4, 5, are renumbered 0 to 3, so quad 1 becomes [0 1 3
// 2].
TEST(Clipboard, CutRemovesAsDeleteAndPastesOnAnotherLayer)
{
    Scene scene;
    scene.current() = two_quads();
    select_points(scene.current(), {0, 3});
    scene.current().point_flags[5] |= FLAG_HIDDEN;
    Engine engine(scene, SelectMode::Points);
    // CUT and PASTE are one step each. SETLAYER between them is none, or the second UNDO would not
    // reach the cut.
    engine.set_undo_levels(2);
    run_line(engine, "CUT");
    EXPECT_EQ(engine.reports().back(),
              "CUT copied 2 points and 0 polygons; removed 2 points and 1 polygon");
    EXPECT_EQ(polygons_of(scene.layers[0]), (Polys{{0, 1, 3, 2}}));
    run_line(engine, "SETLAYER 2");
    run_line(engine, "PASTE");
    EXPECT_EQ(scene.layers[1].points, (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(selected_points(scene.layers[1]), (Indices{0, 1}));
    // Both steps undo, each on its own layer, from wherever the foreground is.
    run_line(engine, "UNDO");
    EXPECT_TRUE(scene.layers[1].empty());
    run_line(engine, "UNDO");
    Mesh original = two_quads();
    select_points(original, {0, 3});
    original.point_flags[5] |= FLAG_HIDDEN;
    EXPECT_TRUE(same_mesh(scene.layers[0], original));
}

// Quad 1 is copied with its points 1, 2, 4, 5 into a layer that has one point, a one-point polygon
// and a map of its own. Its points and its corners both land at 1 to 4 there.
TEST(Clipboard, PastedValuesMatchTheLayersMapsByName)
{
    Mesh source = two_quads();
    source.poly_surface[1] = source.surface_index("Red");
    source.poly_part[1] = source.part_index("lid");
    ValueMap weight;
    weight.name = "weight";
    for (double w : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0})
        weight.push_row(&w);
    source.attrs.point.push_back(weight);
    CornerMap vt;
    vt.values.name = "vt";
    for (double v : {10.0, 11.0})
        vt.values.push_row(&v);
    // One row number per corner, polygon after polygon: quad 0 has row 0 (value 10) at all four
    // corners, quad 1 has row 1 (value 11) at three and no value at its second.
    vt.corner = {0, 0, 0, 0, 1, no_value, 1, 1};
    source.attrs.corner.push_back(vt);
    select_polygons(source, {1});

    Mesh target = make_mesh({{9, 9, 9}}, {{0}});
    ValueMap own;
    own.name = "own";
    own.type = ValueType::UInt8;
    const double seven = 7;
    own.push_row(&seven);
    target.attrs.point.push_back(own);

    Scene scene;
    scene.layers = {source, target};
    Engine engine(scene, SelectMode::Polygons);
    run_line(engine, "COPY");
    run_line(engine, "SETLAYER 2");
    run_line(engine, "PASTE");
    const Mesh& m = scene.layers[1];
    std::string why;
    // The lines below look names up through the mesh's own indices, so an invalid mesh has to stop
    // the test here.
    ASSERT_TRUE(mesh_is_valid(m, &why)) << why;
    ASSERT_EQ(m.polygon_count(), 2u);
    EXPECT_EQ(m.surfaces[m.poly_surface[1]], "Red");
    EXPECT_EQ(m.parts[m.poly_part[1]], "lid");
    // The layer's own map: its value stays, the pasted points get zeros.
    ASSERT_EQ(m.attrs.point.size(), 2u);
    EXPECT_EQ(m.attrs.point[0].name, "own");
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m.attrs.point[0].get(i, 0), i == 0 ? 7 : 0);
    // The clipboard's maps are added: zeros or no values for the layer's own.
    EXPECT_EQ(m.attrs.point[1].name, "weight");
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m.attrs.point[1].get(i, 0), (std::vector<double>{0, 1, 2, 4, 5}[i]));
    ASSERT_EQ(m.attrs.corner.size(), 1u);
    const CornerMap& c = m.attrs.corner[0];
    // Flattened with -1 for a corner without a value: first the layer's own corner, which had no
    // vt, then the four of quad 1. The row holding 10 serves quad 0 alone and is not brought
    // along.
    std::vector<double> corners;
    for (std::uint32_t row : c.corner)
        corners.push_back(row == no_value ? -1 : c.values.get(row, 0));
    EXPECT_EQ(corners, (std::vector<double>{-1, 11, -1, 11, 11}));
    EXPECT_EQ(c.values.rows(), 1u) << "only the rows the copy uses";

    // Pasted again into the layer it came from: the same map takes the values.
    run_line(engine, "SETLAYER 1");
    run_line(engine, "PASTE");
    const Mesh& back = scene.layers[0];
    ASSERT_TRUE(mesh_is_valid(back, &why)) << why;
    ASSERT_EQ(back.attrs.point.size(), 1u);
    // The layer had six points, so point 9 is the last one pasted, the copy of point 5 with its
    // weight of 5.
    EXPECT_EQ(back.attrs.point[0].get(9, 0), 5);
    const CornerMap& vt_back = back.attrs.corner[0];
    std::vector<double> pasted;
    for (std::size_t k = 8; k < vt_back.corner.size(); ++k)
        pasted.push_back(vt_back.corner[k] == no_value ? -1
                                                       : vt_back.values.get(vt_back.corner[k], 0));
    EXPECT_EQ(pasted, (std::vector<double>{11, -1, 11, 11}));
    EXPECT_EQ(back.surfaces.size(), 2u) << "Red is found by name, not added again";
}

// Pasting nothing succeeds with a count of 0 instead of failing, and as the mesh did not change
// there is nothing to undo.
TEST(Clipboard, AnEmptyClipboardPastesNothing)
{
    Scene scene;
    scene.current() = two_quads();
    Engine engine(scene);
    DynValue result{};
    ASSERT_EQ(engine.run_command(engine.find_command("PASTE"), {}, OPSEL_USER, &result), STATUS_OK);
    EXPECT_EQ(result.int_value, 0);
    EXPECT_TRUE(same_mesh(scene.current(), two_quads()));
    std::string error;
    EXPECT_EQ(engine.run_command_line("UNDO", &error), STATUS_FAILED) << "no undo step";
}

// With nothing selected the command takes the visible polygons, so the hidden quad 2 stays in part
// 0. Part 0 has the empty name and means no part, which is why an empty argument later moves quad
// 1 back to it.
TEST(ChangePart, TheTargetedPolygonsJoinThePart)
{
    Scene scene;
    Mesh m = grid(3, 1);
    m.poly_flags[2] |= FLAG_HIDDEN;
    scene.current() = m;
    Engine engine(scene, SelectMode::Polygons);
    engine.set_undo_levels(3);
    run_line(engine, "CHANGEPART lid");
    EXPECT_EQ(engine.reports().back(), "CHANGEPART moved 2 polygons to part \"lid\"");
    EXPECT_EQ(scene.current().parts, (std::vector<std::string>{"", "lid"}));
    EXPECT_EQ(scene.current().poly_part, (std::vector<std::uint32_t>{1, 1, 0}));
    select_polygons(scene.current(), {1});
    run_line(engine, "CHANGEPART lid");
    // The count takes in only polygons that change their part. Such a command leaves no undo step
    // either: two UNDOs get back to the start although the history has room for three.
    EXPECT_EQ(engine.reports().back(), "CHANGEPART moved 0 polygons to part \"lid\"");
    run_line(engine, "CHANGEPART \"\"");
    EXPECT_EQ(engine.reports().back(), "CHANGEPART moved 1 polygon to no part");
    EXPECT_EQ(scene.current().poly_part, (std::vector<std::uint32_t>{1, 0, 0}));
    run_line(engine, "UNDO");
    run_line(engine, "UNDO");
    // The first step's copy was taken before the selection was made.
    EXPECT_TRUE(same_mesh(scene.current(), m)) << "the part table comes back too";
}

TEST(SetBackgroundLayer, NamesTheLayersAndMakesThem)
{
    // Layer n is bit n - 1 of the mask: layers 4 and 1 give 8 + 1 = 0b1001, and the report lists
    // them in ascending order. A number argument names one layer and is not a mask, so 2 gives
    // 0b10.
    const struct {
        std::vector<DynValue> args;
        std::uint32_t mask;
        const char* report;
    } cases[] = {
        {{S("2 3")}, 0b110, "SETBLAYER made layers 2, 3 the background"},
        {{S("4,1")}, 0b1001, "SETBLAYER made layers 1, 4 the background"},
        {{I(2)}, 0b10, "SETBLAYER made layer 2 the background"},
        {{S("")}, 0, "SETBLAYER made no layer the background"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        Scene scene;
        scene.current() = grid(1, 1);
        Engine engine(scene);
        DynValue result{};
        ASSERT_EQ(engine.run_command(engine.find_command("SETBLAYER"), c.args, OPSEL_USER, &result),
                  STATUS_OK);
        EXPECT_EQ(scene.background, c.mask);
        EXPECT_EQ(engine.reports().back(), c.report);
        // bit_width gives the highest layer named, 4 for 0b1001 and 0 for an empty mask; the
        // layers up to it must exist.
        EXPECT_GE(scene.layers.size(), std::size_t(std::bit_width(c.mask)));
        EXPECT_EQ(scene.foreground, 0);
        EXPECT_TRUE(same_mesh(scene.layers[0], grid(1, 1)));
    }
    // NEW leaves no background; UNDO brings it back with the scene.
    Scene scene;
    Engine engine(scene);
    run_line(engine, "SETBLAYER 3");
    run_line(engine, "NEW");
    EXPECT_EQ(scene.background, 0u);
    EXPECT_EQ(scene.layers.size(), 1u);
    run_line(engine, "UNDO");
    EXPECT_EQ(scene.background, 0b100u);
}

} // namespace
