// Removing, unifying and flipping polygons, and the mesh helpers they stand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

TEST(DeletePolygons, RemovesTargetsKeepsPointsAndOrder)
{
    Mesh m = grid(3, 1); // quads 0, 1, 2 over 8 points
    m.poly_surface[2] = m.surface_index("Blue");
    select_polygons(m, {1});
    const DeleteResult r = delete_polygons(m, Targets::Selected);
    EXPECT_EQ(r.polygons, 1u);
    EXPECT_EQ(r.points, 0u);
    EXPECT_EQ(m.point_count(), 8u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 5, 4}, {2, 3, 7, 6}}));
    // Looked up by name: quad 2 is now polygon 1, and its surface must have moved with it.
    EXPECT_EQ(m.surfaces[m.poly_surface[1]], "Blue");
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(DeletePolygons, VisibleTargetsSpareHiddenOnes)
{
    Mesh m = grid(3, 1);
    m.poly_flags[2] |= FLAG_HIDDEN;
    EXPECT_EQ(delete_polygons(m, Targets::Visible).polygons, 2u);
    // The unchanged point numbers show that points 0, 1, 4 and 5, which no polygon uses now, were
    // left in place.
    EXPECT_EQ(polygons_of(m), (Polys{{2, 3, 7, 6}}));
}

TEST(DeletePoints, RemovesPointsAndEveryPolygonUsingThem)
{
    Mesh m = grid(3, 1);            // points 0..3 along y = 0, 4..7 along y = 1
    m.poly_flags[0] |= FLAG_HIDDEN; // hidden, but it cannot outlive point 1
    select_points(m, {1});
    const DeleteResult r = delete_points(m, Targets::Selected);
    EXPECT_EQ(r.points, 1u);
    EXPECT_EQ(r.polygons, 2u);
    EXPECT_EQ(m.point_count(), 7u);
    EXPECT_EQ(polygons_of(m), (Polys{{1, 2, 6, 5}})); // renumbered from {2, 3, 7, 6}
    EXPECT_EQ(m.points[1], (Vec3{2, 0, 0}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(RemovePolygonsOfPoints, KeepsThePoints)
{
    Mesh m = grid(3, 1);
    // Point 3 is a corner of quad 2 alone, so one polygon goes; points 3 and 7 stay although
    // nothing uses them any more.
    select_points(m, {3});
    const DeleteResult r = remove_polygons_of_points(m, Targets::Selected);
    EXPECT_EQ(r.polygons, 1u);
    EXPECT_EQ(m.point_count(), 8u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 5, 4}, {1, 2, 6, 5}}));
}

TEST(FlipPolygons, ReversesKeepingTheFirstPoint)
{
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                       {{0, 1, 2, 3}, {0, 1}, {3, 2, 1}, {1, 2, 3}});
    select_polygons(m, {0, 1, 2});
    EXPECT_EQ(flip_polygons(m, Targets::Selected), 2u); // the two-point one reads the same
    EXPECT_EQ(polygons_of(m), (Polys{{0, 3, 2, 1}, {0, 1}, {3, 1, 2}, {1, 2, 3}}));
}

TEST(UnifyPolygons, KeepsTheFirstOfEachCycle)
{
    // All six points lie at the origin, so polygons can differ by their point numbers alone; a
    // comparison of positions would take different ones for copies.
    const std::vector<Vec3> pts(6);
    // In the row with repeated points, [0 2 0 1] and [1 0 2 0] are rotations of [0 1 0 2]. [0 0 1
    // 2] uses the same points equally often but has its zeros side by side, so it stays.
    const struct {
        const char* name;
        Polys in, out;
    } cases[] = {
        {"rotation", {{0, 1, 2, 3}, {2, 3, 0, 1}}, {{0, 1, 2, 3}}},
        {"reversed", {{0, 1, 2, 3}, {3, 2, 1, 0}}, {{0, 1, 2, 3}}},
        {"reversed and rotated", {{4, 1, 2}, {1, 4, 2}}, {{4, 1, 2}}},
        {"other order stays", {{0, 1, 2, 3}, {0, 2, 1, 3}}, {{0, 1, 2, 3}, {0, 2, 1, 3}}},
        {"subset stays", {{0, 1, 2}, {0, 1, 2, 3}}, {{0, 1, 2}, {0, 1, 2, 3}}},
        {"later copies all go",
         {{5, 4}, {1, 2, 3}, {4, 5}, {3, 1, 2}, {5, 4}},
         {{5, 4}, {1, 2, 3}}},
        {"repeated points",
         {{0, 1, 0, 2}, {0, 2, 0, 1}, {1, 0, 2, 0}, {0, 0, 1, 2}},
         {{0, 1, 0, 2}, {0, 0, 1, 2}}},
        {"single points and empty", {{3}, {3}, {}, {}}, {{3}, {}}},
    };
    for (const auto& c : cases) {
        Mesh m = make_mesh(pts, c.in);
        const std::size_t removed = unify_polygons(m, Targets::Visible);
        EXPECT_EQ(polygons_of(m), c.out) << c.name;
        EXPECT_EQ(removed, c.in.size() - c.out.size()) << c.name;
    }
}

