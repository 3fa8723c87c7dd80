// The point transforms and the welds: exact places on a small fixture, what
// they act on (a selection of either kind, hidden points), reports, and UNDO
// and REDO of each.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// A 2 x 2 square face over points 0-3, a free point 4 at its centre and a
// hidden free point 5 far off, which no command may move or count.
Mesh square()
{
    Mesh m = make_mesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}, {7, 7, 7}},
                       {{0, 1, 2, 3}});
    m.point_flags[5] |= FLAG_HIDDEN;
    return m;
}

constexpr double s2 = std::numbers::sqrt2 / 2;
const double bend_radius = 4 / std::numbers::pi; // a height of 2 bent by a quarter turn
const double vortex_turn = 90 * (1 - s2) * std::numbers::pi / 180; // at 2 of 2 sqrt 2

struct Case {
    const char* line;
    std::vector<Vec3> places; // of points 0-4
    std::size_t count;
};

const Case cases[] = {
    {"MOVE <1 2 3>", {{1, 2, 3}, {3, 2, 3}, {3, 4, 3}, {1, 4, 3}, {2, 3, 3}}, 5},
    // Along x (the longest other axis than z), 0 at x = 0 to 1 at x = 2.
    {"SHEAR <0 0 1>", {{0, 0, 0}, {2, 0, 1}, {2, 2, 1}, {0, 2, 0}, {1, 1, 0.5}}, 3},
    // Along y: the box is as long in x, but x is the offset's own axis.
    {"SHEAR <1 0 0>", {{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 2, 0}, {1.5, 1, 0}}, 3},
    // Centre (1 1 0), radius the diagonal 2 sqrt 2: the corners move by 3/4.
    {"MAGNET <0 0 1>", {{0, 0, 0.75}, {2, 0, 0.75}, {2, 2, 0.75}, {0, 2, 0.75}, {1, 1, 1}}, 5},
    {"ROTATE 90 Z", {{0, 0, 0}, {0, 2, 0}, {-2, 2, 0}, {-2, 0, 0}, {-1, 1, 0}}, 4},
    {"ROTATE 90 Z <1 1 0>", {{2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {1, 1, 0}}, 4},
    {"ROTATE -90 x", {{0, 0, 0}, {2, 0, 0}, {2, 0, -2}, {0, 0, -2}, {1, 0, -1}}, 3},
    {"ROTATE 450 Z", {{0, 0, 0}, {0, 2, 0}, {-2, 2, 0}, {-2, 0, 0}, {-1, 1, 0}}, 4},
    // From no turn at x = 0 to the whole angle at x = 2.
    {"TWIST 90 X", {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 2, 0}, {1, s2, s2}}, 2},
    // The whole angle on the axis, none at the farthest point (2 2 0).
    {"VORTEX 90 Z",
     {{0, 0, 0},
      {2 * std::cos(vortex_turn), 2 * std::sin(vortex_turn), 0},
      {2, 2, 0},
      {-2 * std::sin(vortex_turn), 2 * std::cos(vortex_turn), 0},
      {0, std::numbers::sqrt2, 0}},
     3},
    {"SCALE <2 3 4> <1 1 0>", {{-1, -2, 0}, {3, -2, 0}, {3, 4, 0}, {-1, 4, 0}, {1, 1, 0}}, 4},
    {"SCALE 2", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 2, 0}}, 4},
    // Along x: unchanged at x = 0, the whole factor at x = 2.
    {"TAPER <2 2 2>", {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 2, 0}, {1, 1.5, 0}}, 2},
    // The whole factor at the centre, none at the farthest point.
    {"POLE <2 2 2>", {{0, 0, 0}, {3, 0, 0}, {2, 2, 0}, {0, 3, 0}, {1.75, 1.75, 0}}, 3},
    {"BEND 90 0",
     {{0, 0, 0},
      {2, 0, 0},
      {bend_radius, bend_radius - 2, 0},
      {bend_radius, bend_radius, 0},
      {bend_radius - (bend_radius - 1) * s2, (bend_radius - 1) * s2, 0}},
     3},
    // Towards +z: x stays, the top turns up on an arc of radius R.
    {"BEND 90 90",
     {{0, 0, 0},
      {2, 0, 0},
      {2, bend_radius, bend_radius},
      {0, bend_radius, bend_radius},
      {1, bend_radius* s2, bend_radius*(1 - s2)}},
     3},
    {"QUANTIZE <1.5 0 1>", {{0, 0, 0}, {1.5, 0, 0}, {1.5, 2, 0}, {0, 2, 0}, {1.5, 1, 0}}, 3},
    // Half way to the mean of the two neighbours; the free point has none.
    {"SMOOTH", {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0}, {1, 1, 0}}, 4},
    {"SMOOTH 2 1", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, 4},
};

