// The clean-up does not depend on how a file stored its numbers: each planar
// primitive of scripts/make_meshes.py --shape, stored as binary PLY with float
// coordinates, as OBJ with 6 decimals and as ASCII PLY with every digit of the
// doubles, comes out of `modhost run` with the same polygons in each storage
// and with no face lost to TRIPLE; bent faces are split the same way in each.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "io/mesh_io.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

struct Storage {
    const char* name;
    const char* format;
    const char* file;
    const char* extra;
};
const Storage storages[] = {{"float32", "ply-float", "m.ply", ""},
                            {"6 decimals", "obj", "m.obj", "--decimals 6"},
                            {"double", "ply", "m.ply", ""}};

struct Cleaned {
    std::size_t polygons_in = 0;
    std::vector<modhost::Vec3> points_in;
    std::vector<std::uint32_t> starts, points; // the cleaned mesh's polygons
};

class Storages : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "modhost-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Makes the shape in the storage, cleans it up and reads the result back.
    Cleaned clean(const std::string& shape, const Storage& s)
    {
        const std::string in = (dir_ / s.file).string(), out = (dir_ / "out.obj").string();
        const std::string make = std::string(PYTHON3) + " " + MAKE_MESHES + " --quiet -o " + in +
                                 " --format " + s.format + " " + s.extra + " " + shape;
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        Cleaned c;
        modhost::Scene scene;
        std::string error;
        EXPECT_TRUE(modhost::read_mesh(in, &scene, &error)) << error;
        c.polygons_in = scene.current().polygon_count();
        c.points_in = scene.current().points;
        const modhost_test::ProcessResult r =
            modhost_test::run_process(MODHOST_EXE, {"run", FERROW_MODULE, in, "-o", out}, dir_);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        modhost::Scene cleaned;
        EXPECT_TRUE(modhost::read_mesh(out, &cleaned, &error)) << error;
        c.starts = cleaned.current().poly_start;
        c.points = cleaned.current().poly_points;
        return c;
    }

    // The shape in every storage: the same polygons out of each; returns the
    // polygon counts before and after.
    std::pair<std::size_t, std::size_t> same_in_every_storage(const std::string& shape)
    {
        // Each file holds its numbers as its storage rounds them: floats, six
        // decimals, or doubles of which some are neither.
        auto storage_of = [](const std::vector<modhost::Vec3>& points) {
            bool floats = true, decimals = true;
            for (const modhost::Vec3& v : points)
                for (double x : {v.x, v.y, v.z}) {
                    floats = floats && double(float(x)) == x;
                    decimals = decimals && std::fabs(x * 1e6 - std::round(x * 1e6)) < 1e-3;
                }
            return floats ? "float32" : decimals ? "6 decimals" : "double";
        };
        const Cleaned first = clean(shape, storages[0]);
        EXPECT_STREQ(storage_of(first.points_in), storages[0].name) << shape;
        for (const Storage& s : storages) {
            if (&s == &storages[0])
                continue;
            const Cleaned c = clean(shape, s);
            EXPECT_STREQ(storage_of(c.points_in), s.name) << shape;
            EXPECT_EQ(c.polygons_in, first.polygons_in) << shape << ", " << s.name;
            EXPECT_EQ(c.starts, first.starts) << shape << ", " << s.name;
            EXPECT_EQ(c.points, first.points) << shape << ", " << s.name;
        }
        return {first.polygons_in, first.starts.empty() ? 0 : first.starts.size() - 1};
    }

    fs::path dir_;
};

TEST_P(Storages, PlanarPrimitivesLoseNoFace)
{
    const std::string shape = GetParam();
    for (const char* place : {"--scale 1", "--scale 0.01", "--scale 0.01 --offset 1000",
                              "--scale 100 --offset -30", "--scale 3 --offset 1000"}) {
        const auto [in, out] = same_in_every_storage("--shape " + shape + " " + place);
        EXPECT_EQ(out, in) << shape << " " << place;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Storages,
                         ::testing::Values("cube", "sphere", "torus", "cylinder", "grid"),
                         [](const auto& info) { return std::string(info.param); });

class BentFaces : public Storages {};

TEST_P(BentFaces, AreSplitTheSameInEveryStorage)
{
    // 8 squares, each split into two triangles.
    const auto [in, out] = same_in_every_storage(GetParam());
    EXPECT_EQ(in, 8u);
    EXPECT_EQ(out, 16u) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Bends, BentFaces,
                         ::testing::Values("--shape lifted --lift 0.01",
                                           "--shape lifted --lift 0.01 --offset 1000",
                                           "--shape folded --angle 1",
                                           "--shape folded --angle 1 --offset 1000",
                                           "--shape folded --angle 5 --scale 0.01"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The clean-up of an ASCII PLY with six decimals writes the points it keeps
// with the same six decimals: each vertex row of the output is a row of the
// input, as the file had it.
class NumberText : public Storages {};

TEST_P(NumberText, SurvivingValuesKeepTheirDecimals)
{
    const std::string in = (dir_ / "in.ply").string(), out = (dir_ / "out.ply").string();
    const std::string make = std::string(PYTHON3) + " " + MAKE_MESHES + " --quiet -o " + in +
                             " --format ply --decimals 6 " + GetParam();
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const modhost_test::ProcessResult r =
        modhost_test::run_process(MODHOST_EXE, {"run", FERROW_MODULE, in, "-o", out}, dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto vertex_rows = [](const std::string& path) {
        std::ifstream file(path);
        std::string line;
        std::size_t count = 0;
        while (std::getline(file, line) && line != "end_header")
            if (line.rfind("element vertex ", 0) == 0)
                count = std::stoul(line.substr(15));
        std::vector<std::string> rows;
        while (rows.size() < count && std::getline(file, line))
            rows.push_back(line);
        return rows;
    };
    const std::vector<std::string> before = vertex_rows(in), after = vertex_rows(out);
    ASSERT_FALSE(after.empty());
    const std::set<std::string> known(before.begin(), before.end());
    const std::regex six(R"(-?\d+\.\d{6} -?\d+\.\d{6} -?\d+\.\d{6})");
    for (const std::string& row : after) {
        EXPECT_TRUE(std::regex_match(row, six)) << row;
        EXPECT_TRUE(known.count(row)) << row << " is no row of the input";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, NumberText,
                         ::testing::Values("--shape sphere", "--shape folded --angle 5",
                                           "--shape torus --scale 0.01 --offset 1000"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
