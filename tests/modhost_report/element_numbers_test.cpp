// The report's replay of the change log: every logged element carried back to
// its number in the input and on to its number in the output, checked against
// the meshes themselves on random clean-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "fixtures.h"
#include "report/element_numbers.h"

using namespace modhost;
using fixtures::make_mesh;
using fixtures::Polys;

namespace {

constexpr std::uint32_t none = ChangeLog::none;

// The clean-up's host commands, as command lines.
void run_lines(Engine& e, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::string error;
        EXPECT_EQ(e.run_command_line(line, &error), STATUS_OK) << line << ": " << error;
    }
}
const std::vector<std::string> cleanup = {
    "SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
    "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
    "SEL_POLYGON SET NVLT 3",
    "DELETE",
    "MERGEPOINTS 0",
    "UNIFYPOLS",
    "SEL_POLYGON SET NONPLANAR",
    "TRIPLE",
    "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
};

std::vector<Vec3> corners(const Mesh& m, std::size_t p)
{
    std::vector<Vec3> c;
    for (std::uint32_t k = 0; k < m.polygon_size(p); ++k)
        c.push_back(m.points[m.polygon(p)[k]]);
    return c;
}
// As MERGEPOINTS leaves a polygon: no point twice in a row, last and first included.
std::vector<Vec3> squeezed(std::vector<Vec3> c)
{
    c.erase(std::unique(c.begin(), c.end()), c.end());
    while (c.size() > 1 && c.back() == c.front())
        c.pop_back();
    return c;
}
std::vector<Vec3> logged_corners(const ChangeLog& log, std::size_t e)
{
    return {log.position.begin() + log.start[e], log.position.begin() + log.start[e + 1]};
}

