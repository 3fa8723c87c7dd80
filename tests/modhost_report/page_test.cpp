// The page write_page makes: the page's own parts around the run's data, the
// data a JSON record and base64 blocks that decode to the meshes' arrays.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "fixtures.h"
#include "report/report.h"

using namespace modhost;
using fixtures::make_mesh;

namespace {

struct Page {
    std::string html;

    // The text of the script element with this id.
    std::string script(const std::string& id) const
    {
        const std::string open = "id=\"" + id + "\">";
        const std::size_t at = html.find(open);
        if (at == std::string::npos)
            return {};
        const std::size_t begin = at + open.size();
        return html.substr(begin, html.find("</script>", begin) - begin);
    }
    template <class T> std::vector<T> block(const std::string& id) const
    {
        const std::string text = script(id);
        std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
        const int n =
            EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        EXPECT_GE(n, 0) << id;
        // EVP_DecodeBlock counts the padding as bytes.
        std::size_t size = static_cast<std::size_t>(n);
        if (!text.empty() && text.back() == '=')
            size -= text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
        EXPECT_EQ(size % sizeof(T), 0u) << id;
        std::vector<T> out(size / sizeof(T));
        if (!out.empty())
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
    nlohmann::json meta() const { return nlohmann::json::parse(script("report-data")); }
};

Page page_of(const Scene& scene, const ChangeLog& log, nlohmann::json summary = {})
{
    report::ReportInput in;
    in.after = &scene;
    in.log = &log;
    std::ostringstream out;
    report::write_page(out, in, summary);
    return {out.str()};
}

void run_lines(Engine& e, std::initializer_list<const char*> lines)
{
    for (const char* line : lines) {
        std::string error;
        ASSERT_EQ(e.run_command_line(line, &error), STATUS_OK) << line << ": " << error;
    }
}

TEST(ReportPage, HoldsTheOutputAndTheChangesAsTypedArrays)
{
    // A square, a copy of point 1, a bent quad over it, a one-point polygon.
    Scene scene;
    scene.layers[0] = make_mesh({{10, 20, 30},
                                 {11, 20, 30},
                                 {11, 21, 30},
                                 {10, 21, 30},
                                 {11, 20, 30},
                                 {12, 20, 30},
                                 {12, 21, 31}},
                                {{0, 1, 2, 3}, {4, 5, 6, 2}, {6}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine, {"SEL_POLYGON SET NVLT 3", "DELETE", "MERGEPOINTS 0",
                       "SEL_POLYGON SET NONPLANAR", "TRIPLE"});
    const Page page = page_of(scene, log, {{"module", "m.p"}, {"input", "a</script>b.obj"}});
    const Mesh& m = scene.current();

    EXPECT_EQ(page.html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.html.find("</html>"), std::string::npos);
    EXPECT_NE(page.html.find("three.js"), std::string::npos) << "its licence travels with it";
    // The file name cannot end the data's script element early.
    EXPECT_EQ(page.script("report-summary").find("</"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(page.script("report-summary"))["input"], "a</script>b.obj");
    const nlohmann::json meta = page.meta();
    EXPECT_EQ(meta["steps"].size(), engine.reports().size());
    EXPECT_EQ(meta["steps"][1]["report"], engine.reports()[1]);
    EXPECT_EQ(meta["mesh"]["polygons"], m.polygon_count());
    EXPECT_EQ(meta["mesh"]["sizes"], "u8");
    EXPECT_FALSE(meta["simplified"]);

    // Positions relative to the centre of everything drawn, as floats.
    const double cx = meta["center"][0], cy = meta["center"][1], cz = meta["center"][2];
    EXPECT_DOUBLE_EQ(cx, 11);
    EXPECT_DOUBLE_EQ(cy, 20.5);
    EXPECT_DOUBLE_EQ(cz, 30.5);
    const auto pos = page.block<float>("mesh-positions");
    ASSERT_EQ(pos.size(), 3 * m.point_count());
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        EXPECT_FLOAT_EQ(pos[3 * i], static_cast<float>(m.points[i].x - cx));
        EXPECT_FLOAT_EQ(pos[3 * i + 2], static_cast<float>(m.points[i].z - cz));
    }
    EXPECT_EQ(page.block<std::uint32_t>("mesh-indices"), m.poly_points);
    const auto sizes = page.block<std::uint8_t>("mesh-sizes");
    ASSERT_EQ(sizes.size(), m.polygon_count());
    for (std::size_t p = 0; p < sizes.size(); ++p)
        EXPECT_EQ(sizes[p], m.polygon_size(p));

    // Per element: short, merged, non-planar, split, two triangles.
    const auto kind = page.block<std::uint8_t>("el-kind");
    ASSERT_EQ(kind.size(), log.size());
    const auto output = page.block<std::uint32_t>("el-output");
    const auto input = page.block<std::uint32_t>("el-input");
    const auto first = page.block<std::uint32_t>("el-first");
    const auto count = page.block<std::uint8_t>("el-count");
    const auto points = page.block<std::uint32_t>("el-points");
    const auto extra = page.block<float>("el-extra");
    const std::size_t tri = log.size() - 1;
    ASSERT_EQ(kind[tri], static_cast<std::uint8_t>(ChangeKind::TriangleMade));
    EXPECT_EQ(output[tri], m.polygon_count() - 1);
    EXPECT_EQ(count[tri], 0u) << "a triangle is drawn from the output itself";
    EXPECT_EQ(input[0], 2u); // the one-point polygon
    // The merged group keeps its positions (where the points were); the short
    // polygon's point is still in the output and is referred to by number.
    ASSERT_EQ(kind[1], static_cast<std::uint8_t>(ChangeKind::PointsMerged));
    ASSERT_EQ(count[1], 2u);
    ASSERT_NE(points[first[1] + 1] & 0x80000000u, 0u);
    EXPECT_FLOAT_EQ(extra[3 * (points[first[1] + 1] & 0x7fffffffu)], 0.0f); // x 11, less the centre
    EXPECT_EQ(points[first[0]], 5u); // point 6 is point 5 once 4 merged away
    // Beside each listed point, its number in the input.
    const auto points_input = page.block<std::uint32_t>("el-points-input");
    ASSERT_EQ(points_input.size(), points.size());
    EXPECT_EQ(points_input[first[0]], 6u);
    EXPECT_EQ(points_input[first[1]], 1u);
    EXPECT_EQ(points_input[first[1] + 1], 4u);
    // The bent quad, logged after the merge renumbered its points: (4 5 6 2)
    // as read, (1 4 5 2) when it was logged.
    ASSERT_EQ(kind[2], static_cast<std::uint8_t>(ChangeKind::NonPlanarFace));
    ASSERT_EQ(count[2], 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(points_input.begin() + first[2],
                                         points_input.begin() + first[2] + 4),
              (std::vector<std::uint32_t>{1, 5, 6, 2}));
    // The split face shares the non-planar face's points.
    ASSERT_EQ(kind[3], static_cast<std::uint8_t>(ChangeKind::FaceSplit));
    EXPECT_EQ(first[3], first[2]);
    EXPECT_EQ(count[3], 4u);
}

TEST(ReportPage, WideTypesOnlyWhereNeeded)
{
    Scene scene;
    std::vector<Vec3> ring;
    std::vector<std::uint32_t> all;
    for (int i = 0; i < 300; ++i) {
        ring.push_back({static_cast<double>(i), static_cast<double>(i % 7), 0});
        all.push_back(static_cast<std::uint32_t>(i));
    }
    scene.layers[0] = make_mesh(ring, {all});
    ChangeLog log;
    const Page page = page_of(scene, log);
    EXPECT_EQ(page.meta()["mesh"]["sizes"], "u16");
    EXPECT_EQ(page.block<std::uint16_t>("mesh-sizes"), (std::vector<std::uint16_t>{300}));
    EXPECT_TRUE(page.block<std::uint8_t>("el-kind").empty());

    report::ReportInput in;
    in.after = &scene;
    in.log = &log;
    in.full_detail_polygons = 0;
    std::ostringstream out;
    report::write_page(out, in, {});
    EXPECT_TRUE(Page{out.str()}.meta()["simplified"]);
}

TEST(ReportPage, LayersFollowOneAnotherAcrossManyChunks)
{
    // Two layers, the second large enough that each of its blocks is encoded
    // in several chunks: the second layer's indices count on from the first's
    // points, as the mesh files write them.
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    std::vector<Vec3> grid;
    fixtures::Polys quads;
    const std::uint32_t side = 120;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            grid.push_back({static_cast<double>(x), static_cast<double>(y), 0.25 * (x % 3)});
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x)
            quads.push_back(
                {y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x});
    scene.layers.push_back(make_mesh(grid, quads));
    const Page page = page_of(scene, ChangeLog{});

    std::vector<std::uint32_t> indices = scene.layers[0].poly_points;
    for (std::uint32_t i : scene.layers[1].poly_points)
        indices.push_back(3 + i);
    ASSERT_GT(indices.size() * 4, std::size_t{3} << 16) << "more than one chunk";
    EXPECT_EQ(page.block<std::uint32_t>("mesh-indices"), indices);
    const nlohmann::json meta = page.meta();
    const double cx = meta["center"][0], cz = meta["center"][2];
    const auto pos = page.block<float>("mesh-positions");
    ASSERT_EQ(pos.size(), 3 * (3 + grid.size()));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        ASSERT_FLOAT_EQ(pos[3 * (3 + i)], static_cast<float>(grid[i].x - cx)) << i;
        ASSERT_FLOAT_EQ(pos[3 * (3 + i) + 2], static_cast<float>(grid[i].z - cz)) << i;
    }
    const auto sizes = page.block<std::uint8_t>("mesh-sizes");
    ASSERT_EQ(sizes.size(), 1 + quads.size());
    EXPECT_EQ(sizes.front(), 3u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4), static_cast<long>(quads.size()));
}

