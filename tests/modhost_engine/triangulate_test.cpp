// TRIPLE: ear clipping that always gives n - 2 triangles over the polygon's own
// points, keeps orientation, surface and flags, and copes with bad polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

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

// ---- Checks of a whole triangulation of a simple polygon --------------------

struct P2 {
    double x, y;
};

double orient2(P2 a, P2 b, P2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

double signed_area(const std::vector<P2>& p)
{
    double a = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const P2 &q = p[k], &r = p[(k + 1) % p.size()];
        a += q.x * r.y - r.x * q.y;
    }
    return a / 2;
}

bool inside_polygon(const std::vector<P2>& p, P2 t) // even-odd rule
{
    bool in = false;
    for (std::size_t k = 0, j = p.size() - 1; k < p.size(); j = k++)
        if ((p[k].y > t.y) != (p[j].y > t.y) &&
            t.x < (p[j].x - p[k].x) * (t.y - p[k].y) / (p[j].y - p[k].y) + p[k].x)
            in = !in;
    return in;
}

bool cross_properly(P2 a, P2 b, P2 c, P2 d)
{
    const double d1 = orient2(a, b, c), d2 = orient2(a, b, d), d3 = orient2(c, d, a),
                 d4 = orient2(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The triangles of the simple polygon p (corners in the plane as given, its
// 3D corners any embedding of them): n - 2 of them over distinct corners, each
// wound like the polygon, none holding a corner of the polygon or crossing an
// edge of it, each centred inside it, their areas adding up to its area.
// With `strict` false only the count, the corners and the area are checked
// (a fast check for large polygons).
void expect_triangulates(const std::vector<P2>& p, const std::vector<std::uint32_t>& tris,
                         const std::string& name, bool strict = true)
{
    const std::size_t n = p.size();
    ASSERT_EQ(tris.size(), 3 * (n - 2)) << name;
    const double area = signed_area(p), sign = area > 0 ? 1.0 : -1.0;
    double sum = 0;
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const std::uint32_t a = tris[t], b = tris[t + 1], c = tris[t + 2];
        ASSERT_TRUE(a < n && b < n && c < n && a != b && b != c && a != c) << name;
        const double w = orient2(p[a], p[b], p[c]) * sign;
        EXPECT_GE(w, 0.0) << name << ": triangle " << t / 3 << " is wound against the polygon";
        sum += w / 2;
        if (!strict || w == 0.0)
            continue;
        const P2 mid{(p[a].x + p[b].x + p[c].x) / 3, (p[a].y + p[b].y + p[c].y) / 3};
        EXPECT_TRUE(inside_polygon(p, mid)) << name << ": triangle " << t / 3 << " lies outside";
        for (std::size_t k = 0; k < n; ++k) {
            if (k != a && k != b && k != c) {
                EXPECT_FALSE(orient2(p[a], p[b], p[k]) * sign > 0 &&
                             orient2(p[b], p[c], p[k]) * sign > 0 &&
                             orient2(p[c], p[a], p[k]) * sign > 0)
                    << name << ": corner " << k << " inside triangle " << t / 3;
            }
            const P2 e0 = p[k], e1 = p[(k + 1) % n];
            EXPECT_FALSE(cross_properly(p[a], p[b], e0, e1) || cross_properly(p[b], p[c], e0, e1) ||
                         cross_properly(p[c], p[a], e0, e1))
                << name << ": triangle " << t / 3 << " crosses edge " << k;
        }
    }
    EXPECT_NEAR(sum, std::fabs(area), 1e-9 * std::fabs(area)) << name;
}

// The polygon p placed in 3D: in the plane through `origin` spanned by the
// unit vectors e1 and e2.
std::vector<Vec3> embed(const std::vector<P2>& p, Vec3 origin, Vec3 e1, Vec3 e2)
{
    std::vector<Vec3> c;
    for (const P2& q : p)
        c.push_back({origin.x + q.x * e1.x + q.y * e2.x, origin.y + q.x * e1.y + q.y * e2.y,
                     origin.z + q.x * e1.z + q.y * e2.z});
    return c;
}

std::vector<Vec3> flat(const std::vector<P2>& p) { return embed(p, {}, {1, 0, 0}, {0, 1, 0}); }

TEST(EarClip, LargeConcavePolygonsAreTriangulatedInside)
{
    std::vector<P2> star, comb, spiral;
    for (int k = 0; k < 2000; ++k) {
        const double r = k % 2 ? 0.55 : 1.0, a = k * M_PI / 1000;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int t = 0; t < 300; ++t) // 300 teeth 20 high over a base at y = -1
        for (P2 q : {P2{t + 0.0, 0}, P2{t + 0.0, 20}, P2{t + 0.5, 20}, P2{t + 0.5, 0}})
            comb.push_back(q);
    comb.push_back({300, -1});
    comb.push_back({0, -1});
    for (int k = 0; k < 600; ++k) { // a thick spiral arm: out along one side, back along the other
        const double a = k * 0.03;
        spiral.push_back({(1 + a) * std::cos(a), (1 + a) * std::sin(a)});
    }
    for (int k = 599; k >= 0; --k) {
        const double a = k * 0.03;
        spiral.push_back({(1.6 + a) * std::cos(a), (1.6 + a) * std::sin(a)});
    }
    const struct {
        const char* name;
        const std::vector<P2>& p;
    } cases[] = {{"star of 2000", star}, {"comb of 1202", comb}, {"spiral of 1200", spiral}};
    for (const auto& c : cases) {
        expect_triangulates(c.p, clip(flat(c.p)), c.name);
        // The same far away, tilted and bent a little out of its plane.
        std::vector<Vec3> bent = embed(c.p, {500, -300, 800}, {0.6, 0.8, 0}, {0, 0, 1});
        for (std::size_t k = 0; k < bent.size(); ++k)
            bent[k].x += 1e-3 * std::sin(0.01 * double(k));
        expect_triangulates(c.p, clip(bent), std::string(c.name) + ", bent", false);
    }
}

// The simple polygon p with a corner added at the middle of each edge that
// `split` marks (edge k runs from corner k to k + 1): a straight angle.
std::vector<P2> with_midpoints(const std::vector<P2>& p, const std::vector<int>& split)
{
    std::vector<P2> out;
    for (std::size_t k = 0; k < p.size(); ++k) {
        out.push_back(p[k]);
        if (std::find(split.begin(), split.end(), int(k)) != split.end()) {
            const P2 q = p[(k + 1) % p.size()];
            out.push_back({(p[k].x + q.x) / 2, (p[k].y + q.y) / 2});
        }
    }
    return out;
}

TEST(EarClip, CollinearCornersAmongReflexOnesGiveProperTriangles)
{
    // Corners with a straight angle where they matter: on the edges into a
    // reflex corner, on an edge that an ear's closing side would run along,
    // in long straight runs. Each polygon has a triangulation without a
    // triangle of no area, and the ear clipping must find one.
    const std::vector<P2> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<P2> comb{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                               {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    const std::vector<P2> dart{{0, 0}, {3, 1}, {0, 3}, {1, 1}};
    const std::vector<P2> star{{0, 4},  {-1, 1}, {-4, 0}, {-1, -1},
                               {0, -4}, {1, -1}, {4, 0},  {1, 1}};
    // A row of notches whose reflex corners line up with the corners of the
    // base: each base corner lies on a line through the notches.
    const std::vector<P2> notched{{0, 0}, {6, 0}, {6, 2}, {5, 2}, {4, 1},
                                  {3, 2}, {2, 1}, {1, 2}, {0, 2}};
    std::vector<P2> run; // a straight run of eight corners into a reflex corner
    for (int k = 0; k <= 8; ++k)
        run.push_back({double(k), 0});
    for (P2 q : {P2{8, 4}, P2{4, 1}, P2{0, 4}})
        run.push_back(q);
    const struct {
        const char* name;
        std::vector<P2> p;
    } cases[] = {
        {"a triangle with a corner on one edge", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}},
        {"L, the edges into its reflex corner halved", with_midpoints(ell, {2, 3})},
        {"L, every edge halved", with_midpoints(ell, {0, 1, 2, 3, 4, 5})},
        {"comb, the edges along the notches halved", with_midpoints(comb, {3, 4, 5, 7, 8, 9})},
        {"comb, every edge halved", with_midpoints(comb, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"dart, the edges into its reflex corner halved", with_midpoints(dart, {2, 3})},
        {"star, every edge halved", with_midpoints(star, {0, 1, 2, 3, 4, 5, 6, 7})},
        {"notches lined up with the base", notched},
        {"notches, every edge halved", with_midpoints(notched, {0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"a straight run into a reflex corner", run},
    };
    for (const auto& c : cases)
        for (int reversed = 0; reversed < 2; ++reversed)
            for (std::size_t r = 0; r < c.p.size(); ++r) {
                // Every rotation and both windings: the search starts at
                // another corner each time.
                std::vector<P2> p;
                for (std::size_t k = 0; k < c.p.size(); ++k)
                    p.push_back(
                        c.p[reversed ? (r + c.p.size() - k) % c.p.size() : (r + k) % c.p.size()]);
                const std::string name = std::string(c.name) + ", from corner " +
                                         std::to_string(r) + (reversed ? ", clockwise" : "");
                const auto tris = clip(flat(p));
                expect_triangulates(p, tris, name);
                for (std::size_t t = 0; t < tris.size(); t += 3)
                    EXPECT_NE(orient2(p[tris[t]], p[tris[t + 1]], p[tris[t + 2]]), 0.0)
                        << name << ": triangle " << t / 3 << " has no area";
                expect_triangulates(p, clip(embed(p, {-40, 70, 5}, {0.6, 0, 0.8}, {0, 1, 0})),
                                    name + ", tilted");
            }
}

TEST(EarClip, RandomPolygonsWithCollinearCornersOnAGrid)
{
    // Star-shaped polygons over the points of a small integer grid (every
    // angle from the centre below a half turn, so they are simple), with the
    // middles of some edges added: exact collinear corners next to reflex
    // ones, in many arrangements, and a face in an axis plane projected
    // without rounding.
    std::mt19937 rng(5);
    std::size_t tried = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::size_t n = 5 + rng() % 8;
        std::vector<std::pair<double, P2>> around;
        std::set<std::pair<int, int>> used;
        while (around.size() < n) {
            const int x = int(rng() % 9) - 4, y = int(rng() % 9) - 4;
            if ((x != 0 || y != 0) && used.insert({x, y}).second)
                around.push_back({std::atan2(double(y), double(x)), P2{double(x), double(y)}});
        }
        std::sort(around.begin(), around.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        bool star = true;
        for (std::size_t k = 0; k < n; ++k) {
            const double gap =
                around[(k + 1) % n].first - around[k].first + (k + 1 == n ? 2 * M_PI : 0);
            star = star && gap > 0 && gap < M_PI - 1e-9;
        }
        if (!star)
            continue;
        std::vector<P2> p;
        for (const auto& a : around)
            p.push_back(a.second);
        std::vector<int> halved;
        for (std::size_t k = 0; k < n; ++k)
            if (rng() % 2)
                halved.push_back(int(k));
        p = with_midpoints(p, halved);
        const std::string name = "round " + std::to_string(round);
        const auto tris = clip(flat(p));
        expect_triangulates(p, tris, name);
        for (std::size_t t = 0; t < tris.size(); t += 3)
            EXPECT_NE(orient2(p[tris[t]], p[tris[t + 1]], p[tris[t + 2]]), 0.0)
                << name << ": triangle " << t / 3 << " has no area";
        ++tried;
    }
    EXPECT_GT(tried, 1000u);
}

TEST(EarClip, ConcaveQuadsSplitAtTheirReflexCorner)
{
    // A dart: (1, 1) is its reflex corner. Each rotation puts it at another
    // position, in both windings; only the diagonal from it splits the dart inside.
    const std::vector<P2> dart{{0, 0}, {3, 1}, {0, 3}, {1, 1}};
    for (int reversed = 0; reversed < 2; ++reversed)
        for (std::size_t r = 0; r < 4; ++r) {
            std::vector<P2> p;
            for (std::size_t k = 0; k < 4; ++k)
                p.push_back(dart[reversed ? (r + 4 - k) % 4 : (r + k) % 4]);
            const std::size_t reflex = reversed ? (r + 1) % 4 : (7 - r) % 4;
            const std::string name = "dart, reflex corner at " + std::to_string(reflex) +
                                     (reversed ? ", clockwise" : "");
            ASSERT_TRUE(p[reflex].x == 1.0 && p[reflex].y == 1.0);
            for (const std::vector<Vec3>& c :
                 {flat(p), embed(p, {10, 20, 30}, {0, 0.6, 0.8}, {1, 0, 0})}) {
                const auto tris = clip(c);
                expect_triangulates(p, tris, name);
                for (std::size_t t = 0; t < tris.size(); t += 3)
                    EXPECT_TRUE(tris[t] == reflex || tris[t + 1] == reflex || tris[t + 2] == reflex)
                        << name;
            }
        }
}

TEST(EarClip, RandomSimplePolygonsAreCoveredInTheirWinding)
{
    // Star-shaped polygons (random radii at sorted random angles around a
    // centre) are simple; seeded, in both windings, at several sizes, placed in
    // tilted planes away from the origin.
    const struct {
        unsigned seed;
        int corners;
        double spread; // radii from 1 - spread to 1
    } cases[] = {{1, 5, 0.5},  {2, 6, 0.9},     {3, 7, 0.99},   {4, 9, 0.5},
                 {5, 12, 0.9}, {6, 16, 0.7},    {7, 25, 0.95},  {8, 40, 0.3},
                 {9, 64, 0.9}, {10, 100, 0.99}, {11, 300, 0.5}, {12, 1000, 0.9}};
    for (const auto& c : cases) {
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<double> angles(c.corners);
        for (double& a : angles)
            a = 2 * M_PI * unit(rng);
        std::sort(angles.begin(), angles.end());
        std::vector<P2> p;
        for (double a : angles) {
            const double r = 1 - c.spread * unit(rng);
            p.push_back({r * std::cos(a), r * std::sin(a)});
        }
        if (c.seed % 2)
            std::reverse(p.begin(), p.end());
        const double t = unit(rng) * M_PI;
        const Vec3 e1{std::cos(t), std::sin(t), 0}, e2{0, 0, 1};
        const std::string name = "seed " + std::to_string(c.seed);
        expect_triangulates(p, clip(embed(p, {-40, 70, 5}, e1, e2)), name);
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
              (Polys{{1, 2, 3}, {3, 4, 0}, {0, 1, 3}, {0, 1, 2}, {0, 1, 2, 4}, {0, 1, 2, 4}}));
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(m.surfaces[m.poly_surface[p]], "Red");
        EXPECT_EQ(m.parts[m.poly_part[p]], "lid");
        EXPECT_EQ(m.poly_flags[p], FLAG_SELECTED);
        EXPECT_EQ(m.poly_kind[p], PolyKind::Face);
    }
    EXPECT_EQ(m.poly_kind[4], PolyKind::Line);
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(TriangulatePolygons, AFaceThroughAPointTwiceIsCutIntoItsLoops)
{
    // Points 0-3 a unit square, 4 and 5 a second triangle's corners beside 0,
    // 6 above the square.
    const std::vector<Vec3> pts{{0, 0, 0},  {1, 0, 0},   {1, 1, 0},    {0, 1, 0},
                                {-1, 0, 0}, {-1, -1, 0}, {0.5, 0.5, 3}};
    const struct {
        const char* name;
        std::vector<std::uint32_t> face;
        Polys out;
        std::vector<std::uint32_t> corners; // the face's corner each triangle corner takes
    } cases[] = {
        {"a b c a d: the loop a b c, and a d, which has no area",
         {0, 1, 2, 0, 6},
         {{1, 2, 0}},
         {1, 2, 3}},
        {"a figure eight: each loop its own triangle",
         {0, 1, 2, 0, 4, 5},
         {{1, 2, 0}, {0, 4, 5}},
         {1, 2, 3, 0, 4, 5}},
        {"a spike out and back along b c goes", {0, 1, 2, 1, 3}, {{0, 1, 3}}, {0, 1, 4}},
        {"loops of two points only: left whole",
         {0, 1, 0, 2, 0, 6},
         {{0, 1, 0, 2, 0, 6}},
         {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        Mesh m = make_mesh(pts, {c.face});
        CornerMap vt;
        vt.values.name = "vt";
        for (std::uint32_t k = 0; k < c.face.size(); ++k) {
            const double v = k;
            vt.values.push_row(&v);
            vt.corner.push_back(k);
        }
        m.attrs.corner.push_back(vt);
        const TriangulateResult r = triangulate_polygons(m, Targets::Visible);
        EXPECT_EQ(polygons_of(m), c.out) << c.name;
        const bool split = c.out.size() > 1 || c.out[0].size() == 3;
        EXPECT_EQ(r.polygons, split ? 1u : 0u) << c.name;
        EXPECT_EQ(r.triangles, split ? c.out.size() : 0u) << c.name;
        std::vector<std::uint32_t> taken;
        for (std::uint32_t row : m.attrs.corner[0].corner)
            taken.push_back(static_cast<std::uint32_t>(m.attrs.corner[0].values.get(row, 0)));
        EXPECT_EQ(taken, c.corners) << c.name;
        EXPECT_TRUE(mesh_is_valid(m, nullptr)) << c.name;
    }
}

} // namespace
