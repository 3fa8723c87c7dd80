// The Ferrow clean-up, end to end at the engine: the exact calls the module
// makes (two command lines, the NVLT selection, a counting session, DELETE,
// MERGEPOINTS 0.0, UNIFYPOLS, NONPLANAR without a limit, a second count, TRIPLE
// and the closing line chosen by the mode), on fixtures with known defects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <tuple>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "engine/operations.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Looks the command up by name and passes the arguments already split, so this path skips the text
// parsing that send_line goes through. The command's own result value is dropped; callers check
// only the status.
int run(Engine& e, const char* name, std::vector<DynValue> args)
{
    DynValue result;
    return e.run_command(e.find_command(name), args, OPSEL_USER, &result);
}

// Reads the count through an edit session, as the module does, and closes the session with done
// before the next command runs. If no session opens, the answer is 0, which run_cleanup takes as
// "nothing selected" and so skips DELETE or TRIPLE.
ModValue count_selected_polygons(Engine& e)
{
    MeshEditIface* s = e.begin_edit(0, 0, OPSEL_DIRECT);
    if (!s)
        return 0;
    const ModValue n = s->polygon_count(s->state, 3, 1);
    s->done(s->state, 0, 0);
    return n;
}

// The polygon line gives the corner at +1000 first and the one at -1000 second, so the command has
// to accept a box whose corners come in descending order. The point line's box has no size: it
// takes only points exactly at the origin. A failing line is recorded with its text and the
// sequence goes on.
void send_line(Engine& e, bool polygon_line)
{
    char cmd[128];
    if (polygon_line)
        std::snprintf(cmd, sizeof cmd, "SEL_POLYGON CLEAR VOLINCL <%g %g %g> <%g %g %g>", 1000.0,
                      1000.0, 1000.0, -1000.0, -1000.0, -1000.0);
    else
        std::snprintf(cmd, sizeof cmd, "SEL_POINT SET VOLUME <%g %g %g> <%g %g %g>", 0.0, 0.0, 0.0,
                      0.0, 0.0, 0.0);
    std::string error;
    EXPECT_EQ(e.run_command_line(cmd, &error), STATUS_OK) << cmd << ": " << error;
}

// The order matters. The opening polygon line drops selections inside the box, so that DELETE does
// not take them, and it also puts the engine in polygon mode; in point mode DELETE would remove
// the origin point that the line before it has just selected. A nonzero mode_answer closes with
// the polygon line, zero with the point line.
void run_cleanup(Engine& e, int mode_answer)
{
    send_line(e, false);
    send_line(e, true);
    // SET adds to whatever is still selected, and NVLT 3 takes the polygons of one or two points.
    // This has to come before the merge: polygons that become too short by merging are removed by
    // MERGEPOINTS itself, so no second pass is needed.
    EXPECT_EQ(run(e, "SEL_POLYGON", {S("SET"), S("NVLT"), I(3)}), STATUS_OK);
    if (count_selected_polygons(e) != 0) {
        EXPECT_EQ(run(e, "DELETE", {}), STATUS_OK);
    }
    // Merging comes before UNIFYPOLS because two polygons over coincident but separate points name
    // the same points only once those points are joined. Distance 0.0 joins exact copies only.
    EXPECT_EQ(run(e, "MERGEPOINTS", {F(0.0)}), STATUS_OK);
    EXPECT_EQ(run(e, "UNIFYPOLS", {}), STATUS_OK);
    // The empty third argument leaves the limit to the engine. UNIFYPOLS has already run, so the
    // triangles TRIPLE makes from this selection are not compared with the rest for duplicates.
    EXPECT_EQ(run(e, "SEL_POLYGON", {S("SET"), S("NONPLANAR"), N()}), STATUS_OK);
    if (count_selected_polygons(e) != 0) {
        EXPECT_EQ(run(e, "TRIPLE", {}), STATUS_OK);
    }
    send_line(e, mode_answer != 0);
}

