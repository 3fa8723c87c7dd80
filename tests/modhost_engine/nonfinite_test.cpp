// Points with a NaN or infinite coordinate: every command has a defined answer
// for them. They are never merged, never inside a volume, their faces are never
// non-planar and never split by TRIPLE; commands that look only at the
// polygons' point lists treat them like any other point.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

const double inf = INFINITY;

// Points 0-3: a unit square lifted at 2 (bent); 4 and 5: NaN in x, twice;
// 6 and 7: +inf in y, twice; 8: -inf in z; 9: a finite point.
// Polygons: 0 the bent square, 1 and 2 bent quads through NaN and +inf,
// 3 a triangle through -inf, 4 a copy of 1, 5 a quad over two finite points and
// the two NaN points.
Mesh mixed()
{
    return make_mesh(
        {{0, 0, 0},
         {1, 0, 0},
         {1, 1, 0.5},
         {0, 1, 0},
         {NAN, 0, 0},
         {NAN, 0, 0},
         {0, inf, 0},
         {0, inf, 0},
         {0, 0, -inf},
         {2, 2, 2}},
        {{0, 1, 2, 4}, {0, 1, 2, 4}, {0, 1, 6, 3}, {0, 1, 8}, {0, 1, 2, 4}, {0, 9, 4, 5}});
}

TEST(NonFinite, NeverInsideAVolume)
{
    const struct {
        const char* name;
        Vec3 a, b;
        Indices points, all_inside, any_inside;
    } cases[] = {
        {"finite box", {-5, -5, -5}, {5, 5, 5}, {0, 1, 2, 3, 9}, {}, {0, 1, 2, 3, 4, 5}},
        {"infinite box",
         {-inf, -inf, -inf},
         {inf, inf, inf},
         {0, 1, 2, 3, 9},
         {},
         {0, 1, 2, 3, 4, 5}},
        {"box with a NaN corner", {NAN, -5, -5}, {5, 5, 5}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        Mesh m = mixed();
        select_points_in_box(m, c.a, c.b, SelectAction::Set);
        EXPECT_EQ(selected_points(m), c.points) << c.name;
        Mesh all = mixed(), any = mixed();
        select_polygons_in_box(all, c.a, c.b, BoxTest::AllInside, SelectAction::Set);
        select_polygons_in_box(any, c.a, c.b, BoxTest::AnyInside, SelectAction::Set);
        EXPECT_EQ(selected_polygons(all), c.all_inside) << c.name;
        EXPECT_EQ(selected_polygons(any), c.any_inside) << c.name;
    }
}

TEST(NonFinite, NeverMerged)
{
    for (double distance : {0.0, 1e-6, 10.0}) {
        Mesh m = mixed();
        const MergeResult r = merge_points(m, Targets::Visible, distance);
        EXPECT_EQ(m.point_count(), distance >= 10.0 ? 6u : 10u) << distance;
        // The NaN and infinite points are all still there, each on its own.
        std::size_t nan = 0, infinite = 0;
        for (const Vec3& v : m.points) {
            nan += std::isnan(v.x);
            infinite += std::isinf(v.y) || std::isinf(v.z);
        }
        EXPECT_EQ(nan, 2u) << distance;
        EXPECT_EQ(infinite, 3u) << distance;
        EXPECT_EQ(r.points_merged, distance >= 10.0 ? 4u : 0u) << distance;
    }
    // The distance left out comes from the finite points only.
    EXPECT_DOUBLE_EQ(merge_auto_distance(mixed(), Targets::Visible), 1e-6 * std::sqrt(12.0));
}

TEST(NonFinite, NeverNonPlanarNorSplit)
{
    for (std::optional<double> limit : {std::optional<double>(), std::optional(0.0)}) {
        Mesh m = mixed();
        select_nonplanar_polygons(m, limit, SelectAction::Set);
        EXPECT_EQ(selected_polygons(m), (Indices{})) << "only the bent square has a plane";
    }
    Mesh m = mixed();
    int rebuilds = 0; // where the engine would make its undo step
    const TriangulateResult r = triangulate_polygons(m, Targets::Visible, [&]() -> Mesh* {
        ++rebuilds;
        return nullptr;
    });
    EXPECT_EQ(r.polygons, 0u);
    EXPECT_EQ(rebuilds, 0) << "nothing changes, so there is no step to undo";
    EXPECT_EQ(polygons_of(m), polygons_of(mixed()))
        << "every face has a non-finite point, so none is split";

    Mesh bent = mixed();
    bent.points[4] = {0, 1, 0}; // polygons 0, 1 and 4 become the finite bent square
    EXPECT_EQ(select_nonplanar_polygons(bent, std::nullopt, SelectAction::Set), 3u);
    Mesh every = bent;
    EXPECT_EQ(triangulate_polygons(bent, Targets::Selected).polygons, 3u);
    // All visible faces: the three finite ones split, 2 and 5 stay whole among them.
    const TriangulateResult all = triangulate_polygons(every, Targets::Visible);
    EXPECT_EQ(all.polygons, 3u);
    EXPECT_EQ(all.triangles, 6u);
    const Polys got = polygons_of(every);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[4], (std::vector<std::uint32_t>{0, 1, 6, 3}));
    EXPECT_EQ(got[5], (std::vector<std::uint32_t>{0, 1, 8}));
    EXPECT_EQ(got[8], (std::vector<std::uint32_t>{0, 9, 4, 5}));
    EXPECT_TRUE(mesh_is_valid(every, nullptr));
}

TEST(NonFinite, PointListCommandsTreatThemLikeAnyPoint)
{
    Mesh m = mixed();
    EXPECT_EQ(unify_polygons(m, Targets::Visible), 2u); // 1 and 4 repeat 0
    EXPECT_EQ(m.polygon_count(), 4u);
    EXPECT_EQ(flip_polygons(m, Targets::Visible), 4u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 4, 2, 1}, {0, 3, 6, 1}, {0, 8, 1}, {0, 5, 4, 9}}));
    Mesh used = m;
    EXPECT_EQ(select_points_by_use(used, CountTest::Equal, 1, SelectAction::Set), 6u);
    EXPECT_EQ(selected_points(used), (Indices{2, 3, 5, 6, 8, 9}));
    select_points(m, {4});
    EXPECT_EQ(select_connected(m, ElementKind::Points, SelectAction::Set), 8u);
    EXPECT_EQ(selected_points(m), (Indices{0, 1, 2, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(remove_polygons_of_points(m, Targets::Selected).polygons, 4u);
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

} // namespace