TEST(ElementNumbers, TheDefectsFixtureByHand)
{
    // 0-3 a square, 4 on 1; polygons: 0 the square, 1 one point, 2 the square
    // again backwards over point 4, 3 a bent quad, 4 two points.
    Scene scene;
    scene.layers[0] =
        make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 1}},
                  {{0, 1, 2, 3}, {5}, {3, 2, 4, 0}, {1, 5, 6, 2}, {0, 1}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine, cleanup);
    const report::ElementNumbers n = report::number_elements(log);

    struct Want {
        ChangeKind kind;
        std::uint32_t input, output, related;
    };
    using K = ChangeKind;
    const std::vector<Want> want = {
        {K::ShortPolygonDeleted, 1, none, none}, {K::ShortPolygonDeleted, 4, none, none},
        {K::PointsMerged, 1, 1, none},     // 4 into 1, which stays point 1
        {K::DuplicateRemoved, 2, none, 0}, // after DELETE it was polygon 1
        {K::NonPlanarFace, 3, none, none}, // split later
        {K::FaceSplit, 3, none, none},           {K::TriangleMade, none, 1, 3},
        {K::TriangleMade, none, 2, 3},
    };
    ASSERT_EQ(log.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
        EXPECT_EQ(log.kind[e], want[e].kind) << e;
        EXPECT_EQ(n.input[e], want[e].input) << e;
        EXPECT_EQ(n.output[e], want[e].output) << e;
        EXPECT_EQ(n.related_input[e], want[e].related) << e;
    }
    // The duplicate's points: 3, 2, 1 (merged from 4), 0 in the output; the
    // point that merged away is gone.
    const std::vector<std::uint32_t> dup(n.points_output.begin() + log.start[3],
                                         n.points_output.begin() + log.start[4]);
    EXPECT_EQ(dup, (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(n.points_output[log.start[2] + 1], none);
    // Triangles are in the output: their points come from it, not the log.
    EXPECT_EQ(n.points_output[log.start[6]], none);
}

Mesh random_mesh(std::mt19937& rng)
{
    std::uniform_int_distribution<int> coord(-3, 3);
    Mesh m;
    m.add_point({0, 0, 0});
    const int points = 5 + int(rng() % 30);
    for (int i = 1; i < points; ++i)
        m.add_point(
            {coord(rng) * 100.0, coord(rng) * 100.0, rng() % 3 == 0 ? coord(rng) * 1.0 : 0});
    const int polys = int(rng() % 40);
    for (int p = 0; p < polys; ++p) {
        std::vector<std::uint32_t> idx(1 + rng() % 6);
        for (auto& i : idx)
            i = std::uint32_t(rng() % m.point_count());
        if (rng() % 4 == 0 && m.polygon_count() > 0) {
            const std::size_t q = rng() % m.polygon_count();
            idx.assign(m.polygon(q), m.polygon(q) + m.polygon_size(q));
            std::rotate(idx.begin(), idx.begin() + rng() % idx.size(), idx.end());
        }
        m.add_polygon(idx.data(), idx.size());
    }
    return m;
}

TEST(ElementNumbers, RandomCleanUpsAgreeWithTheMeshes)
{
    std::mt19937 rng(16);
    std::size_t checked_in = 0, checked_out = 0, fell = 0;
    for (int round = 0; round < 300; ++round) {
        Scene scene;
        scene.layers[0] = random_mesh(rng);
        const Mesh input = scene.current();
        Engine engine(scene);
        ChangeLog log;
        engine.set_change_log(&log);
        // Now and then a second TRIPLE-free round of removals, so that numbers
        // travel through more than one renumbering.
        std::vector<std::string> lines = cleanup;
        if (round % 3 == 0)
            lines.insert(lines.end(), {"SEL_POLYGON SET NVEQ 3", "UNIFYPOLS", "DELETE"});
        run_lines(engine, lines);
        const Mesh& output = scene.current();
        const report::ElementNumbers n = report::number_elements(log);
        for (std::size_t e = 0; e < log.size(); ++e) {
            const bool point = report::is_point_kind(log.kind[e]);
            const auto logged = logged_corners(log, e);
            const std::string at = "round " + std::to_string(round) + " element " +
                                   std::to_string(e) + " (" + change_kind_name(log.kind[e]) + ")";
            if (log.kind[e] != ChangeKind::TriangleMade && n.input[e] == none) {
                // Only the extra round meets polygons that TRIPLE made.
                EXPECT_EQ(round % 3, 0) << at;
            } else if (n.input[e] != none) {
                fell += log.kind[e] == ChangeKind::FellBelowThree;
                if (point)
                    EXPECT_EQ(input.points.at(n.input[e]), logged.front()) << at;
                else
                    EXPECT_EQ(squeezed(corners(input, n.input.at(e))), squeezed(logged)) << at;
                ++checked_in;
            }
            if (n.output[e] != none) {
                if (point)
                    EXPECT_EQ(output.points.at(n.output[e]), logged.front()) << at;
                else
                    EXPECT_EQ(corners(output, n.output[e]), logged) << at;
                ++checked_out;
            }
            if (log.kind[e] == ChangeKind::TriangleMade) {
                if (round % 3 != 0) { // only the extra DELETE removes triangles
                    EXPECT_NE(n.output[e], none) << at;
                }
                EXPECT_NE(n.related_input[e], none) << at;
            }
            for (std::uint32_t p = log.start[e]; p < log.start[e + 1]; ++p) {
                if (n.points_output[p] != none) {
                    EXPECT_EQ(output.points.at(n.points_output[p]), log.position[p]) << at;
                }
            }
        }
    }
    EXPECT_GT(checked_in, 1000u);
    EXPECT_GT(checked_out, 300u);
    EXPECT_GT(fell, 100u); // polygons merging left short, numbered in the input
}

TEST(ElementNumbers, AStepThatPutsMeshesBackEndsTheTrail)
{
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0}, {0, 1, 2}, {1}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine,
              {"SEL_POLYGON SET NVLT 3", "DELETE", "UNDO", "SEL_POLYGON SET NVLT 2", "DELETE"});
    const report::ElementNumbers n = report::number_elements(log);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(n.input[0], 0u);   // before the UNDO: still known
    EXPECT_EQ(n.input[2], none); // after it: cannot be told
    EXPECT_EQ(n.input[3], none);
}