void expect_places(const Mesh& m, const std::vector<Vec3>& places)
{
    ASSERT_EQ(m.point_count(), places.size() + 1);
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_NEAR(m.points[i].x, places[i].x, 1e-12) << "point " << i;
        EXPECT_NEAR(m.points[i].y, places[i].y, 1e-12) << "point " << i;
        EXPECT_NEAR(m.points[i].z, places[i].z, 1e-12) << "point " << i;
    }
    EXPECT_EQ(m.points[5], (Vec3{7, 7, 7})) << "the hidden point moved";
}

TEST(PointTransforms, ExactPlacesCountsReportsUndoAndRedo)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Scene scene;
        scene.current() = square();
        Engine engine(scene, SelectMode::Points);
        std::string error;
        ASSERT_EQ(engine.run_command_line(c.line, &error), STATUS_OK) << error;
        expect_places(scene.current(), c.places);
        const std::string_view line = c.line;
        const std::string name(line.substr(0, line.find(' ')));
        EXPECT_EQ(engine.reports().back(), name + " moved " + format_count(c.count, "point"));
        EXPECT_EQ(polygons_of(scene.current()), (Polys{{0, 1, 2, 3}}));
        const Mesh after = scene.current();
        run_line(engine, "UNDO");
        EXPECT_TRUE(same_mesh(scene.current(), square()));
        run_line(engine, "REDO");
        EXPECT_TRUE(same_mesh(scene.current(), after));
    }
}

TEST(PointTransforms, QuarterTurnsAreExact)
{
    for (const char* line : {"ROTATE 90 Z <1 1 0>", "ROTATE -270 Z <1 1 0>"}) {
        SCOPED_TRACE(line);
        Scene scene;
        scene.current() = square();
        Engine engine(scene, SelectMode::Points);
        run_line(engine, line);
        const std::vector<Vec3> turned = {{2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {1, 1, 0}};
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(scene.current().points[i], turned[i]) << "point " << i;
    }
    // A whole turn, and a half turn of whole numbers, leave no rounding.
    Scene scene;
    scene.current() = square();
    Engine engine(scene, SelectMode::Points);
    run_line(engine, "ROTATE 360 Y");
    EXPECT_TRUE(same_mesh(scene.current(), square()));
    run_line(engine, "ROTATE 180 Y <1 0 0>");
    EXPECT_EQ(scene.current().points[1], (Vec3{0, 0, 0}));
    EXPECT_EQ(scene.current().points[2], (Vec3{0, 2, 0}));
}

TEST(PointTransforms, TheResultIsTheCommandsCount)
{
    Scene scene;
    scene.current() = square();
    Engine engine(scene, SelectMode::Points);
    DynValue result{};
    const DynValue offset = V(0, 0, 1);
    ASSERT_EQ(engine.run_command(engine.find_command("MOVE"), {&offset, 1}, OPSEL_USER, &result),
              STATUS_OK);
    EXPECT_EQ(result.type, DVT_INTEGER);
    EXPECT_EQ(result.int_value, 5);
    // A transform that moves nothing is no undo step.
    run_line(engine, "MOVE <0 0 0>");
    EXPECT_EQ(engine.reports().back(), "MOVE moved 0 points");
    run_line(engine, "UNDO");
    EXPECT_TRUE(same_mesh(scene.current(), square()));
}

// A selection of points acts as if the other visible points were hidden: only
// the selected ones move, and the box, centre and radius are theirs.
TEST(PointTransforms, ASelectionActsAsIfTheRestWereHidden)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Scene selected_scene, hidden_scene;
        selected_scene.current() = square();
        select_points(selected_scene.current(), {1, 2, 4});
        hidden_scene.current() = square();
        for (std::size_t i : {0, 3})
            hidden_scene.current().point_flags[i] |= FLAG_HIDDEN;
        Engine selected(selected_scene, SelectMode::Points), hidden(hidden_scene);
        run_line(selected, c.line);
        run_line(hidden, c.line);
        const Mesh& a = selected_scene.current();
        const Mesh& b = hidden_scene.current();
        EXPECT_EQ(a.points, b.points);
        for (std::size_t i : {0, 3, 5})
            EXPECT_EQ(a.points[i], square().points[i]) << "point " << i;
    }
}