// Points 4 and 5 repeat 1 and 2; quad 1 is non-planar; polygons 2 and 3 have
// one and two points; 4 repeats quad 0 backwards; triangle 5 falls to two
// points once 4 merges into 1. The user has quad 0 selected.
Mesh defects()
{
    Mesh m = make_mesh({{0, 0, 0},
                        {1, 0, 0},
                        {1, 1, 0},
                        {0, 1, 0},
                        {1, 0, 0},
                        {1, 1, 0},
                        {2, 0, 0},
                        {2, 1, 0.5},
                        {5, 5, 5},
                        {6, 5, 5}},
                       {{0, 1, 2, 3}, {4, 6, 7, 5}, {8}, {8, 9}, {3, 2, 1, 0}, {1, 6, 4}});
    // Quad 0 lies within the box, so the opening polygon line deselects it and DELETE passes it
    // by. Were it still selected, it would go together with polygons 2 and 3.
    select_polygons(m, {0});
    return m;
}

TEST(Cleanup, DefectsFixtureInPolygonMode)
{
    Scene scene;
    scene.layers[0] = defects();
    Engine engine(scene, SelectMode::Polygons);
    run_cleanup(engine, 1);

    const Mesh& m = scene.current();
    // Ten points become eight: 4 and 5 join 1 and 2, and the later ones move down by two. The
    // points at (5,5,5) and (6,5,5) stay although DELETE took the polygons that used them, since a
    // polygon-mode DELETE leaves points alone.
    EXPECT_EQ(m.points, (std::vector<Vec3>{{0, 0, 0},
                                           {1, 0, 0},
                                           {1, 1, 0},
                                           {0, 1, 0},
                                           {2, 0, 0},
                                           {2, 1, 0.5},
                                           {5, 5, 5},
                                           {6, 5, 5}}));
    // Quad {4 6 7 5} becomes {1 6 7 2} by merging and {1 4 5 2} by renumbering, then splits into
    // the last two triangles. Triangle {1 6 4} comes down to points 1 and 6 and is dropped, and
    // the reversed copy of quad 0 goes in UNIFYPOLS.
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2, 3}, {2, 1, 4}, {2, 4, 5}}));
    EXPECT_EQ(selected_polygons(m), (Indices{}));
    EXPECT_EQ(selected_points(m), (Indices{0})); // the origin, from the opening line
    EXPECT_EQ(engine.mode(), SelectMode::Polygons);
    // One line per command that ran, in order; the two counting sessions leave no line. The last
    // line says 2 because TRIPLE hands the selection of the split quad on to its triangles.
    EXPECT_EQ(engine.reports(), (std::vector<std::string>{
                                    "SEL_POINT SET VOLUME selected 1 point",
                                    "SEL_POLYGON CLEAR VOLINCL deselected 1 polygon",
                                    "SEL_POLYGON SET NVLT selected 2 polygons",
                                    "DELETE removed 2 polygons",
                                    "MERGEPOINTS merged 2 points; 1 polygon fell below three "
                                    "points and was removed",
                                    "UNIFYPOLS removed 1 polygon",
                                    "SEL_POLYGON SET NONPLANAR selected 1 polygon",
                                    "TRIPLE made 2 triangles from 1 polygon",
                                    "SEL_POLYGON CLEAR VOLINCL deselected 2 polygons",
                                }));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(Cleanup, NonFinitePointsPassThroughUntouched)
{
    // A scan with bad points: quads 0 and 1 share the NaN point 4 twice over
    // (two copies at the same "position"), quad 2 uses the infinite point 6;
    // quad 3 is bent and finite, with a coincident copy of point 1 (7).
    const double nan = NAN, inf = INFINITY;
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0},
                                 {1, 0, 0},
                                 {1, 1, 0.5},
                                 {0, 1, 0},
                                 {nan, 0, 0},
                                 {nan, 0, 0},
                                 {0, inf, 0},
                                 {1, 0, 0}},
                                {{0, 1, 2, 4}, {0, 1, 2, 5}, {0, 7, 6, 3}, {0, 7, 2, 3}});
    Engine engine(scene, SelectMode::Polygons);
    run_cleanup(engine, 1);
    const Mesh& m = scene.current();
    // This has to stop the test on failure, because the lines below index points 4 to 6. Point 7
    // is the last one, so its merge into 1 leaves the other numbers as they were. NaN does not
    // compare equal even to itself, so 4 and 5 stay two points.
    ASSERT_EQ(m.point_count(), 7u) << "only the finite copy 7 merges";
    EXPECT_TRUE(std::isnan(m.points[4].x) && std::isnan(m.points[5].x) &&
                std::isinf(m.points[6].y));
    // Quads 0 and 1 differ only in their NaN corner, 4 against 5, so they are no duplicates.
    // Together with the quad over the infinite point they come out unsplit; quad 3, now {0 1 2 3}
    // with point 2 raised by 0.5, is the one that becomes two triangles.
    EXPECT_EQ(polygons_of(m),
              (Polys{{0, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 6, 3}, {3, 0, 1}, {3, 1, 2}}));
    EXPECT_TRUE(mesh_is_valid(m, nullptr));
}

