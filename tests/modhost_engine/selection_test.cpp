// The selection operations on small fixtures: which elements each test picks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Points on a line at x = -2 .. 2, with one NaN point.
Mesh line_points()
{
    return make_mesh({{-2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {NAN, 0, 0}}, {});
}

struct BoxCase {
    const char* name;
    Vec3 a, b;
    Indices expected;
};

TEST(SelectPointsInBox, PicksPointsInsideEitherCornerOrderBoundaryIncluded)
{
    const BoxCase cases[] = {
        {"origin only", {0, 0, 0}, {0, 0, 0}, {2}},
        {"low corner first", {-1, -1, -1}, {1, 1, 1}, {1, 2, 3}},
        {"high corner first", {1, 1, 1}, {-1, -1, -1}, {1, 2, 3}},
        {"mixed corners", {-1, 1, -1}, {1, -1, 1}, {1, 2, 3}},
        {"nothing", {5, 5, 5}, {6, 6, 6}, {}},
        {"NaN corner holds nothing", {NAN, -9, -9}, {9, 9, 9}, {}},
        {"big box skips the NaN point", {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Mesh m = line_points();
        const std::size_t changed = select_points_in_box(m, c.a, c.b, SelectAction::Set);
        EXPECT_EQ(selected_points(m), c.expected) << c.name;
        EXPECT_EQ(changed, c.expected.size()) << c.name;
    }
}

TEST(SelectPointsInBox, ClearDeselectsAndCountsOnlyChanges)
{
    Mesh m = line_points();
    select_points(m, {0, 2, 3});
    EXPECT_EQ(select_points_in_box(m, {-1, 0, 0}, {1, 0, 0}, SelectAction::Clear), 2u);
    EXPECT_EQ(selected_points(m), (Indices{0}));
    // Already selected points do not count again.
    EXPECT_EQ(select_points_in_box(m, {-2, 0, 0}, {-1, 0, 0}, SelectAction::Set), 1u);
    EXPECT_EQ(selected_points(m), (Indices{0, 1}));
}

TEST(SelectPolygonsInBox, InclusiveAndExclusiveVolumes)
{
    // Triangle 0 fully inside the unit box, 1 half inside, 2 outside, 3 without points.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                       {{0, 1, 2}, {0, 1, 3}, {3, 4, 5}, {}});
    Mesh incl = m;
    EXPECT_EQ(
        select_polygons_in_box(incl, {1, 1, 1}, {0, 0, 0}, BoxTest::AllInside, SelectAction::Set),
        2u);
    EXPECT_EQ(selected_polygons(incl), (Indices{0, 3}));
    Mesh excl = m;
    select_polygons_in_box(excl, {0, 0, 0}, {1, 1, 1}, BoxTest::AnyInside, SelectAction::Set);
    EXPECT_EQ(selected_polygons(excl), (Indices{0, 1}));
}

TEST(SelectPolygonsBySize, CountTests)
{
    Mesh base = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                          {{0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {}});
    const struct {
        CountTest test;
        long long count;
        Indices expected;
    } cases[] = {
        {CountTest::Less, 3, {0, 1, 4}}, {CountTest::Equal, 3, {2}}, {CountTest::Greater, 3, {3}},
        {CountTest::Less, 0, {}},        {CountTest::Equal, 0, {4}},
    };
    for (const auto& c : cases) {
        Mesh m = base;
        select_polygons_by_size(m, c.test, c.count, SelectAction::Set);
        EXPECT_EQ(selected_polygons(m), c.expected) << int(c.test) << " " << c.count;
    }
}

TEST(SelectPointsByUse, CountsEachPolygonOnce)
{
    // Point 0 is in three polygons (one of which repeats it), 3 in none.
    Mesh m =
        make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}, {0, 2, 0, 1}, {0, 1}});
    Mesh eq = m;
    select_points_by_use(eq, CountTest::Equal, 3, SelectAction::Set);
    EXPECT_EQ(selected_points(eq), (Indices{0, 1}));
    Mesh lt = m;
    select_points_by_use(lt, CountTest::Less, 1, SelectAction::Set);
    EXPECT_EQ(selected_points(lt), (Indices{3}));
    Mesh gt = m;
    select_points_by_use(gt, CountTest::Greater, 2, SelectAction::Set);
    EXPECT_EQ(selected_points(gt), (Indices{0, 1}));
}