// In polygon mode the points of the selected polygons move; with no polygon
// selected (or OPSEL_DIRECT) every visible point does.
TEST(PointTransforms, PolygonModeMovesThePointsOfTheSelectedPolygons)
{
    Mesh m = square();
    const std::uint32_t tri[] = {2, 4, 3};
    m.add_polygon(tri, 3);
    select_polygons(m, {1});
    select_points(m, {0}); // not the mode's kind: plays no part
    const struct {
        int opsel;
        std::vector<Vec3> places;
    } runs[] = {
        {OPSEL_USER, {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}, {0, 2, 1}, {1, 1, 1}}},
        {OPSEL_DIRECT, {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {1, 1, 1}}},
    };
    for (const auto& r : runs) {
        Scene scene;
        scene.current() = m;
        Engine engine(scene, SelectMode::Polygons);
        const DynValue offset = V(0, 0, 1);
        ASSERT_EQ(engine.run_command(engine.find_command("MOVE"), {&offset, 1}, r.opsel, nullptr),
                  STATUS_OK);
        expect_places(scene.current(), r.places);
    }
    // A hidden point of a selected polygon stays.
    Scene scene;
    scene.current() = m;
    scene.current().point_flags[4] |= FLAG_HIDDEN;
    Engine engine(scene, SelectMode::Polygons);
    run_line(engine, "MOVE <0 0 1>");
    EXPECT_EQ(scene.current().points[4], (Vec3{1, 1, 0}));
    EXPECT_EQ(scene.current().points[3], (Vec3{0, 2, 1}));
}

TEST(PointTransforms, SmoothDrawsOnHiddenNeighboursWithoutMovingThem)
{
    Mesh m = square();
    const std::uint32_t line[] = {4, 5};
    m.add_polygon(line, 2, PolyKind::Line);
    Scene scene;
    scene.current() = m;
    Engine engine(scene, SelectMode::Points);
    run_line(engine, "SMOOTH 1 1");
    EXPECT_EQ(scene.current().points[4], (Vec3{7, 7, 7})); // its one neighbour
    EXPECT_EQ(scene.current().points[5], (Vec3{7, 7, 7}));
    EXPECT_EQ(scene.current().points[0], (Vec3{1, 1, 0}));
}