TEST(Cleanup, DefectsFixtureInPointMode)
{
    Scene scene;
    scene.layers[0] = defects();
    Engine engine(scene, SelectMode::Points);
    run_cleanup(engine, 0);
    const Mesh& m = scene.current();
    EXPECT_EQ(polygons_of(m), (Polys{{0, 1, 2, 3}, {2, 1, 4}, {2, 4, 5}}));
    // The closing point line leaves the triangles selected and point mode on.
    EXPECT_EQ(selected_polygons(m), (Indices{1, 2}));
    EXPECT_EQ(selected_points(m), (Indices{0}));
    EXPECT_EQ(engine.mode(), SelectMode::Points);
    // The reports count changes, not matches: the origin point does lie in the box, but the
    // opening line had already selected it, so the closing line adds 0.
    EXPECT_EQ(engine.reports().back(), "SEL_POINT SET VOLUME selected 0 points");
}

TEST(Cleanup, CleanMeshIsLeftAloneWithoutDeleteOrTriple)
{
    Scene scene;
    scene.layers[0] = grid(3, 3); // point 0 sits at the origin
    // A copy taken before the run, since the engine edits the scene it was given in place.
    const Mesh before = scene.current();
    Engine engine(scene, SelectMode::Polygons);
    run_cleanup(engine, 1);
    Mesh expected = before;
    // The one difference the whole sequence may leave on a mesh without defects is the origin's
    // selection, set by the opening point line. The polygon closing line does not undo it.
    expected.point_flags[0] = FLAG_SELECTED;
    EXPECT_TRUE(same_mesh(scene.current(), expected));
    EXPECT_EQ(engine.reports(), (std::vector<std::string>{
                                    "SEL_POINT SET VOLUME selected 1 point",
                                    "SEL_POLYGON CLEAR VOLINCL deselected 0 polygons",
                                    "SEL_POLYGON SET NVLT selected 0 polygons",
                                    "MERGEPOINTS merged 0 points",
                                    "UNIFYPOLS removed 0 polygons",
                                    "SEL_POLYGON SET NONPLANAR selected 0 polygons",
                                    "SEL_POLYGON CLEAR VOLINCL deselected 0 polygons",
                                }));
}

TEST(Cleanup, HiddenPolygonsAreLeftAsTheyAre)
{
    Scene scene;
    // Both polygons are too short for NVLT 3, but only the visible one {0 1} is selected and
    // deleted. The hidden one stays, with its flag, even though it has a single point.
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}}, {{0}, {0, 1}});
    scene.current().poly_flags[0] |= FLAG_HIDDEN;
    Engine engine(scene);
    run_cleanup(engine, 1);
    EXPECT_EQ(polygons_of(scene.current()), (Polys{{0}}));
    EXPECT_EQ(hidden_polygons(scene.current()), (Indices{0}));
}

TEST(Cleanup, OutsideTheBoxAUserSelectionIsDeletedToo)
{
    // The polygon line clears only what lies inside the box: a selected polygon
    // reaching beyond it stays selected, and DELETE (run because of the
    // one-point polygon) takes it along.
    Scene scene;
    // The corner at y = 2000 lies outside the box's limit of 1000, so the opening line does not
    // deselect the triangle. NVLT then adds polygon {1} to the selection, and DELETE removes both.
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 2000, 0}}, {{0, 1, 2}, {1}});
    select_polygons(scene.current(), {0});
    Engine engine(scene);
    run_cleanup(engine, 1);
    EXPECT_EQ(scene.current().polygon_count(), 0u);
}

