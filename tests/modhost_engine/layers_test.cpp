// Every command on a layer other than the first, with hidden elements and
// value maps present: it changes that layer alone, leaves the hidden elements
// and their values as they were, and UNDO from another layer restores exactly
// the layer the command changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Something for every command to do: a non-planar quad, its duplicate read
// backwards, a two-point polygon, a point at the origin coincident with
// another, and a hidden non-planar quad (with a hidden duplicate) over hidden
// points, one of them coincident with a visible point. Every corner and
// polygon carries a value of its own.
Mesh busy_mesh()
{
    Mesh m = make_mesh({{0, 0, 0},
                        {1, 0, 0},
                        {1, 1, 0.5},
                        {0, 1, 0},
                        {0, 0, 0},
                        {5, 0, 0},
                        {6, 0, 0},
                        {6, 1, 0.5},
                        {1, 0, 0}},
                       {{0, 1, 2, 3}, {3, 2, 1, 0}, {4, 1}, {5, 6, 7, 8}, {8, 7, 6, 5}});
    for (std::size_t i : {5, 6, 7, 8})
        m.point_flags[i] |= FLAG_HIDDEN;
    for (std::size_t p : {3, 4})
        m.poly_flags[p] |= FLAG_HIDDEN;
    CornerMap vt;
    vt.values.name = "vt";
    vt.values.components = 1;
    for (std::size_t k = 0; k < m.poly_points.size(); ++k) {
        const double v = 100.0 + double(k);
        vt.values.push_row(&v);
        vt.corner.push_back(static_cast<std::uint32_t>(k));
    }
    m.attrs.corner.push_back(vt);
    ValueMap group;
    group.name = "smoothing";
    group.type = ValueType::UInt32;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        const double v = double(p + 1);
        group.push_row(&v);
    }
    m.attrs.polygon.push_back(group);
    ValueMap red;
    red.name = "red";
    red.type = ValueType::UInt8;
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        const double v = double(10 * i);
        red.push_row(&v);
    }
    m.attrs.point.push_back(red);
    return m;
}

// A hidden polygon as its corner positions, corner values and polygon value;
// a hidden point as its position and value.
using HiddenPolygon = std::tuple<std::vector<Vec3>, std::vector<double>, double>;
using HiddenPoint = std::tuple<double, double, double, double>;

std::vector<HiddenPolygon> hidden_polygon_state(const Mesh& m)
{
    std::vector<HiddenPolygon> out;
    const CornerMap& vt = m.attrs.corner[0];
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        if (!is_hidden(m.poly_flags[p]))
            continue;
        HiddenPolygon h;
        for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k) {
            std::get<0>(h).push_back(m.points[m.poly_points[k]]);
            std::get<1>(h).push_back(vt.values.get(vt.corner[k], 0));
        }
        std::get<2>(h) = m.attrs.polygon[0].get(p, 0);
        out.push_back(h);
    }
    return out;
}

std::vector<HiddenPoint> hidden_point_state(const Mesh& m)
{
    std::vector<HiddenPoint> out;
    for (std::size_t i = 0; i < m.point_count(); ++i)
        if (is_hidden(m.point_flags[i]))
            out.emplace_back(m.points[i].x, m.points[i].y, m.points[i].z,
                             m.attrs.point[0].get(i, 0));
    return out;
}

struct Case {
    const char* line;
    const char* mode; // the selection command that sets the mode first
    bool undo_step;   // a geometry command: it changes the layer and UNDO takes it back
    bool keeps_hidden = true;
};

