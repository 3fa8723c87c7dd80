// MERGEPOINTS: exact and distance merging, chaining, renumbering, repeated
// corners, and independence from the order of the points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

TEST(MergePointsExact, MergesEqualPositionsAndRenumbers)
{
    // Points 3 and 0 coincide, 4 and 1 too; -0.0 equals 0.0; NaN merges with nothing.
    Mesh m = make_mesh({{0, 0, 0},
                        {1, 0, 0},
                        {0, 1, 0},
                        {-0.0, 0, 0},
                        {1, 0, 0},
                        {NAN, 0, 0},
                        {NAN, 0, 0},
                        {1, 0, 1e-300}},
                       {{0, 1, 2}, {3, 4, 2}, {5, 6, 7}});
    const MergeResult r = merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(r.points_merged, 2u);
    EXPECT_EQ(r.polygons_changed, 1u);
    EXPECT_EQ(r.corners_dropped, 0u);
    EXPECT_EQ(m.point_count(), 6u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}, {0, 1, 2}, {3, 4, 5}}));
    // The group keeps the smaller position in a total order: -0.0 before 0.0.
    EXPECT_TRUE(std::signbit(m.points[0].x));
    EXPECT_EQ(m.points[5], (Vec3{1, 0, 1e-300}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(MergePointsExact, DropsRepeatedConsecutiveCornersWithWrapAround)
{
    // Points 0, 1 and 4 coincide; 2 and 5 coincide. Polygons 2 and 3 fall to
    // one and two points and go.
    Mesh m = make_mesh({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}},
                       {{0, 1, 2, 3}, {4, 2, 3, 1}, {0, 1, 4}, {2, 5, 3}, {3, 2, 0}});
    const MergeResult r = merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(r.points_merged, 3u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}, {0, 1, 2}, {2, 1, 0}}));
    EXPECT_EQ(r.polygons_changed, 2u); // the last one used no merged point
    EXPECT_EQ(r.corners_dropped, 1u + 1u);
    EXPECT_EQ(r.polygons_removed, 2u);
}

