// The clean-up on OFF files as scripts/make_meshes.py makes them (a grid of
// quads with an unwelded seam, duplicate faces and two-point faces) in each
// variant: `modhost run` welds the seam, drops the defects and triangulates
// the bent quads, and every
// corner keeps its point's values and every face its colour, in the file's
// variant and colour form; `convert` OFF to OFF is an identity; a file that
// cannot be read leaves no output.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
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

using Key = std::vector<double>;

// Every corner's position with all its point's values.
std::set<Key> corners(const modhost::Mesh& m)
{
    std::set<Key> keys;
    for (std::uint32_t q : m.poly_points) {
        Key k = {m.points[q].x, m.points[q].y, m.points[q].z};
        for (const modhost::ValueMap& v : m.attrs.point)
            k.push_back(v.get(q, 0));
        keys.insert(k);
    }
    return keys;
}

// Every face's corner positions with its colour.
struct Face {
    std::set<Key> corners;
    Key colour;
};
std::vector<Face> faces(const modhost::Mesh& m)
{
    std::vector<Face> out;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        Face f;
        for (std::uint32_t k = 0; k < m.polygon_size(p); ++k) {
            const modhost::Vec3& v = m.points[m.polygon(p)[k]];
            f.corners.insert({v.x, v.y, v.z});
        }
        for (const modhost::ValueMap& v : m.attrs.polygon)
            f.colour.push_back(v.get(p, 0));
        out.push_back(f);
    }
    return out;
}
// Whether a face of `before` has the colour and all the corners of `f`: a
// triangle the clean-up made of a bent quad keeps the quad's colour.
bool from_a_face(const Face& f, const std::vector<Face>& before)
{
    return std::any_of(before.begin(), before.end(), [&](const Face& b) {
        return b.colour == f.colour && std::includes(b.corners.begin(), b.corners.end(),
                                                     f.corners.begin(), f.corners.end());
    });
}

using OffCleanup = modhost_test::GeneratedMeshes;

TEST_F(OffCleanup, WeldsTheGridAndKeepsEveryValueInTheFilesVariant)
{
    const struct {
        const char* options;
        const char* keyword;
    } cases[] = {
        {"--format off", "OFF\n"},
        {"--format coff --off-face-colours int", "COFF\n"},
        {"--format coff --off-colours float --off-inline", "COFF 121 200 0\n"},
        {"--format noff --off-face-colours float", "NOFF\n"},
        {"--format cnoff", "CNOFF\n"},
        {"--format stoff", "STOFF\n"},
        {"--format 4off", "4OFF\n"},
        {"--format stcnoff --off-face-colours int --off-colours float", "STCNOFF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string in = make("in.off", std::string("--polygons 100 ") + c.options);
        const std::string out = (dir_ / "out.off").string();
        const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const modhost::Scene before = read(in), after = read(out);
        const modhost::Mesh &b = before.current(), &a = after.current();
        // 10 x 10 quads over 121 points and their copies along the seams,
        // 5 faces again turned round, 2 two-point faces.
        EXPECT_EQ(b.polygon_count(), 107u);
        EXPECT_GT(b.points.size(), 121u);
        EXPECT_EQ(a.points.size(), 121u);
        EXPECT_EQ(a.polygon_count(), 200u); // the bent quads as triangles
        EXPECT_EQ(corners(a), corners(b));
        const std::vector<Face> faces_before = faces(b);
        for (const Face& f : faces(a))
            EXPECT_TRUE(from_a_face(f, faces_before)) << "a face with a colour it never had";
        for (std::size_t k = 0; k < b.attrs.point.size(); ++k) {
            EXPECT_EQ(a.attrs.point[k].name, b.attrs.point[k].name);
            EXPECT_EQ(a.attrs.point[k].type, b.attrs.point[k].type);
        }
        EXPECT_EQ(a.attrs.polygon.size(), b.attrs.polygon.size());
        for (std::size_t k = 0; k < b.attrs.polygon.size(); ++k)
            EXPECT_EQ(a.attrs.polygon[k].type, b.attrs.polygon[k].type);
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find(std::string("\n") + c.keyword), std::string::npos);

        // convert OFF to OFF: the same mesh and values.
        const std::string same = (dir_ / "same.off").string();
        ASSERT_EQ(modhost({"convert", in, same}).exit_code, 0);
        const modhost::Scene converted = read(same);
        EXPECT_EQ(converted.current().points, b.points);
        EXPECT_EQ(converted.current().poly_points, b.poly_points);
        EXPECT_EQ(converted.current().attrs, b.attrs);
        // And through PLY back to OFF.
        const std::string ply = (dir_ / "mid.ply").string(), back = (dir_ / "back.off").string();
        ASSERT_EQ(modhost({"convert", in, ply}).exit_code, 0);
        ASSERT_EQ(modhost({"convert", ply, back}).exit_code, 0);
        const modhost::Scene round = read(back);
        EXPECT_EQ(round.current().points, b.points);
        EXPECT_EQ(round.current().attrs.point, b.attrs.point);
        EXPECT_EQ(round.current().attrs.polygon, b.attrs.polygon);
    }
}

// The number forms writers use ("%f", "%.6e", "%g", "%.17g" and Python's
// shortest text), in every column of a point and a face: convert OFF to OFF
// gives the file back byte for byte, comments included, and the clean-up
// keeps every value bit for bit.
TEST_F(OffCleanup, EachNumberFormComesBackByteForByteAndExactAfterTheCleanUp)
{
    const char* const variants[] = {
        "--format off",
        "--format stcnoff --off-colours float --off-face-colours float",
        "--format 4off --off-face-colours int --off-inline",
    };
    for (const char* form : {"", "%f", "%.6e", "%g", "%.17g"})
        for (const char* variant : variants) {
            const std::string options =
                std::string("--polygons 100 ") + variant +
                (*form ? std::string(" --number-format '") + form + "'" : std::string());
            SCOPED_TRACE(options);
            const std::string in = make("in.off", options);
            const std::string same = (dir_ / "same.off").string();
            ASSERT_EQ(modhost({"convert", in, same}).exit_code, 0);
            EXPECT_EQ(slurp(same), slurp(in));

            const std::string out = (dir_ / "out.off").string();
            const modhost_test::ProcessResult r = modhost({"run", FERROW_MODULE, in, "-o", out});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const modhost::Scene before = read(in), after = read(out);
            EXPECT_EQ(after.current().points.size(), 121u);
            EXPECT_EQ(corners(after.current()), corners(before.current()));
            const std::vector<Face> faces_before = faces(before.current());
            for (const Face& f : faces(after.current()))
                EXPECT_TRUE(from_a_face(f, faces_before)) << "a face with a colour it never had";
            // The comments the file had are written again.
            EXPECT_NE(slurp(out).find("# a grid of 10 x 10 quads\n"), std::string::npos);
        }
}

TEST_F(OffCleanup, ABadFileIsRefusedAndNothingIsWritten)
{
    std::ofstream(dir_ / "short.off") << "OFF\n3 1 0\n0 0 0\n1 0 0\n";
    std::ofstream(dir_ / "missing.off") << "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n";
    for (const auto& [name, where] :
         {std::pair{"short.off", "short.off:2: "}, std::pair{"missing.off", "missing.off:6: "}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"convert", name, "out.off"},
              std::vector<std::string>{"run", FERROW_MODULE, name, "-o", "out.off"}}) {
            const modhost_test::ProcessResult r = modhost(args);
            EXPECT_EQ(r.exit_code, 3) << name;
            EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir_ / "out.off")) << name;
        }
    }
}

} // namespace
