// After the clean-up no face of fewer than three points is left, in any
// format: meshes of scripts/make_meshes.py with its degenerate polygons and
// slivers (triangles with two corners at one place), read from and written to
// OBJ, ASCII PLY and binary PLY. The summary counts the polygons merging
// removed, and the points and polygons the output file holds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "generated_meshes.h"
#include "io/mesh_io.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> flags; // for the generator, or for modhost run
};
const Format inputs[] = {{"obj", "in.obj", {"--format", "obj"}},
                         {"ply", "in.ply", {"--format", "ply"}},
                         {"ply-binary", "in.ply", {"--format", "ply-binary"}}};
const Format outputs[] = {{"obj", "out.obj", {}},
                          {"ply", "out.ply", {"--ply-ascii"}},
                          {"ply-binary", "out.ply", {"--ply-binary"}}};

std::size_t distinct_places(const modhost::Mesh& m, std::size_t p)
{
    std::set<std::tuple<double, double, double>> places;
    for (std::uint32_t k = 0; k < m.polygon_size(p); ++k) {
        const modhost::Vec3& v = m.points[m.polygon(p)[k]];
        places.insert({v.x, v.y, v.z});
    }
    return places.size();
}

modhost::Scene read(const std::string& path)
{
    modhost::Scene scene;
    std::string error;
    EXPECT_TRUE(modhost::read_mesh(path, &scene, &error)) << error;
    return scene;
}

class ShortPolygons : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "modhost-short-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_P(ShortPolygons, NoFaceOfFewerThanThreePointsComesOutInAnyFormat)
{
    for (const Format& in : inputs) {
        const std::string input = (dir_ / in.file).string();
        std::string make = modhost_test::make_meshes_command(
            input, std::string("--polygons 3000 --seed 2 --defects 3 --slivers 1 ") + GetParam());
        for (const std::string& f : in.flags)
            make += " " + f;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const modhost::Mesh before = read(input).current();
        // The faces of three or more corners over fewer than three places:
        // the slivers, which the clean-up's DELETE of short polygons misses.
        std::size_t slivers = 0;
        for (std::size_t p = 0; p < before.polygon_count(); ++p)
            slivers += before.polygon_size(p) >= 3 && distinct_places(before, p) < 3;
        ASSERT_GT(slivers, 100u) << in.name;

        for (const Format& out : outputs) {
            const std::string at = std::string(in.name) + " to " + out.name;
            const std::string output = (dir_ / out.file).string();
            std::vector<std::string> args{"run", FERROW_MODULE, input, "-o", output, "--json"};
            args.insert(args.end(), out.flags.begin(), out.flags.end());
            const modhost_test::ProcessResult r =
                modhost_test::run_process(MODHOST_EXE, args, dir_);
            ASSERT_EQ(r.exit_code, 0) << at << ": " << r.err;
            const modhost::Mesh after = read(output).current();
            for (std::size_t p = 0; p < after.polygon_count(); ++p)
                ASSERT_GE(distinct_places(after, p), 3u) << at << ": polygon " << p + 1;

            const nlohmann::json j = nlohmann::json::parse(r.out);
            std::string merge;
            for (const auto& c : j["commands"])
                if (c["command"] == "MERGEPOINTS")
                    merge = c["action"];
            const std::regex fell(R"(; (\d+) polygons fell below three points and were removed$)");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(merge, m, fell)) << at << ": " << merge;
            EXPECT_EQ(std::stoul(m[1]), slivers) << at;
            // What the summary says the output holds, it holds: more points
            // than the mesh where a seam is split again (PLY holds texture
            // coordinates per point; OBJ per corner, as an OBJ input gave them).
            EXPECT_EQ(j["after"]["points"], after.point_count()) << at;
            EXPECT_EQ(j["after"]["polygons"], after.polygon_count()) << at;
            const std::size_t mesh_points = j["commands"].back()["after"]["points"];
            const bool split = std::string(GetParam()) == "--attributes" &&
                               (std::string(in.name) != "obj" || std::string(out.name) != "obj");
            if (split)
                EXPECT_GT(after.point_count(), mesh_points) << at;
            else
                EXPECT_EQ(after.point_count(), mesh_points) << at;
        }
    }
}

// With texture coordinates the coincident copies carry their own: a seam,
// which MERGEPOINTS keeps as corner values and every writer splits again.
INSTANTIATE_TEST_SUITE_P(Meshes, ShortPolygons, ::testing::Values("", "--attributes"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "plain" : "with_seams");
                         });

} // namespace