TEST(PointTransforms, JitterIsReproducibleAndStaysWithinItsRadius)
{
    const auto jittered = [](const char* line, std::initializer_list<std::size_t> selection) {
        Scene scene;
        scene.current() = square();
        select_points(scene.current(), selection);
        Engine engine(scene, SelectMode::Points);
        run_line(engine, line);
        return scene.current().points;
    };
    for (const char* line :
         {"JITTER <0.1 0.2 0>", "JITTER <0.1 0.2 0> GAUSSIAN", "JITTER <0.1 0.2 0> uniform"}) {
        SCOPED_TRACE(line);
        const std::vector<Vec3> a = jittered(line, {});
        EXPECT_EQ(jittered(line, {}), a) << "not the same on a second run";
        // A point's offset is its own: the same whatever else is selected.
        EXPECT_EQ(jittered(line, {2}),
                  (std::vector<Vec3>{square().points[0], square().points[1], a[2],
                                     square().points[3], square().points[4], square().points[5]}));
        for (std::size_t i = 0; i < 5; ++i) {
            const Vec3 d{a[i].x - square().points[i].x, a[i].y - square().points[i].y,
                         a[i].z - square().points[i].z};
            EXPECT_LE(std::fabs(d.x), 0.1);
            EXPECT_LE(std::fabs(d.y), 0.2);
            EXPECT_EQ(d.z, 0.0);
            EXPECT_NE(d.x, 0.0) << "point " << i;
        }
        EXPECT_NE(a[1].x - 2, a[2].x - 2) << "two points took the same offset";
        EXPECT_EQ(a[5], square().points[5]);
    }
    // With a centre, each point moves along its line from the centre.
    const std::vector<Vec3> radial = jittered("JITTER <1 1 1> UNIFORM <1 1 0>", {});
    for (std::size_t i : {0, 1, 2, 3}) {
        const Vec3 from = square().points[i];
        const double t = (radial[i].x - 1) / (from.x - 1);
        EXPECT_NEAR((radial[i].y - 1) / (from.y - 1), t, 1e-12);
        EXPECT_GT(t, 1 - s2 - 1e-12);
        EXPECT_LT(t, 1 + s2 + 1e-12);
    }
    EXPECT_EQ(radial[4], (Vec3{1, 1, 0})) << "the centre has no direction";
}

TEST(Weld, ThePointsActedOnBecomeOne)
{
    const struct {
        const char* line;
        std::initializer_list<std::size_t> selection;
        Vec3 place;
        Polys polygons;
        std::size_t points_left;
        const char* report;
    } welds[] = {
        {"WELDPOINTS", {1, 2}, {2, 0, 0}, {{0, 1, 2}}, 5, "WELDPOINTS merged 1 point"},
        {"WELDAVERAGE", {1, 2}, {2, 1, 0}, {{0, 1, 2}}, 5, "WELDAVERAGE merged 1 point"},
        // The lowest-numbered point's place, not the smallest one's.
        {"WELDPOINTS", {2, 3}, {2, 2, 0}, {{0, 1, 2}}, 5, "WELDPOINTS merged 1 point"},
        {"WELDAVERAGE",
         {0, 1, 2, 3, 4},
         {1, 1, 0},
         {},
         2,
         "WELDAVERAGE merged 4 points; 1 polygon fell below three points and was removed"},
        // Nothing selected: every visible point, the hidden one not.
        {"WELDPOINTS",
         {},
         {0, 0, 0},
         {},
         2,
         "WELDPOINTS merged 4 points; 1 polygon fell below three points and was removed"},
    };
    for (const auto& w : welds) {
        SCOPED_TRACE(w.report);
        Scene scene;
        scene.current() = square();
        select_points(scene.current(), w.selection);
        Engine engine(scene, SelectMode::Points);
        run_line(engine, w.line);
        const Mesh& m = scene.current();
        EXPECT_EQ(engine.reports().back(), w.report);
        ASSERT_EQ(m.point_count(), w.points_left);
        EXPECT_EQ(m.points[w.selection.size() ? *w.selection.begin() : 0], w.place);
        EXPECT_EQ(m.points.back(), (Vec3{7, 7, 7}));
        EXPECT_TRUE(is_hidden(m.point_flags.back()));
        EXPECT_EQ(polygons_of(m), w.polygons);
        run_line(engine, "UNDO");
        EXPECT_TRUE(same_mesh(scene.current(), [&] {
            Mesh s = square();
            select_points(s, w.selection);
            return s;
        }()));
        run_line(engine, "REDO");
        EXPECT_EQ(scene.current().point_count(), w.points_left);
    }
    // One point has nothing to weld with.
    Scene scene;
    scene.current() = square();
    select_points(scene.current(), {2});
    Engine engine(scene, SelectMode::Points);
    run_line(engine, "WELDPOINTS");
    EXPECT_TRUE(same_mesh(scene.current(), [] {
        Mesh s = square();
        select_points(s, {2});
        return s;
    }()));
}

} // namespace