TEST(SelectConnected, GrowsToWholePieces)
{
    // Two pieces: polygons 0 and 1 share point 2; polygon 2 stands alone.
    Mesh m = make_mesh(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {9, 9, 9}},
        {{0, 1, 2}, {2, 3, 1}, {4, 5, 6}});
    Mesh polys = m;
    select_polygons(polys, {1});
    EXPECT_EQ(select_connected(polys, ElementKind::Polygons, SelectAction::Set), 1u);
    EXPECT_EQ(selected_polygons(polys), (Indices{0, 1}));

    Mesh points = m;
    select_points(points, {5});
    select_connected(points, ElementKind::Points, SelectAction::Set);
    EXPECT_EQ(selected_points(points), (Indices{4, 5, 6}));
    // CLEAR empties the pieces that hold a selection.
    select_points(points, {0});
    select_connected(points, ElementKind::Points, SelectAction::Clear);
    EXPECT_EQ(selected_points(points), (Indices{}));
}

TEST(SelectPolygonsBySurfaceAndKind, MatchExactly)
{
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    const std::uint32_t tri[3] = {0, 1, 2};
    m.add_polygon(tri, 3, PolyKind::Face, m.surface_index("Red"));
    m.add_polygon(tri, 3, PolyKind::Line, m.surface_index("Blue"));
    m.add_polygon(tri, 1, PolyKind::Points, m.surface_index("red"));
    m.add_polygon(tri, 3, PolyKind::Face, m.surface_index("Red"));

    Mesh red = m;
    select_polygons_by_surface(red, "Red", SelectAction::Set);
    EXPECT_EQ(selected_polygons(red), (Indices{0, 3}));
    Mesh face = m;
    select_polygons_by_kind(face, PolyKind::Face, SelectAction::Set);
    EXPECT_EQ(selected_polygons(face), (Indices{0, 3}));
    Mesh curve = m;
    select_polygons_by_kind(curve, PolyKind::Line, SelectAction::Set);
    EXPECT_EQ(selected_polygons(curve), (Indices{1}));
}

TEST(SelectNonplanar, LimitsAndDefaultTolerance)
{
    // 0: flat quad; 1: quad with one corner raised 0.5; 2: raised 1e-9 (below the
    // relative tolerance of a unit quad); 3: triangle; 4: quad on a line; 5: bow
    // tie in a plane (its Newell normal vanishes); 6: a non-planar line.
    Mesh m = make_mesh(
        {{0, 0, 0},
         {1, 0, 0},
         {1, 1, 0},
         {0, 1, 0},
         {1, 1, 0.5},
         {1, 1, 1e-9},
         {2, 0, 0},
         {3, 0, 0},
         {0, 2, 0},
         {2, 2, 0}},
        {{0, 1, 2, 3}, {0, 1, 4, 3}, {0, 1, 5, 3}, {0, 1, 4}, {0, 1, 6, 7}, {0, 9, 6, 8}});
    const std::uint32_t line[4] = {0, 1, 4, 3};
    m.add_polygon(line, 4, PolyKind::Line);

    const struct {
        std::optional<double> limit;
        Indices expected;
    } cases[] = {
        {std::nullopt, {1}},
        {0.0, {1, 2}},
        {0.1, {1}},
        {0.2, {}},
    };
    for (const auto& c : cases) {
        Mesh s = m;
        select_nonplanar_polygons(s, c.limit, SelectAction::Set);
        EXPECT_EQ(selected_polygons(s), c.expected) << (c.limit ? *c.limit : -1.0);
    }

    // Raised by h, the quad's corners lie (h / 2) / sqrt(2 h^2 + 4) off its plane.
    EXPECT_NEAR(polygon_nonplanarity(m, 1), 0.25 / std::sqrt(4.5), 1e-12);
    EXPECT_DOUBLE_EQ(polygon_nonplanarity(m, 0), 0.0);
    EXPECT_DOUBLE_EQ(polygon_nonplanarity(m, 4), 0.0);
    EXPECT_DOUBLE_EQ(polygon_nonplanarity(m, 5), 0.0);
}

TEST(SelectNonplanar, FarFromOriginStillPlanar)
{
    // A planar quad a million units away, tilted: rounding must not make it non-planar.
    const double o = 1e6;
    Mesh m =
        make_mesh({{o, o, o}, {o + 1, o, o + 0.3}, {o + 1, o + 1, o + 0.7}, {o, o + 1, o + 0.4}},
                  {{0, 1, 2, 3}});
    select_nonplanar_polygons(m, std::nullopt, SelectAction::Set);
    EXPECT_EQ(selected_polygons(m), (Indices{}));
}