// What merging leaves of each kind of polygon. A, B, C and D are four places;
// a primed point lies exactly on its unprimed one.
TEST(MergePointsExact, PolygonsLeftTooShortForTheirKindGo)
{
    const Vec3 A{0, 0, 0}, B{1, 0, 0}, C{1, 1, 0}, D{0, 1, 0};
    constexpr PolyKind F = PolyKind::Face, L = PolyKind::Line, P = PolyKind::Points;
    struct Poly {
        PolyKind kind;
        std::vector<std::uint32_t> points;
        std::uint8_t flags = 0;
    };
    const struct {
        const char* name;
        std::vector<Vec3> points;
        std::vector<Poly> in;
        Polys out;                   // the polygons kept, in order
        std::vector<PolyKind> kinds; // theirs
        std::size_t removed;
    } cases[] = {
        {"a triangle with two coincident corners", {A, B, A}, {{F, {0, 1, 2}}}, {}, {}, 1},
        {"a quad whose ends join in pairs", {A, B, B, A}, {{F, {0, 1, 2, 3}}}, {}, {}, 1},
        {"a quad folding onto two points (no repeat next to another)",
         {A, B, A, B},
         {{F, {0, 1, 2, 3}}},
         {},
         {},
         1},
        {"a quad with two adjacent joined corners is a triangle",
         {A, B, C, C},
         {{F, {0, 1, 2, 3}}},
         {{0, 1, 2}},
         {F},
         0},
        {"a repeat that is not adjacent stays, and so does its face",
         {A, B, C, A, D},
         {{F, {0, 1, 2, 3, 4}}},
         {{0, 1, 2, 0, 3}},
         {F},
         0},
        {"one- and two-point polygons whose points stay apart stay",
         {A, B, C, C},
         {{F, {0}}, {F, {1, 3}}, {F, {}}},
         {{0}, {1, 2}, {}},
         {F, F, F},
         0},
        {"a two-point polygon whose points merge goes; one point stays",
         {A, A},
         {{F, {0, 1}}, {F, {1}}},
         {{0}},
         {F},
         1},
        {"repeats the file had go as merged ones do", // f 1 2 1 2 and f 1 1 2
         {A, B},
         {{F, {0, 1, 0, 1}}, {F, {0, 0, 1}}, {F, {0, 1}}},
         {{0, 1}},
         {F},
         2},
        {"a face over two points, though nothing merges nor repeats next to itself",
         {A, B, C},
         {{F, {0, 1, 0, 1}}, {F, {0, 1, 2}}},
         {{0, 1, 2}},
         {F},
         1},
        {"a closed line stays closed", {A, B, C, A}, {{L, {0, 1, 2, 3}}}, {{0, 1, 2, 0}}, {L}, 0},
        {"a line drops its consecutive repeats",
         {A, B, B, C},
         {{L, {0, 1, 2, 3}}, {L, {0, 1, 0}}},
         {{0, 1, 2}, {0, 1, 0}},
         {L, L},
         0},
        {"a line that falls to one point goes; one of one point stays",
         {A, A, B},
         {{L, {0, 1}}, {L, {0, 0}}, {L, {2}}, {L, {0, 1, 0}}},
         {{1}},
         {L},
         3},
        {"a point set drops every repeat and never goes",
         {A, B, A, A},
         {{P, {0, 2, 1, 3, 1}}, {P, {0, 2}}, {P, {1, 1}}},
         {{0, 1}, {0}, {1}},
         {P, P, P},
         0},
        {"a hidden face that falls short goes too",
         {A, B, A, C},
         {{F, {0, 1, 2}, FLAG_HIDDEN}, {F, {0, 1, 3}, FLAG_HIDDEN}},
         {{0, 1, 2}},
         {F},
         1},
    };
    for (const auto& c : cases) {
        Mesh m = make_mesh(c.points, {});
        for (const Poly& p : c.in)
            m.add_polygon(p.points.data(), p.points.size(), p.kind, 0, 0, p.flags);
        // Built in place (no undo) and in a buffer that is swapped in: the same.
        Mesh buffered = m, buffer;
        const MergeResult r = merge_points(m, Targets::Visible, 0.0);
        const MergeResult rb =
            merge_points(buffered, Targets::Visible, 0.0, [&] { return &buffer; });
        EXPECT_EQ(polygons_of(m), c.out) << c.name;
        EXPECT_EQ(m.poly_kind, c.kinds) << c.name;
        EXPECT_EQ(r.polygons_removed, c.removed) << c.name;
        EXPECT_TRUE(mesh_is_valid(m, nullptr)) << c.name;
        EXPECT_TRUE(same_mesh(buffered, m)) << c.name;
        EXPECT_EQ(rb.polygons_removed, r.polygons_removed) << c.name;
    }
}

TEST(MergePointsExact, SelectedTargetsMergeOnlyAmongThemselves)
{
    Mesh m = make_mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, {{0, 1, 2, 3}});
    select_points(m, {1, 2});
    EXPECT_EQ(merge_points(m, Targets::Selected, 0.0).points_merged, 1u);
    EXPECT_EQ(m.point_count(), 3u);
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}}));
    EXPECT_EQ(selected_points(m), (Indices{1}));
    // Hidden points never merge.
    Mesh h = make_mesh({{0, 0, 0}, {0, 0, 0}}, {});
    h.point_flags[1] |= FLAG_HIDDEN;
    EXPECT_EQ(merge_points(h, Targets::Visible, 0.0).points_merged, 0u);
}

TEST(MergePointsDistance, ChainsAndSearchesNeighbouringCells)
{
    // Along x at spacing 0.4 with distance 0.5: 0-1-2 chain (0 and 2 are 0.8
    // apart), 3 stands 1.0 from 2; 4 and 5 straddle a cell boundary at 10.
    Mesh m = make_mesh({{0, 0, 0},
                        {0.4, 0, 0},
                        {0.8, 0, 0},
                        {1.8, 0, 0},
                        {9.9, 0, 0},
                        {10.1, 0, 0},
                        {20, 0, 0},
                        {20, 0.5, 0}},
                       {{0, 3, 4}, {2, 5, 6, 7}});
    const MergeResult r = merge_points(m, Targets::Visible, 0.5);
    EXPECT_EQ(r.points_merged, 2u + 1u + 1u); // 6 and 7 are exactly 0.5 apart: inclusive
    EXPECT_EQ(m.points, (std::vector<Vec3>{{0, 0, 0}, {1.8, 0, 0}, {9.9, 0, 0}, {20, 0, 0}}));
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2}, {0, 2, 3}}));
}

