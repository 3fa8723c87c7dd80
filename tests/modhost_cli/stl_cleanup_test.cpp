// The clean-up on STL files as scripts/make_meshes.py makes them (a height
// field, every facet with corners of its own, binary headers that start with
// `solid` too): `modhost run` merges the soup into a mesh and writes back
// every facet as it was, normal, attribute word and header included, in the
// input's encoding; `convert` in the same format is an identity; a file that
// cannot be read leaves no output.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "generated_meshes.h"
#include "io/mesh_io.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using StlCleanup = modhost_test::GeneratedMeshes;

TEST_F(StlCleanup, MergesTheSoupAndWritesEveryFacetBackAsItWas)
{
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"binary.stl", "--polygons 200 --attributes"},
        {"solid.stl", "--polygons 200 --attributes --stl-header 'solid field, binary'"},
        {"text.stl", "--polygons 200 --format stl-ascii"},
    };
    for (const auto& c : cases) {
        const std::string in = make(c.name, c.options), out = (dir_ / "out.stl").string();
        const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
        ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        modhost::Scene before, after, merged;
        std::string error;
        ASSERT_TRUE(modhost::read_mesh(in, &before, &error)) << error;
        ASSERT_TRUE(modhost::read_mesh(out, &after, &error)) << error;
        // 10 x 10 cells, two triangles each, three corners of its own each.
        EXPECT_EQ(before.current().polygon_count(), 200u) << c.name;
        EXPECT_EQ(before.current().points.size(), 600u) << c.name;
        // Every corner, normal, word and the header as they came in.
        EXPECT_EQ(after.current().points, before.current().points) << c.name;
        EXPECT_EQ(after.current().attrs, before.current().attrs) << c.name;
        if (std::string(c.name) != "text.stl") {
            EXPECT_EQ(slurp(out), slurp(in)) << c.name;
        }
        // The clean-up as a PLY: the merged mesh (121 points), with the facet values.
        const std::string ply = (dir_ / "out.ply").string();
        ASSERT_EQ(modhost({"run", FERROW_MODULE, in, "-o", ply}).exit_code, 0);
        ASSERT_TRUE(modhost::read_mesh(ply, &merged, &error)) << error;
        EXPECT_EQ(merged.current().points.size(), 121u) << c.name;
        EXPECT_EQ(merged.current().polygon_count(), 200u) << c.name;
        EXPECT_NE(merged.current().attrs.find_polygon("nz"), nullptr) << c.name;
        // And convert in the same format is an identity.
        const std::string same = (dir_ / "same.stl").string();
        ASSERT_EQ(modhost({"convert", in, same}).exit_code, 0);
        modhost::Scene converted;
        ASSERT_TRUE(modhost::read_mesh(same, &converted, &error)) << error;
        EXPECT_EQ(converted.current().points, before.current().points);
        EXPECT_EQ(converted.current().attrs, before.current().attrs);
        if (std::string(c.name) != "text.stl") {
            EXPECT_EQ(slurp(same), slurp(in)) << c.name;
        }
    }
}

// An ASCII STL in each number form writers use ("%f", "%.6e", "%g", "%.17g"
// and Python's shortest text): convert STL to STL gives it back byte for
// byte, and the clean-up merges the soup with every corner and normal exact.
TEST_F(StlCleanup, AsciiInEachNumberFormComesBackByteForByteAndExactAfterTheCleanUp)
{
    for (const char* form : {"", "%f", "%.6e", "%g", "%.17g"}) {
        const std::string options =
            std::string("--polygons 200 --format stl-ascii") +
            (*form ? std::string(" --number-format '") + form + "'" : std::string());
        SCOPED_TRACE(options);
        const std::string in = make("text.stl", options), same = (dir_ / "same.stl").string();
        ASSERT_EQ(modhost({"convert", in, same}).exit_code, 0);
        EXPECT_EQ(slurp(same), slurp(in));

        const std::string out = (dir_ / "out.stl").string(), ply = (dir_ / "out.ply").string();
        const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const modhost::Scene before = read(in), after = read(out);
        EXPECT_EQ(after.current().points, before.current().points);
        for (const char* n : {"nx", "ny", "nz"}) {
            ASSERT_NE(after.current().attrs.find_polygon(n), nullptr);
            EXPECT_EQ(*after.current().attrs.find_polygon(n),
                      *before.current().attrs.find_polygon(n));
        }
        // The text of the clean-up's file is the input's: its facets were
        // written back as they came.
        EXPECT_EQ(slurp(out), slurp(in));
        ASSERT_EQ(modhost({"run", FERROW_MODULE, in, "-o", ply}).exit_code, 0);
        EXPECT_EQ(read(ply).current().points.size(), 121u);
    }
}

TEST_F(StlCleanup, ABadFileIsRefusedAndNothingIsWritten)
{
    std::string bytes = slurp(make("in.stl", "--polygons 8"));
    bytes.resize(bytes.size() - 1); // the count claims more than the file holds
    std::ofstream(dir_ / "cut.stl", std::ios::binary) << bytes;
    std::ofstream(dir_ / "four.stl") << "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                        "vertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\n";
    for (const char* name : {"cut.stl", "four.stl"}) {
        const modhost_test::ProcessResult r = modhost({"convert", name, "out.stl"});
        EXPECT_EQ(r.exit_code, 3) << name;
        EXPECT_NE(r.err.find(std::string(name) + (name[0] == 'c' ? ": byte 80: " : ":7: ")),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.stl")) << name;
    }
}

} // namespace