// A 6 x 6 grid of planar quads of side `side` in a tilted plane through
// (offset, offset, offset), with every other point lifted off the plane by
// `fold` times the side (each quad folded along a diagonal); each coordinate
// as `store` keeps it.
Mesh tilted_grid(double side, double offset, double fold, double (*store)(double))
{
    const Vec3 e1{0.6, 0.48, 0.64}, e2{-0.8, 0.36, 0.48}; // orthonormal, no axis plane
    Mesh m;
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 6; ++i) {
            const double a = i * side, b = j * side;
            const double lift = (i + j) % 2 ? fold * side : 0; // along the normal e1 x e2
            const Vec3 n{0.0, -0.8, 0.6};
            m.add_point({store(offset + a * e1.x + b * e2.x + lift * n.x),
                         store(offset + a * e1.y + b * e2.y + lift * n.y),
                         store(offset + a * e1.z + b * e2.z + lift * n.z)});
        }
    for (std::uint32_t j = 0; j < 6; ++j)
        for (std::uint32_t i = 0; i < 6; ++i) {
            const std::uint32_t q[4] = {j * 7 + i, j * 7 + i + 1, j * 7 + i + 8, j * 7 + i + 7};
            m.add_polygon(q, 4);
        }
    return m;
}

double as_float(double x) { return double(float(x)); }
double as_six_decimals(double x) { return std::round(x * 1e6) / 1e6; }

TEST(SelectNonplanar, PlanarFacesFarOutAtNegativeCoordinatesAreNotSelected)
{
    // Far from the origin on the negative side of every axis, stored as
    // 32-bit floats or as text with six decimals: the rounding of the storage
    // must not make a planar face bent, at any size of face. Folded by 5 % of
    // its side, each quad is bent and is selected wherever the fold stands
    // well above the rounding floor. At -8.4 the floor's two parts, 5e-7 and
    // m / 2^24, are alike: with m taken as a signed coordinate they would
    // cancel and leave no floor.
    const struct {
        const char* storage;
        double (*store)(double);
    } storages[] = {{"float32", as_float}, {"6 decimals", as_six_decimals}};
    int floor_needed = 0, cases = 0;
    for (const auto& st : storages)
        for (double offset : {-8.4, -30.0, -1000.0, -20000.0})
            for (double side : {0.001, 0.01, 0.1, 1.0}) {
                const std::string at = std::string(st.storage) + " at " + std::to_string(offset) +
                                       ", side " + std::to_string(side);
                Mesh flat = tilted_grid(side, offset, 0, st.store);
                double worst = 0;
                for (std::size_t p = 0; p < flat.polygon_count(); ++p)
                    worst = std::max(worst, polygon_nonplanarity(flat, p));
                ASSERT_GT(worst, 0.0) << at << ": the storage rounds";
                // Where the rounding bends a face past the share of its
                // size, only the floor keeps it from being selected.
                floor_needed += worst > nonplanar_relative_tolerance * std::sqrt(2.0) * side;
                ++cases;
                EXPECT_EQ(select_nonplanar_polygons(flat, std::nullopt, SelectAction::Set), 0u)
                    << at;
                if (0.025 * side < 2 * nonplanar_rounding_floor(-offset + 7 * side))
                    continue;
                Mesh bent = tilted_grid(side, offset, 0.05, st.store);
                EXPECT_EQ(select_nonplanar_polygons(bent, std::nullopt, SelectAction::Set), 36u)
                    << at << ", folded";
            }
    EXPECT_GE(4 * floor_needed, cases);
}

// A square of side `side` with its lowest corner at (offset, offset, offset)
// and its third corner raised by h.
Mesh raised_square(double side, double offset, double h)
{
    const double o = offset;
    return make_mesh({{o, o, o}, {o + side, o, o}, {o + side, o + side, o + h}, {o, o + side, o}},
                     {{0, 1, 2, 3}});
}