// A step on another layer renumbers that layer alone: the polygon deleted
// there first leaves this layer's numbers as they were.
TEST(ElementNumbers, AStepOnAnotherLayerLeavesTheNumbersAlone)
{
    Scene scene;
    scene.layers.resize(2);
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {1}});
    scene.layers[1] = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0}, {0, 1, 2}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine, {"SETLAYER 2", "SEL_POLYGON SET NVLT 3", "DELETE", "SETLAYER 1",
                       "SEL_POLYGON SET NVLT 3", "DELETE"});
    const report::ElementNumbers n = report::number_elements(log);
    std::vector<std::uint32_t> deleted; // by input number, in the order deleted
    for (std::size_t e = 0; e < log.size(); ++e)
        if (log.kind[e] == ChangeKind::ShortPolygonDeleted ||
            log.kind[e] == ChangeKind::PolygonDeleted)
            deleted.push_back(n.input[e]);
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{0, 1})); // layer 2's 0, then layer 1's 1
}

// The polygon that follows a split face's triangles is the one that followed
// the face: its number in the input is found again, not taken for a triangle.
TEST(ElementNumbers, ThePolygonJustAfterASplitFacesTrianglesKeepsItsNumber)
{
    Scene scene;
    // 0 a triangle, 1 a bent quad that TRIPLE splits in two, 2 one point that
    // is deleted after the split (then polygon 3), 3 a triangle.
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {5, 5, 5}},
                                {{0, 1, 3}, {0, 1, 2, 3}, {4}, {1, 2, 3}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine, {"SEL_POLYGON SET NONPLANAR", "TRIPLE",
                       "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
                       "SEL_POLYGON SET NVLT 3", "DELETE"});
    const report::ElementNumbers n = report::number_elements(log);
    bool found = false;
    for (std::size_t e = 0; e < log.size(); ++e) {
        if (log.kind[e] != ChangeKind::ShortPolygonDeleted)
            continue;
        found = true;
        EXPECT_EQ(log.index[e], 3u) << "numbered after the two triangles";
        EXPECT_EQ(n.input[e], 2u);
    }
    EXPECT_TRUE(found) << "no deletion logged";
}

} // namespace

// Every host command is a step of the log; the ones that number polygons
// anew without logging where each went end the trail, the others do not.
TEST(ElementNumbers, CommandsThatRenumberWithoutLoggingEndTheTrail)
{
    const struct {
        const char* line;
        bool ends;
    } cases[] = {
        {"MOVE <1 0 0>", false}, {"SMOOTH", false},   {"CHANGEPART lid", false},
        {"ALIGNPOLS", false},    {"COPY", false},     {"SETBLAYER 2", false},
        {"SPLITPOLS", true},     {"MERGEPOLS", true}, {"SUBDIVIDE FACETED", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Scene scene;
        // A quad, a one-point polygon and a two-point one.
        scene.layers[0] =
            make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {1}, {0, 1}});
        Engine engine(scene);
        ChangeLog log;
        engine.set_change_log(&log);
        run_lines(engine, {"SEL_POLYGON SET NVLT 2", "DELETE", "SEL_POLYGON CLEAR NVLT 9", c.line,
                           "SEL_POLYGON SET NVLT 3", "DELETE"});
        ASSERT_EQ(log.steps.size(), 6u);
        const std::string line = c.line;
        EXPECT_EQ(log.steps[3].command, line.substr(0, line.find(' ')));
        EXPECT_EQ(log.steps[3].replaced_scene, c.ends);
        const report::ElementNumbers n = report::number_elements(log);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(n.input[0], 1u);
        EXPECT_EQ(n.input[1], c.ends ? none : 2u);
    }
}