const Case cases[] = {
    {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>", "SEL_POINT SET NPEQ -1", false},
    {"SEL_POINT SET CONNECT", "SEL_POINT SET NPEQ -1", false},
    {"SEL_POINT SET NPGT 1", "SEL_POINT SET NPEQ -1", false},
    {"SEL_POLYGON SET VOLINCL <-9 -9 -9> <9 9 9>", "SEL_POLYGON SET NVEQ -1", false},
    {"SEL_POLYGON SET NVLT 3", "SEL_POLYGON SET NVEQ -1", false},
    {"SEL_POLYGON SET NONPLANAR", "SEL_POLYGON SET NVEQ -1", false},
    {"SEL_POLYGON SET FACE", "SEL_POLYGON SET NVEQ -1", false},
    {"SEL_INVERT", "SEL_POLYGON SET NVEQ -1", false},
    {"SEL_HIDE UNSELECTED", "SEL_POLYGON SET NVEQ -1", false, false},
    {"SEL_UNHIDE", "SEL_POLYGON SET NVEQ -1", false, false},
    {"INVERT_HIDE", "SEL_POINT SET NPEQ -1", false, false},
    {"DELETE", "SEL_POLYGON SET NVEQ -1", true},
    {"DELETE", "SEL_POINT SET NPEQ -1", true},
    {"REMOVEPOLS", "SEL_POLYGON SET NVEQ -1", true},
    {"REMOVEPOLS", "SEL_POINT SET NPEQ -1", true},
    {"MERGEPOINTS 0", "SEL_POLYGON SET NVEQ -1", true},
    {"MERGEPOINTS", "SEL_POLYGON SET NVEQ -1", true},
    {"UNIFYPOLS", "SEL_POLYGON SET NVEQ -1", true},
    {"TRIPLE", "SEL_POLYGON SET NVEQ -1", true},
    {"FLIP", "SEL_POLYGON SET NVEQ -1", true},
    {"MOVE <1 0 0>", "SEL_POLYGON SET NVEQ -1", true},
    {"SHEAR <0 0 1>", "SEL_POLYGON SET NVEQ -1", true},
    {"ROTATE 30 Y <1 0 0>", "SEL_POLYGON SET NVEQ -1", true},
    {"SCALE <2 1 1>", "SEL_POINT SET NPEQ -1", true},
    {"TAPER <2 2 2>", "SEL_POLYGON SET NVEQ -1", true},
    {"TWIST 90 Y", "SEL_POLYGON SET NVEQ -1", true},
    {"BEND 45 0", "SEL_POLYGON SET NVEQ -1", true},
    {"VORTEX 90 Z", "SEL_POLYGON SET NVEQ -1", true},
    {"POLE 2", "SEL_POLYGON SET NVEQ -1", true},
    {"MAGNET <0 0 1>", "SEL_POLYGON SET NVEQ -1", true},
    {"JITTER <0.1 0.1 0.1>", "SEL_POLYGON SET NVEQ -1", true},
    {"QUANTIZE <1 1 1>", "SEL_POLYGON SET NVEQ -1", true},
    {"SMOOTH", "SEL_POLYGON SET NVEQ -1", true},
    {"WELDPOINTS", "SEL_POINT SET NPEQ -1", true},
    {"WELDAVERAGE", "SEL_POLYGON SET NVEQ -1", true},
    {"CUT", "SEL_POLYGON SET NVEQ -1", true},
    {"CUT", "SEL_POINT SET NPEQ -1", true},
    {"PASTE", "COPY", true},
    {"CHANGEPART \"lid\"", "SEL_POLYGON SET NVEQ -1", true},
    {"SETBLAYER \"1 3\"", "SEL_POLYGON SET NVEQ -1", false},
    {"SPLITPOLS", "SEL_POLYGON SET NVEQ -1", true},
    {"SUBDIVIDE FACETED", "SEL_POLYGON SET NVEQ -1", true},
};

TEST(SecondLayer, EveryCommandChangesItsLayerAloneAndSparesHiddenElements)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.line);
        Scene scene;
        scene.layers.resize(3);
        scene.layers[0] = busy_mesh();
        scene.layers[1] = busy_mesh();
        scene.layers[2] = grid(1, 1);
        Engine engine(scene);
        run_line(engine, "SETLAYER 2");
        run_line(engine, c.mode); // selects nothing, sets the mode
        const Mesh first = scene.layers[0], third = scene.layers[2];
        const Mesh before = scene.layers[1];
        run_line(engine, c.line);
        const Mesh& after = scene.layers[1];
        std::string why;
        EXPECT_TRUE(mesh_is_valid(after, &why)) << why;
        EXPECT_TRUE(same_mesh(scene.layers[0], first));
        EXPECT_TRUE(same_mesh(scene.layers[2], third));
        if (c.keeps_hidden) {
            EXPECT_EQ(hidden_polygon_state(after), hidden_polygon_state(before));
            EXPECT_EQ(hidden_point_state(after), hidden_point_state(before));
        }
        if (!c.undo_step)
            continue;
        EXPECT_FALSE(same_mesh(after, before)) << "the command did nothing";
        const Mesh changed = after;
        // UNDO from another layer: the second layer comes back, the others stay.
        run_line(engine, "SETLAYER 1");
        scene.layers[0].point_flags[0] |= FLAG_SELECTED; // no undo step
        const Mesh first_now = scene.layers[0];
        run_line(engine, "UNDO");
        EXPECT_TRUE(same_mesh(scene.layers[1], before));
        EXPECT_TRUE(same_mesh(scene.layers[0], first_now));
        EXPECT_TRUE(same_mesh(scene.layers[2], third));
        EXPECT_EQ(scene.foreground, 0);
        run_line(engine, "REDO");
        EXPECT_TRUE(same_mesh(scene.layers[1], changed));
        EXPECT_TRUE(same_mesh(scene.layers[0], first_now));
    }
}

TEST(SecondLayer, TheCleanUpLinesOnASecondLayerKeepItsValues)
{
    Scene scene;
    scene.layers.resize(2);
    scene.layers[1] = busy_mesh();
    Engine engine(scene);
    run_line(engine, "SETLAYER 2");
    for (const char* line : {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
                             "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
                             "SEL_POLYGON SET NVLT 3", "DELETE", "MERGEPOINTS 0.0", "UNIFYPOLS",
                             "SEL_POLYGON SET NONPLANAR", "TRIPLE"})
        run_line(engine, line);
    const Mesh& m = scene.layers[1];
    ASSERT_TRUE(mesh_is_valid(m, nullptr));
    EXPECT_TRUE(scene.layers[0].empty());
    // The visible quad became two triangles over corners 100..103 (its own
    // values, point 4 merged into point 0 without a value of its own at a
    // corner); the hidden quads are untouched.
    const CornerMap& vt = m.attrs.corner[0];
    std::vector<double> visible;
    for (std::size_t p = 0; p < m.polygon_count(); ++p)
        if (!is_hidden(m.poly_flags[p]))
            for (std::uint32_t k = m.poly_start[p]; k < m.poly_start[p + 1]; ++k)
                visible.push_back(vt.values.get(vt.corner[k], 0));
    std::sort(visible.begin(), visible.end());
    visible.erase(std::unique(visible.begin(), visible.end()), visible.end());
    EXPECT_EQ(visible, (std::vector<double>{100, 101, 102, 103}));
    EXPECT_EQ(hidden_polygon_state(m), hidden_polygon_state(busy_mesh()));
}

} // namespace