TEST(SelectNonplanar, DefaultLimitIsPinnedJustAboveAndBelow)
{
    // Each square is raised to 0.99 and to 1.01 times the default limit: the
    // larger of 1e-4 of its diagonal and 8 * (5e-7 + m / 2^24), m its largest
    // absolute coordinate.
    const struct {
        const char* name;
        double side, offset;
    } cases[] = {
        {"unit square at the origin (the diagonal's share)", 1, 0},
        {"square of 100 at -30 (the diagonal's share)", 100, -30},
        {"unit square at 1000 (the rounding floor)", 1, 1000},
        {"square of 0.01 at 1000 (the rounding floor)", 0.01, 1000},
        {"square of 0.001 at the origin (the 6-decimal floor)", 0.001, 0},
    };
    for (const auto& c : cases) {
        const Mesh flat = raised_square(c.side, c.offset, 0);
        const double m = std::max(std::fabs(c.offset), std::fabs(c.offset + c.side));
        const double limit = std::max(1e-4 * c.side * std::sqrt(2.0), 8 * (5e-7 + m / 16777216.0));
        EXPECT_DOUBLE_EQ(nonplanar_default_limit(flat, 0), limit) << c.name;
        for (double f : {0.99, 1.01}) {
            // The distance off the plane grows about in proportion to h: two
            // steps of the secant find the h that gives f times the limit.
            double h = limit;
            for (int step = 0; step < 2; ++step)
                h *= f * limit / polygon_nonplanarity(raised_square(c.side, c.offset, h), 0);
            Mesh s = raised_square(c.side, c.offset, h);
            EXPECT_NEAR(polygon_nonplanarity(s, 0) / limit, f, 1e-3) << c.name;
            EXPECT_EQ(select_nonplanar_polygons(s, std::nullopt, SelectAction::Set),
                      f > 1 ? 1u : 0u)
                << c.name << " at " << f << " times the limit";
        }
    }
}

TEST(SelectNonplanar, FacesWithNonFiniteCoordinatesAreNeverSelected)
{
    for (double bad : {double(NAN), double(INFINITY), -double(INFINITY)})
        for (int corner = 0; corner < 4; ++corner)
            for (int axis = 0; axis < 3; ++axis) {
                Mesh m = raised_square(1, 0, 0.5); // bent: selected while finite
                double* xyz[3] = {&m.points[corner].x, &m.points[corner].y, &m.points[corner].z};
                *xyz[axis] = bad;
                for (std::optional<double> limit : {std::optional<double>(), std::optional(0.0)}) {
                    Mesh s = m;
                    EXPECT_EQ(select_nonplanar_polygons(s, limit, SelectAction::Set), 0u)
                        << bad << " at corner " << corner << " axis " << axis;
                }
                EXPECT_TRUE(std::isnan(polygon_nonplanarity(m, 0)));
                EXPECT_TRUE(std::isnan(nonplanar_default_limit(m, 0)));
            }
}

TEST(HiddenElements, AreNeverSelectedNorChanged)
{
    Mesh m = grid(2, 1);
    m.poly_flags[1] |= FLAG_HIDDEN;
    m.point_flags[0] |= FLAG_HIDDEN;
    EXPECT_EQ(select_polygons_by_size(m, CountTest::Equal, 4, SelectAction::Set), 1u);
    EXPECT_EQ(selected_polygons(m), (Indices{0}));
    select_points_in_box(m, {-9, -9, -9}, {9, 9, 9}, SelectAction::Set);
    EXPECT_EQ(selected_points(m), (Indices{1, 2, 3, 4, 5}));
    // A hidden element with a stale selected bit still reads as unselected.
    m.poly_flags[1] |= FLAG_SELECTED;
    EXPECT_EQ(selected_polygons(m), (Indices{0}));
}

TEST(SelectionFlags, InvertHideUnhideAndInvertHide)
{
    Mesh m = grid(4, 1);
    select_polygons(m, {0, 1});
    EXPECT_EQ(invert_selection(m, ElementKind::Polygons), 4u);
    EXPECT_EQ(selected_polygons(m), (Indices{2, 3}));

    EXPECT_EQ(hide_elements(m, ElementKind::Polygons, true), 2u);
    EXPECT_EQ(hidden_polygons(m), (Indices{2, 3}));
    EXPECT_EQ(selected_polygons(m), (Indices{}));

    const InvertHideResult inv = invert_hidden(m, ElementKind::Polygons);
    EXPECT_EQ(inv.hidden, 2u);
    EXPECT_EQ(inv.shown, 2u);
    EXPECT_EQ(hidden_polygons(m), (Indices{0, 1}));

    select_polygons(m, {2});
    EXPECT_EQ(hide_elements(m, ElementKind::Polygons, false), 1u); // the unselected visible one
    EXPECT_EQ(hidden_polygons(m), (Indices{0, 1, 3}));

    const UnhideResult shown = unhide_all(m);
    EXPECT_EQ(shown.polygons, 3u);
    EXPECT_EQ(shown.points, 0u);
    EXPECT_EQ(hidden_polygons(m), (Indices{}));
    EXPECT_EQ(selected_polygons(m), (Indices{2}));
}

} // namespace