// Random meshes inside the box, with a point at the origin, duplicate points,
// repeated and reversed polygons, short polygons and bent quads.
Mesh random_mesh(std::mt19937& rng)
{
    // Steps of -4 to 4 times 250 give x and y from -1000 to 1000, the box's own faces included.
    // Each polygon therefore lies within the box, and the tests that rely on an empty selection at
    // the end depend on that. Larger steps would break them.
    std::uniform_int_distribution<int> coord(-4, 4);
    Mesh m;
    m.add_point({0, 0, 0});
    const int points = 5 + int(rng() % 40);
    // Starts at 1 because the origin is already in, so the mesh has 5 to 44 points. With only nine
    // values each for x and y, and z mostly 0, coincident points turn up often.
    for (int i = 1; i < points; ++i)
        m.add_point(
            {coord(rng) * 250.0, coord(rng) * 250.0, (rng() % 4 == 0) ? coord(rng) * 1.0 : 0});
    const int polys = int(rng() % 40);
    for (int p = 0; p < polys; ++p) {
        // One to six corners, drawn independently, so a polygon can name the same point twice,
        // even at neighbouring corners.
        std::vector<std::uint32_t> idx(1 + rng() % 6);
        for (auto& i : idx)
            i = std::uint32_t(rng() % m.point_count());
        if (rng() % 5 == 0 && m.polygon_count() > 0) { // a copy of an earlier polygon
            const std::size_t q = rng() % m.polygon_count();
            // The copy goes through idx, so add_polygon is not handed a pointer into the mesh's
            // own arrays while it extends them.
            idx.assign(m.polygon(q), m.polygon(q) + m.polygon_size(q));
            if (rng() % 2)
                std::reverse(idx.begin(), idx.end());
        }
        m.add_polygon(idx.data(), idx.size(), PolyKind::Face, 0, 0,
                      rng() % 3 == 0 ? FLAG_SELECTED : 0);
    }
    for (std::size_t i = 0; i < m.point_count(); ++i)
        if (rng() % 4 == 0)
            m.point_flags[i] |= FLAG_SELECTED;
    return m;
}

TEST(Cleanup, AnyMeshInsideTheBoxComesOutClean)
{
    // The fixed seed makes a failing round repeatable. The generator's sequence is set by the C++
    // standard, but that of uniform_int_distribution is not, so another standard library may build
    // other meshes from the same seed.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Scene scene;
        scene.layers[0] = random_mesh(rng);
        Engine engine(scene, round % 2 ? SelectMode::Points : SelectMode::Polygons);
        run_cleanup(engine, 1);
        const Mesh& m = scene.current();
        ASSERT_TRUE(mesh_is_valid(m, nullptr)) << round;
        std::set<std::tuple<double, double, double>> positions;
        for (const Vec3& v : m.points)
            EXPECT_TRUE(positions.insert({v.x, v.y, v.z}).second) << "round " << round;
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            const std::uint32_t n = m.polygon_size(p);
            // Distinct points of the polygon. A face a b a c a d has six corners but only four
            // points, so own.size() differs from n and the flatness check below is skipped for it.
            const std::set<std::uint32_t> own(m.polygon(p), m.polygon(p) + n);
            // A face that only comes back to a point along lines (a b a c a d)
            // has no area for TRIPLE to split: it alone may stay bent.
            if (n > 3 && own.size() == n) {
                EXPECT_LE(polygon_nonplanarity(m, p), nonplanar_default_limit(m, p))
                    << "round " << round;
            }
            EXPECT_GE(own.size(), 3u) << "round " << round;
            // The remainder brings the last corner round to the first, so a closing corner equal
            // to the opening one counts as a repeat too.
            for (std::uint32_t k = 0; k < n; ++k)
                EXPECT_NE(m.polygon(p)[k], m.polygon(p)[(k + 1) % n]) << "round " << round;
        }
        // TRIPLE runs after UNIFYPOLS, so a new triangle may repeat one that was already there.
        // Only polygons of more than three points are therefore kept in this copy, and unifying
        // them again must find nothing.
        Mesh large = m;
        std::vector<std::uint8_t> keep(m.polygon_count());
        for (std::size_t p = 0; p < keep.size(); ++p)
            keep[p] = m.polygon_size(p) > 3;
        compact_polygons(large, keep);
        EXPECT_EQ(unify_polygons(large, Targets::Visible), 0u) << "round " << round;
        EXPECT_EQ(selected_polygons(m), (Indices{})) << "round " << round;
        EXPECT_EQ(engine.mode(), SelectMode::Polygons);
        // The origin point survives, selected by the opening line.
        const auto origin = std::find(m.points.begin(), m.points.end(), Vec3{0, 0, 0});
        // Stops here if the point is gone, since the next line turns the iterator into an index.
        ASSERT_NE(origin, m.points.end()) << "round " << round;
        EXPECT_TRUE(is_selected(m.point_flags[std::size_t(origin - m.points.begin())]));
    }
}