TEST(MergePointsDistance, ExtremeCoordinatesAndTinyDistances)
{
    Mesh m = make_mesh({{1e300, 0, 0},
                        {1e300, 0, 0},
                        {-1e300, 0, 0},
                        {INFINITY, 0, 0},
                        {INFINITY, 0, 0},
                        {1e-310, 0, 0},
                        {0, 0, 0}},
                       {});
    // 1e-300 as a distance: 1e300 / 1e-300 overflows any cell index and is
    // clamped; the points still compare right.
    const MergeResult r = merge_points(m, Targets::Visible, 1e-300);
    EXPECT_EQ(r.points_merged, 2u); // the 1e300 pair and 1e-310 with 0; infinities never
    EXPECT_EQ(m.point_count(), 5u);
}

// Points of different pieces never merge: at distance 0, at a distance, and
// a map of the name in another form (not one uint32 per point) is no piece map.
TEST(MergePoints, PiecesStayApart)
{
    auto pieced = [](std::vector<double> pieces, ValueType type) {
        Mesh m = make_mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.1, 0, 0}}, {{0, 1, 2}, {1, 2, 3}});
        ValueMap piece;
        piece.name = piece_map;
        piece.type = type;
        for (double v : pieces)
            piece.push_row(&v);
        m.attrs.point.push_back(std::move(piece));
        return m;
    };
    const struct {
        const char* name;
        ValueType type;
        double distance;
        std::size_t points;
    } cases[] = {
        {"exact", ValueType::UInt32, 0.0, 3},
        {"within 0.5", ValueType::UInt32, 0.5, 2},
        {"not a piece map", ValueType::Float32, 0.5, 1},
    };
    for (const auto& c : cases) {
        Mesh m = pieced({7, 7, 9, 9}, c.type);
        merge_points(m, Targets::Visible, c.distance);
        EXPECT_EQ(m.point_count(), c.points) << c.name;
        EXPECT_TRUE(mesh_is_valid(m, nullptr)) << c.name;
    }
}

TEST(MergePoints, AutomaticDistanceFollowsTheBoundingBox)
{
    Mesh m = make_mesh({{0, 0, 0}, {3, 4, 0}, {NAN, 0, 0}}, {});
    EXPECT_DOUBLE_EQ(merge_auto_distance(m, Targets::Visible), 5e-6);
    Mesh one = make_mesh({{1, 1, 1}}, {});
    EXPECT_EQ(merge_auto_distance(one, Targets::Visible), 0.0);
}

// The merged mesh for the points in one order, with the points renamed by
// position so that two orders can be compared.
std::vector<std::vector<Vec3>> merged_shape(const std::vector<Vec3>& pts, const Polys& polys,
                                            double distance)
{
    Mesh m = make_mesh(pts, polys);
    merge_points(m, Targets::Visible, distance);
    std::vector<std::vector<Vec3>> shape;
    for (const auto& poly : polygons_of(m)) {
        std::vector<Vec3> corners;
        for (auto i : poly)
            corners.push_back(m.points[i]);
        shape.push_back(corners);
    }
    return shape;
}

TEST(MergePoints, ResultDoesNotDependOnPointOrder)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 6);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    for (double distance : {0.0, 0.3}) {
        std::vector<Vec3> pts;
        for (int i = 0; i < 200; ++i)
            pts.push_back(
                {coord(rng) * 0.25 + (distance > 0 ? jitter(rng) : 0), double(coord(rng)), 0});
        Polys polys;
        for (int p = 0; p < 150; ++p)
            polys.push_back({std::uint32_t(rng() % 200), std::uint32_t(rng() % 200),
                             std::uint32_t(rng() % 200)});
        const auto reference = merged_shape(pts, polys, distance);

        // The same mesh with its points permuted and the polygons renumbered.
        std::vector<std::uint32_t> perm(pts.size());
        std::iota(perm.begin(), perm.end(), 0u);
        std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<Vec3> shuffled(pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i)
            shuffled[perm[i]] = pts[i];
        Polys renumbered = polys;
        for (auto& poly : renumbered)
            for (auto& i : poly)
                i = perm[i];
        EXPECT_EQ(merged_shape(shuffled, renumbered, distance), reference) << distance;
    }
}

} // namespace