TEST(UnifyPolygons, FindsTheCopiesOfAPolygonWhoseSmallestPointComesTwice)
{
    // A polygon's canonical reading starts at its smallest point; where that
    // point comes twice, either visit may start the smallest reading, and a
    // rotated or reversed copy must still read the same.
    const std::vector<Vec3> pts(9);
    // In [1 5 1 3 6] the smallest reading starts at the second 1: 1 3 6 1 5 comes before 1 5 1 3
    // 6.
    const std::vector<std::vector<std::uint32_t>> polygons = {
        {1, 5, 1, 7}, {1, 5, 1, 3, 6}, {2, 8, 2, 4, 2, 6}, {0, 3, 0, 3, 1}, {4, 1, 6, 1, 5, 1, 7}};
    for (const auto& q : polygons) {
        const std::size_t n = q.size();
        for (int reversed = 0; reversed < 2; ++reversed)
            for (std::size_t r = 0; r < n; ++r) {
                std::vector<std::uint32_t> copy;
                // Backwards, the walk starts at corner r and goes down; adding n before
                // subtracting k keeps the unsigned index from wrapping below zero. With n = 4 and
                // r = 1 it visits 1, 0, 3, 2.
                for (std::size_t k = 0; k < n; ++k)
                    copy.push_back(q[reversed ? (r + n - k) % n : (r + k) % n]);
                Mesh m = make_mesh(pts, {q, copy});
                EXPECT_EQ(unify_polygons(m, Targets::Visible), 1u)
                    << "copy " << r << (reversed ? " reversed" : "") << " of polygon " << q[0]
                    << " " << q[1] << " " << q[2] << " ...";
            }
    }

    // Random polygons over a few points, so that the smallest often comes
    // two or three times; each with a random rotation of itself, backwards
    // or not, and a polygon that is not a copy (one corner changed).
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        // Three to eight corners drawn from four points: from five corners on, some point must
        // repeat.
        std::vector<std::uint32_t> q(3 + rng() % 6);
        for (auto& v : q)
            v = std::uint32_t(rng() % 4);
        std::vector<std::uint32_t> copy = q;
        std::rotate(copy.begin(), copy.begin() + rng() % copy.size(), copy.end());
        if (rng() % 2)
            std::reverse(copy.begin(), copy.end());
        std::vector<std::uint32_t> other = copy;
        // Point 8 cannot occur in q, whose points are 0 to 3, so this polygon is no copy of it. It
        // is also the last of the nine points, so the index stays in range.
        other[rng() % other.size()] = 8;
        Mesh m = make_mesh(pts, {q, copy, other});
        EXPECT_EQ(unify_polygons(m, Targets::Visible), 1u) << "round " << round;
        EXPECT_EQ(polygons_of(m), (Polys{q, other})) << "round " << round;
    }
}

TEST(UnifyPolygons, OnlyAmongTargets)
{
    // All three are rotations of one triangle. Polygon 0 is not a target, so it neither goes nor
    // makes polygon 1 a copy; the first of the targets stays and polygon 2 goes.
    Mesh m = make_mesh(std::vector<Vec3>(4), {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}});
    select_polygons(m, {1, 2});
    EXPECT_EQ(unify_polygons(m, Targets::Selected), 1u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}, {1, 2, 0}}));
}

TEST(MeshHelpers, ValidityCheckNamesTheProblem)
{
    Mesh m = grid(1, 1);
    std::string why;
    EXPECT_TRUE(mesh_is_valid(m, &why));
    m.poly_points[2] = 17;
    EXPECT_FALSE(mesh_is_valid(m, &why));
    EXPECT_EQ(why, "point index 17 out of range");
    Mesh n = grid(1, 1);
    // The point indices are in range here, so it is the check of the array lengths that has to
    // answer.
    n.poly_kind.clear();
    EXPECT_FALSE(mesh_is_valid(n, &why));
    EXPECT_EQ(why, "the polygon arrays differ in length");
}

TEST(MeshHelpers, CompactPolygonsIntoABufferHandsBackTheOldArrays)
{
    Mesh m = grid(3, 1);
    m.poly_flags[2] = FLAG_SELECTED;
    const Mesh before = m;
    Mesh in_place = m;
    Mesh buffer = grid(5, 5); // holds older arrays whose memory is reused
    // Works like a swap: m ends with the compacted arrays and the buffer with those m had before,
    // which is why a copy was taken first. The in-place variant, run on another copy, gives the
    // mesh to compare with.
    EXPECT_EQ(compact_polygons_into(m, {1, 0, 1}, buffer), 1u);
    EXPECT_EQ(compact_polygons(in_place, {1, 0, 1}), 1u);
    EXPECT_TRUE(same_mesh(m, in_place));
    EXPECT_EQ(buffer.poly_start, before.poly_start);
    EXPECT_EQ(buffer.poly_points, before.poly_points);
    EXPECT_EQ(buffer.poly_flags, before.poly_flags);
    // A 5 by 5 grid has 6 x 6 points.
    EXPECT_EQ(buffer.points.size(), 36u); // its other arrays are left alone
}

TEST(MeshHelpers, CompactPointsRenumbers)
{
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{1, 3}, {3, 1, 3}});
    // A nonzero entry keeps its point. Points 1 and 3 become 0 and 1, so [3 1 3] turns into [1 0
    // 1]. The polygons here use kept points alone; removing the polygons of deleted points is
    // tested with delete_points.
    EXPECT_EQ(compact_points(m, {0, 1, 0, 1}), 2u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1}, {1, 0, 1}}));
    EXPECT_EQ(m.points, (std::vector<Vec3>{{1, 0, 0}, {3, 0, 0}}));
}

} // namespace