// Meshes as the files of the field bring them: faces over a few places, most
// places held by several points (unwelded seams, slivers with two corners at
// one place, quads that fold onto a line), with some lines and point sets.
Mesh coincident_mesh(std::mt19937& rng)
{
    std::uniform_int_distribution<int> coord(-2, 2);
    // Three to twelve draws, which may themselves coincide. The coordinates stay within 200 of the
    // origin, well inside the box, so no polygon selected here survives the opening polygon line.
    std::vector<Vec3> places(3 + rng() % 10);
    for (Vec3& v : places)
        v = {coord(rng) * 100.0, coord(rng) * 100.0, coord(rng) * 1.0};
    Mesh m;
    const std::size_t points = places.size() + rng() % 30;
    // The first points take each place once and the rest pick places at random, so each place is
    // held by at least one point.
    for (std::size_t i = 0; i < points; ++i)
        m.add_point(places[i < places.size() ? i : rng() % places.size()]);
    const int polys = 1 + int(rng() % 30);
    for (int p = 0; p < polys; ++p) {
        // Eight in ten are faces, one in ten a line and one in ten a point set, so that the
        // separate rules for each kind come into play.
        const unsigned k = rng() % 10;
        const PolyKind kind = k < 8 ? PolyKind::Face : k == 8 ? PolyKind::Line : PolyKind::Points;
        std::vector<std::uint32_t> idx(1 + rng() % 6);
        for (auto& i : idx)
            i = std::uint32_t(rng() % m.point_count());
        m.add_polygon(idx.data(), idx.size(), kind, 0, 0, rng() % 3 == 0 ? FLAG_SELECTED : 0);
    }
    return m;
}

// Compares meshes by position alone, whatever the numbering, and includes points no polygon uses.
// The coordinates must not be NaN, which would break the ordering the set needs.
std::set<std::tuple<double, double, double>> places_of(const Mesh& m)
{
    std::set<std::tuple<double, double, double>> out;
    for (const Vec3& v : m.points)
        out.insert({v.x, v.y, v.z});
    return out;
}

// The number of different points polygon p will have after a merge at 0.0. For defects() triangle
// {1 6 4} the answer is 2, because 4 lies on 1.
std::size_t distinct_places(const Mesh& m, std::size_t p)
{
    std::set<std::tuple<double, double, double>> out;
    for (std::uint32_t k = 0; k < m.polygon_size(p); ++k) {
        const Vec3& v = m.points[m.polygon(p)[k]];
        out.insert({v.x, v.y, v.z});
    }
    return out.size();
}