TEST(ReportPage, ChangesOnALaterLayerAreNumberedInTheOutputOnly)
{
    // Layer 1 as read; layer 2, which no input file fills, with a duplicate
    // and a bent quad: its changes have output numbers counted on from layer
    // 1's, and no number of the input, not even for what they relate to.
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 2}});
    scene.layers.push_back(make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {2, 0, 0}},
                                     {{0, 1, 4}, {0, 1, 2, 3}, {0, 1, 4}}));
    scene.foreground = 1;
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    run_lines(engine, {"UNIFYPOLS", "SEL_POLYGON SET NONPLANAR", "TRIPLE"});
    const Page page = page_of(scene, log);

    const auto kind = page.block<std::uint8_t>("el-kind");
    const auto input = page.block<std::uint32_t>("el-input");
    const auto output = page.block<std::uint32_t>("el-output");
    const auto related = page.block<std::uint32_t>("el-related");
    ASSERT_EQ(kind.size(), 5u); // a duplicate, a non-planar face, its split, two triangles
    for (std::size_t e = 0; e < kind.size(); ++e) {
        EXPECT_EQ(input[e], ChangeLog::none) << e;
        EXPECT_EQ(related[e], ChangeLog::none) << e;
        const auto k = static_cast<ChangeKind>(kind[e]);
        if (k == ChangeKind::TriangleMade) {
            EXPECT_GE(output[e], 2u) << "after layer 1's two polygons";
        }
    }
    EXPECT_EQ(
        std::count(kind.begin(), kind.end(), static_cast<std::uint8_t>(ChangeKind::TriangleMade)),
        2);
    const auto points_input = page.block<std::uint32_t>("el-points-input");
    ASSERT_FALSE(points_input.empty());
    for (std::uint32_t n : points_input)
        EXPECT_EQ(n, ChangeLog::none) << "a point of layer 2 named in the input";
}

