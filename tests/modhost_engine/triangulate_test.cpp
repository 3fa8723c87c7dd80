// TRIPLE: ear clipping that always gives n - 2 triangles over the polygon's own
// points, keeps orientation, surface and flags, and copes with bad polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

std::vector<std::uint32_t> clip(const std::vector<Vec3>& corners)
{
    std::vector<std::uint32_t> out;
    EarClipScratch scratch;
    ear_clip(corners.data(), corners.size(), out, scratch);
    return out;
}

Vec3 tri_normal(const std::vector<Vec3>& c, std::uint32_t a, std::uint32_t b, std::uint32_t d)
{
    const Vec3 u{c[b].x - c[a].x, c[b].y - c[a].y, c[b].z - c[a].z};
    const Vec3 v{c[d].x - c[a].x, c[d].y - c[a].y, c[d].z - c[a].z};
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// Every triangle of a simple planar polygon in the z = 0 plane, wound as the
// polygon, has a normal along +z (for counter-clockwise input) and the
// triangles' areas add up to the polygon's.
void expect_proper(const std::vector<Vec3>& c, const std::vector<std::uint32_t>& tris, double area,
                   const char* name)
{
    ASSERT_EQ(tris.size(), 3 * (c.size() - 2)) << name;
    double sum = 0;
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const Vec3 n = tri_normal(c, tris[t], tris[t + 1], tris[t + 2]);
        EXPECT_GE(n.z, 0.0) << name << " triangle " << t / 3;
        sum += n.z / 2;
    }
    EXPECT_NEAR(sum, area, 1e-9) << name;
}

TEST(EarClip, SimplePolygonsGiveProperTriangulations)
{
    const struct {
        const char* name;
        std::vector<Vec3> corners;
        double area;
    } cases[] = {
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1.0},
        {"L shape", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, 3.0},
        {"arrow (reflex first corner)",
         {{1, 0.5, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}},
         1.5},
        {"comb",
         {{0, 0, 0},
          {5, 0, 0},
          {5, 3, 0},
          {4, 3, 0},
          {4, 1, 0},
          {3, 1, 0},
          {3, 3, 0},
          {2, 3, 0},
          {2, 1, 0},
          {1, 1, 0},
          {1, 3, 0},
          {0, 3, 0}},
         5 + 3 * 2},
        {"collinear corners on an edge",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}},
         2.0},
    };
    for (const auto& c : cases)
        expect_proper(c.corners, clip(c.corners), c.area, c.name);
}

TEST(EarClip, StarShapeStaysInside)
{
    std::vector<Vec3> star;
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? 0.4 : 1.0, a = k * M_PI / 5;
        star.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    double area = 0;
    for (std::size_t k = 0; k < star.size(); ++k) {
        const Vec3 &p = star[k], &q = star[(k + 1) % star.size()];
        area += (p.x * q.y - q.x * p.y) / 2;
    }
    expect_proper(star, clip(star), area, "star");
}

TEST(EarClip, ClockwiseInputKeepsItsWinding)
{
    // Seen from +z this runs clockwise; its Newell normal is -z and every
    // triangle must point that way too.
    const std::vector<Vec3> c{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0.5, 0}};
    const auto tris = clip(c);
    ASSERT_EQ(tris.size(), 9u);
    for (std::size_t t = 0; t < tris.size(); t += 3)
        EXPECT_LE(tri_normal(c, tris[t], tris[t + 1], tris[t + 2]).z, 0.0);
}

TEST(EarClip, DegenerateAndWildPolygonsStillGiveNMinusTwoTriangles)
{
    std::vector<std::vector<Vec3>> cases = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                         // one spot
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5, 0, 0}},            // on a line
        {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}},                         // bow tie
        {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}},                         // saddle
        {{0, 0, 0}, {1, 0, 0}, {NAN, 1, 0}, {0, 1, 0}, {0.5, 0.5, INFINITY}}, // NaN, inf
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}},   // doubled
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 0; k < 200; ++k) { // random, mostly self-intersecting, non-planar polygons
        std::vector<Vec3> c(4 + rng() % 40);
        for (auto& p : c)
            p = {u(rng), u(rng), u(rng) * (k % 3)};
        cases.push_back(c);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto tris = clip(c);
        ASSERT_EQ(tris.size(), 3 * (c.size() - 2)) << "case " << i;
        for (std::size_t t = 0; t < tris.size(); t += 3) {
            EXPECT_LT(tris[t], c.size());
            EXPECT_LT(tris[t + 1], c.size());
            EXPECT_LT(tris[t + 2], c.size());
            EXPECT_EQ((std::set<std::uint32_t>{tris[t], tris[t + 1], tris[t + 2]}.size()), 3u)
                << "case " << i;
        }
    }
}

TEST(TriangulatePolygons, ReplacesTargetsInPlaceKeepingSurfaceAndFlags)
{
    // A concave pentagon (0), a triangle (1), a quad line (2) and a quad (3).
    Mesh m = make_mesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}}, {});
    const std::uint32_t pent[5] = {0, 1, 2, 3, 4}, quad[4] = {0, 1, 2, 4};
    m.add_polygon(pent, 5, PolyKind::Face, m.surface_index("Red"), m.part_index("lid"),
                  FLAG_SELECTED);
    m.add_polygon(pent, 3, PolyKind::Face, 0, 0, FLAG_SELECTED);
    m.add_polygon(quad, 4, PolyKind::Line, 0, 0, FLAG_SELECTED);
    m.add_polygon(quad, 4);
    const TriangulateResult r = triangulate_polygons(m, Targets::Selected);
    EXPECT_EQ(r.polygons, 1u);
    EXPECT_EQ(r.triangles, 3u);
    ASSERT_EQ(m.polygon_count(), 6u);
    EXPECT_EQ(polygons_of(m),
              (Polys{{1, 2, 3}, {3, 4, 0}, {3, 0, 1}, {0, 1, 2}, {0, 1, 2, 4}, {0, 1, 2, 4}}));
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(m.surfaces[m.poly_surface[p]], "Red");
        EXPECT_EQ(m.parts[m.poly_part[p]], "lid");
        EXPECT_EQ(m.poly_flags[p], FLAG_SELECTED);
        EXPECT_EQ(m.poly_kind[p], PolyKind::Face);
    }
    EXPECT_EQ(m.poly_kind[4], PolyKind::Line);
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

} // namespace