TEST(Cleanup, NoFaceOfFewerThanThreePointsComesOut)
{
    std::mt19937 rng(2024);
    std::size_t fell_short = 0;
    for (int round = 0; round < 2000; ++round) {
        Scene scene;
        scene.layers[0] = coincident_mesh(rng);
        const Mesh input = scene.current();
        Engine engine(scene, round % 2 ? SelectMode::Points : SelectMode::Polygons);
        ChangeLog log;
        engine.set_change_log(&log);
        run_cleanup(engine, 1);
        const Mesh& m = scene.current();
        const std::string at = "round " + std::to_string(round);
        ASSERT_TRUE(mesh_is_valid(m, nullptr)) << at;

        // Every polygon is whole for its kind.
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            const std::uint32_t* q = m.polygon(p);
            const std::uint32_t n = m.polygon_size(p);
            const std::set<std::uint32_t> own(q, q + n);
            // Counted in distinct points: a face needs three and a line two, and either may come
            // back to a point, while a point set may be of any size but may not repeat one.
            switch (m.poly_kind[p]) {
            case PolyKind::Face: EXPECT_GE(own.size(), 3u) << at << " polygon " << p; break;
            case PolyKind::Line: EXPECT_GE(own.size(), 2u) << at << " polygon " << p; break;
            case PolyKind::Points: EXPECT_EQ(own.size(), n) << at << " polygon " << p; break;
            }
        }
        // The points are the input's places, each once.
        EXPECT_EQ(places_of(m), places_of(input)) << at;
        // With the equal sets above, an equal count means that no place is held twice.
        EXPECT_EQ(m.point_count(), places_of(input).size()) << at;

        // Short polygons went in DELETE; what merging left too short in
        // MERGEPOINTS: the faces over fewer than three places, the lines
        // over one.
        std::size_t want_short = 0, want_fell = 0;
        for (std::size_t p = 0; p < input.polygon_count(); ++p) {
            // NVLT goes by the stored corner count whatever the kind, so short lines and point
            // sets count here as well. The continue keeps them out of want_fell, since they are
            // gone before the merge.
            if (input.polygon_size(p) < 3) {
                ++want_short;
                continue;
            }
            const std::size_t places = distinct_places(input, p);
            // The comparisons add 1 or 0. Point sets add nothing: merging may shrink them, but
            // they do not fall.
            want_fell += input.poly_kind[p] == PolyKind::Face   ? places < 3
                         : input.poly_kind[p] == PolyKind::Line ? places < 2
                                                                : 0;
        }
        std::size_t kinds[change_kind_count] = {};
        for (ChangeKind k : log.kind)
            ++kinds[static_cast<int>(k)];
        auto logged = [&](ChangeKind k) { return kinds[static_cast<int>(k)]; };
        EXPECT_EQ(logged(ChangeKind::ShortPolygonDeleted), want_short) << at;
        // This kind stands for polygons of three or more points that DELETE takes. None are
        // expected, as the opening line has cleared each selection in these meshes.
        EXPECT_EQ(logged(ChangeKind::PolygonDeleted), 0u) << at;
        EXPECT_EQ(logged(ChangeKind::FellBelowThree), want_fell) << at;
        fell_short += want_fell;
        // The polygons that stay are counted by what went and came.
        EXPECT_EQ(m.polygon_count() + want_short + want_fell +
                      logged(ChangeKind::DuplicateRemoved) + logged(ChangeKind::FaceSplit),
                  input.polygon_count() + logged(ChangeKind::TriangleMade))
            << at;
    }
    // Keeps the test from passing on meshes that hardly exercise the rule: on average more than
    // one polygon a round has to fall.
    EXPECT_GT(fell_short, 2000u);
}

// ---- The change log ------------------------------------------------------------

// One logged element, as the command that logged it saw it.
struct Logged {
    ChangeKind kind;
    std::string command;
    // For a merge, index is the surviving point. related is the polygon kept for a duplicate, the
    // split face for a new triangle, and ChangeLog::none for the other entries expected here.
    std::uint32_t index, related;
    std::vector<std::uint32_t> points;
    friend bool operator==(const Logged&, const Logged&) = default;
};

// Lets GoogleTest print readable entries when two logs differ.
std::ostream& operator<<(std::ostream& out, const Logged& e)
{
    out << change_kind_name(e.kind) << " by " << e.command << " #" << e.index << " rel "
        << static_cast<std::int64_t>(e.related == ChangeLog::none ? -1 : e.related) << " [";
    for (std::uint32_t p : e.points)
        out << " " << p;
    return out << " ]";
}

// Flattens the log's parallel arrays. The points of entry e run from start[e] up to, but not
// including, start[e + 1], so start holds one element more than there are entries. The at() call
// throws if an entry names a step that does not exist.
std::vector<Logged> logged(const ChangeLog& log)
{
    std::vector<Logged> out;
    for (std::size_t e = 0; e < log.size(); ++e)
        out.push_back({log.kind[e], log.steps.at(log.step[e]).command, log.index[e], log.related[e],
                       std::vector<std::uint32_t>(log.point_index.begin() + log.start[e],
                                                  log.point_index.begin() + log.start[e + 1])});
    return out;
}