// The change log keeps the first records_kept commands, as the summary keeps
// its records: those after it neither grow the log nor are drawn, and since
// they may have renumbered anything, the changes shown get no output number.
TEST(ReportPage, TheChangeLogStopsAtTheRecordsKeptAndSaysHowManyMore)
{
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {2, 0, 0}},
                                {{0, 1, 2, 3}, {0, 1, 4}});
    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    // Each round selects the bent quad anew: one element in two commands.
    struct Case {
        std::size_t rounds, not_logged;
        bool numbered; // the kept polygon's output number given
    };
    const Case cases[] = {{records_kept / 2, 0, true}, {records_kept / 2 + 2, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rounds);
        log.clear();
        for (std::size_t i = 0; i < c.rounds; ++i)
            run_lines(engine, {"SEL_POLYGON CLEAR NONPLANAR", "SEL_POLYGON SET NONPLANAR"});
        EXPECT_EQ(log.steps.size(), records_kept);
        EXPECT_EQ(log.steps_not_logged, c.not_logged);
        EXPECT_EQ(log.size(), records_kept / 2) << "the elements of the logged commands alone";
        const Page page = page_of(scene, log);
        EXPECT_EQ(page.meta()["steps"].size(), records_kept);
        EXPECT_EQ(page.meta()["steps_not_logged"], c.not_logged);
        const auto output = page.block<std::uint32_t>("el-output");
        ASSERT_EQ(output.size(), records_kept / 2);
        EXPECT_EQ(output.back(), c.numbered ? 0u : ChangeLog::none);
    }
}

TEST(ReportPage, AnEmptyRunStillMakesAPage)
{
    Scene scene;
    report::ReportInput in; // no scene, no log
    std::ostringstream out;
    report::write_page(out, in, {{"module", "\xff\xfe.p"}}); // not UTF-8: replaced, not refused
    const Page page{out.str()};
    EXPECT_EQ(page.meta()["mesh"]["points"], 0);
    EXPECT_TRUE(page.block<float>("mesh-positions").empty());
    EXPECT_EQ(nlohmann::json::parse(page.script("report-summary"))["module"], "\ufffd\ufffd.p");
    // The first part ends with its mark, where the summary follows.
    EXPECT_NE(page.html.find(std::string(report::page_start_end) + "<script"), std::string::npos);
}

} // namespace