constexpr std::uint32_t none = ChangeLog::none;

TEST(ChangeLog, TheCleanUpLogsEachChangeWhereItHappened)
{
    Scene scene;
    scene.layers[0] = defects();
    const Mesh input = scene.current();
    Engine engine(scene, SelectMode::Polygons);
    ChangeLog log;
    engine.set_change_log(&log);
    run_cleanup(engine, 1);

    using K = ChangeKind;
    // Numbers are those in force when each command ran. DELETE removes polygons 2 and 3, so input
    // polygon 5 is logged as 3 by MERGEPOINTS and input polygon 4 as 2. The fallen triangle still
    // shows its points from before the merge, {1 6 4}, whereas the bent quad, logged after it, has
    // the new numbers {1 4 5 2}.
    EXPECT_EQ(logged(log), (std::vector<Logged>{
                               {K::ShortPolygonDeleted, "DELETE", 2, none, {8}},
                               {K::ShortPolygonDeleted, "DELETE", 3, none, {8, 9}},
                               {K::PointsMerged, "MERGEPOINTS", 1, none, {1, 4}},
                               {K::PointsMerged, "MERGEPOINTS", 2, none, {2, 5}},
                               {K::FellBelowThree, "MERGEPOINTS", 3, none, {1, 6, 4}},
                               {K::DuplicateRemoved, "UNIFYPOLS", 2, 0, {3, 2, 1, 0}},
                               {K::NonPlanarFace, "SEL_POLYGON", 1, none, {1, 4, 5, 2}},
                               {K::FaceSplit, "TRIPLE", 1, none, {1, 4, 5, 2}},
                               {K::TriangleMade, "TRIPLE", 1, 1, {2, 1, 4}},
                               {K::TriangleMade, "TRIPLE", 2, 1, {2, 4, 5}},
                           }));
    // Positions as they were when logged: the merged points at their own places,
    // the triangles over the points TRIPLE saw.
    ASSERT_EQ(log.position.size(), log.point_index.size());
    // Entry 2 is the merge {1 4}, so offset 1 is point 4. Entry 4 is the fallen triangle {1 6 4},
    // whose offset 2 is point 4 again, and offset 2 of entry 9 is point 5, the raised corner that
    // was point 7 in the input.
    EXPECT_EQ(log.position[log.start[2] + 1], input.points[4]);
    EXPECT_EQ(log.position[log.start[4] + 2], input.points[4]); // as it was before the merge
    EXPECT_EQ(log.position[log.start[9] + 2], (Vec3{2, 1, 0.5}));
    // One step per command that ran, with what the summary says of it.
    ASSERT_EQ(log.steps.size(), engine.reports().size());
    for (std::size_t s = 0; s < log.steps.size(); ++s) {
        EXPECT_EQ(log.steps[s].report, engine.reports()[s]);
        EXPECT_GE(log.steps[s].seconds, 0.0);
        EXPECT_FALSE(log.steps[s].replaced_scene);
    }
    // Steps 0 to 2 are the two opening lines and the NVLT selection, so DELETE is step 3 and
    // TRIPLE step 7. TRIPLE's count is of the triangles made, not of the one face split.
    EXPECT_EQ(log.steps[3].command, "DELETE");
    EXPECT_EQ(log.steps[3].count, 2u);
    EXPECT_EQ(log.steps[7].count, 2u); // TRIPLE's triangles
}

TEST(ChangeLog, ASelectionReachingBeyondTheBoxIsLoggedAndDeleted)
{
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 2000, 0}}, {{0, 1, 2}, {1}});
    select_polygons(scene.current(), {0});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_cleanup(engine, 1);
    using K = ChangeKind;
    // The selection is logged by the command that left it standing, before DELETE acts on it.
    // DELETE then picks the kind by size: three points give PolygonDeleted, one gives
    // ShortPolygonDeleted.
    EXPECT_EQ(logged(log), (std::vector<Logged>{
                               {K::SelectedBeyondVolume, "SEL_POLYGON", 0, none, {0, 1, 2}},
                               {K::PolygonDeleted, "DELETE", 0, none, {0, 1, 2}},
                               {K::ShortPolygonDeleted, "DELETE", 1, none, {1}},
                           }));
}

TEST(ChangeLog, OtherCommandsLogTheirChangesToo)
{
    using K = ChangeKind;
    struct Case {
        const char* what;
        SelectMode mode;
        std::vector<std::string> lines;
        std::vector<Logged> want;
        bool user_selection = false; // point 6 selected before the commands
    };
    // Points 0-3 a unit square, 4 within 0.1 of 1, 5 within 0.1 of 4 (a chain),
    // 6 far out at x = 1500.
    const std::vector<Case> cases = {
        {"point-mode DELETE: the points and the polygons over them",
         SelectMode::Points,
         {"SEL_POINT SET VOLUME <0.9 -0.1 -1> <1.3 0.1 1>", "DELETE"},
         {{K::PolygonDeleted, "DELETE", 0, none, {0, 1, 2, 3}},
          {K::ShortPolygonDeleted, "DELETE", 1, none, {4, 5}},
          {K::PointDeleted, "DELETE", 1, none, {1}},
          {K::PointDeleted, "DELETE", 4, none, {4}},
          {K::PointDeleted, "DELETE", 5, none, {5}}}},
        {"MERGEPOINTS at a distance: a chain is one group, and the polygon over it goes",
         SelectMode::Polygons,
         {"MERGEPOINTS 0.1"},
         {{K::PointsMerged, "MERGEPOINTS", 1, none, {1, 4, 5}},
          {K::FellBelowThree, "MERGEPOINTS", 1, none, {4, 5}}}},
        {"REMOVEPOLS of the points a volume selection left selected",
         SelectMode::Points,
         {"SEL_POINT SET VOLUME <-0.1 -0.1 -1> <0.1 0.1 1>", "REMOVEPOLS"},
         {{K::PointSelectedBeyondVolume, "SEL_POINT", 6, none, {6}},
          {K::PolygonDeleted, "REMOVEPOLS", 0, none, {0, 1, 2, 3}},
          {K::ShortPolygonDeleted, "REMOVEPOLS", 2, none, {3, 6}}},
         true},
        {"a failing command logs nothing",
         SelectMode::Polygons,
         {"SEL_POLYGON SET NONPLANAR -1 2", "MERGEPOINTS -1"},
         {}},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.layers[0] = make_mesh(
            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1.05, 0, 0}, {1.12, 0, 0}, {1500, 0, 0}},
            {{0, 1, 2, 3}, {4, 5}, {3, 6}});
        if (c.user_selection)
            scene.current().point_flags[6] |= FLAG_SELECTED;
        Engine engine(scene, c.mode);
        ChangeLog log;
        engine.set_change_log(&log);
        for (const std::string& line : c.lines) {
            std::string error;
            // The status is not checked, because the last case is made of lines that must fail. A
            // line that fails in another case shows up as a missing entry in the comparison below.
            engine.run_command_line(line, &error);
        }
        EXPECT_EQ(logged(log), c.want) << c.what;
        EXPECT_EQ(log.steps.size(), engine.reports().size()) << c.what;
    }
}

TEST(ChangeLog, UndoMarksTheStepThatPutMeshesBack)
{
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}}, {{0}, {0, 1}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    std::string error;
    // NVLT 2 takes only the one-point polygon, so DELETE has something to remove and UNDO
    // something to put back.
    for (const char* line : {"SEL_POLYGON SET NVLT 2", "DELETE", "UNDO"})
        EXPECT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line;
    ASSERT_EQ(log.steps.size(), 3u);
    EXPECT_FALSE(log.steps[1].replaced_scene);
    EXPECT_TRUE(log.steps[2].replaced_scene);
    // Detaches the log. REDO must still work without one, and the step count stays at 3.
    engine.set_change_log(nullptr);
    EXPECT_EQ(engine.run_command_line("REDO", &error), STATUS_OK);
    EXPECT_EQ(log.steps.size(), 3u); // no log, nothing logged
}

} // namespace
