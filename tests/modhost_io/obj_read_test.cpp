// Reading OBJ: every statement the mesh keeps, and what is dropped on the way.
#include <sys/stat.h>

#include <sys/stat.h>

#include <cfloat>
#include <cstdlib>
#include <thread>

#include "io_test_util.h"

namespace modhost::test {
namespace {

// One row of the parameterized test: `text` is written to a file and read back, and `points` and
// `polys` are what the mesh must then hold, in file order. Indices in `text` count from 1, those
// in `polys` from 0, so `f 1 2 3` becomes {0, 1, 2}.
struct ObjCase {
    const char* name;
    const char* text;
    std::vector<Vec3> points;
    std::vector<Poly> polys;
};

// A row's position gives its test name, so a row put in the middle renumbers those after it. In
// the row on negative indices, `f -3 -2 -1` is read with three points and gives 0, 1, 2; after the
// fourth `v`, `f -1 -2 1` gives 4-1=3, 4-2=2 and 0. The same number can therefore name different
// points on different lines.
const ObjCase obj_cases[] = {
    {"faces of every size and the l and p elements",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\n"
     "f 1\nf 1 2\nf 1 2 3\nf 1 2 3 4\nf 1 2 3 4 5\nl 1 2 3\np 5\np 1 2\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}},
     {{{0}},
      {{0, 1}},
      {{0, 1, 2}},
      {{0, 1, 2, 3}},
      {{0, 1, 2, 3, 4}},
      {{0, 1, 2}, PolyKind::Line},
      {{4}, PolyKind::Points},
      {{0, 1}, PolyKind::Points}}},
    {"shared points stay shared",
     "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5 4\nf 2 3 6 5\nf 5 2 1\n",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
     {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{4, 1, 0}}}},
    {"negative indices count back from the last point so far",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 1\nl -4 -1\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {5, 5, 5}},
     {{{0, 1, 2}}, {{3, 2, 0}}, {{0, 3}, PolyKind::Line}}},
    {"texture and normal references are dropped",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
     "f 1/1 2/2 3/1\nf 1//1 2//1 3//1\nf 1/1/1 2/2/1 3/-1/-1\nl 1/1 2/2\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
     {{{0, 1, 2}}, {{0, 1, 2}}, {{0, 1, 2}}, {{0, 1}, PolyKind::Line}}},
    {"usemtl names the surface, g and o the part",
     "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
     "f 1 2 3\nusemtl Chrome Red\ng left arm\nf 1 2\nusemtl Rubber\no Wheel\np 3\n"
     "g\nusemtl Chrome Red\nf 3 2 1\nusemtl Default\ng left arm\nl 1 3\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
     {{{0, 1, 2}},
      {{0, 1}, PolyKind::Face, "Chrome Red", "left arm"},
      {{2}, PolyKind::Points, "Rubber", "Wheel"},
      {{2, 1, 0}, PolyKind::Face, "Chrome Red", ""},
      {{0, 2}, PolyKind::Line, "Default", "left arm"}}},
    {"corners that end in a slash are corners without the values after it",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/ 2/ 3/\nf 3// 2// 1//\nl 1/ 3//\n"
     "f 1/1/ 2/1/ 3/\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
     {{{0, 1, 2}}, {{2, 1, 0}}, {{0, 2}, PolyKind::Line}, {{0, 1, 2}}}},
    {"comments, blank lines, CRLF, tabs, continuations and free-form statements",
     "# a comment\r\n\r\n   \r\nv\t1 2 3 1.0\r\nv 4 5 6 0.5 0.5 0.5\r\n  # indented comment\n"
     "v 7 \\\n 8 9\ns 1\nvp 0.5\ncstype bezier\nf 1 2 \\\n 3 # trailing words\nf 3\t2\t1\r\n"
     "s off",
     {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
     {{{0, 1, 2}}, {{2, 1, 0}}}},
    {"points referenced before they are defined",
     "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 1 1 0\n",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
     {{{0, 1, 2}}}},
    {"an empty file is an empty mesh", "", {}, {}},
    {"a UTF-8 byte order mark",
     "\xEF\xBB\xBFv 1 2 3\np 1\n",
     {{1, 2, 3}},
     {{{0}, PolyKind::Points}}},
};

class ObjReadCase : public testing::TestWithParam<ObjCase> {};

// Reads a real file through read_mesh, where the two tests after it hand their text straight to
// read_obj.
TEST_P(ObjReadCase, GivesTheExpectedMesh)
{
    const ObjCase& c = GetParam();
    TempDir dir;
    std::string path = dir.write("case.obj", c.text);
    Scene scene;
    std::string error;
    // Has to be an ASSERT: after a failed read there may be no layer for current() to return.
    ASSERT_TRUE(read_mesh(path, &scene, &error)) << error;
    // Holds for the empty text as well: a file without statements still gives one layer, with an
    // empty mesh in it.
    ASSERT_EQ(scene.layers.size(), 1u);
    const Mesh& mesh = scene.current();
    expect_consistent(mesh);
    EXPECT_EQ(mesh.points, c.points);
    EXPECT_EQ(polygons_of(mesh), c.polys);
    // Reading must leave no flag set, selection included, on any point or polygon.
    for (std::uint8_t f : mesh.point_flags)
        EXPECT_EQ(f, 0);
    for (std::uint8_t f : mesh.poly_flags)
        EXPECT_EQ(f, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjReadCase, testing::ValuesIn(obj_cases),
                         [](const testing::TestParamInfo<ObjCase>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and the rows' own names have spaces and commas, so the index
                             // stands in: `case0` is the first row.
                             return "case" + std::to_string(info.index);
                         });

// "Default" and the empty part hold index 0 though no polygon here uses them. B then gets 1 and A
// gets 2, and the second `usemtl B` finds 1 again instead of adding an entry, hence 1, 2, 1.
TEST(ObjRead, SurfaceAndPartTablesStartWithTheDefaults)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_obj("v 0 0 0\nusemtl B\ng G\nf 1\nusemtl A\nf 1\nusemtl B\nf 1\n", "t.obj",
                         &scene, &error))
        << error;
    const Mesh& mesh = scene.current();
    EXPECT_EQ(mesh.surfaces, (std::vector<std::string>{"Default", "B", "A"}));
    EXPECT_EQ(mesh.parts, (std::vector<std::string>{"", "G"}));
    EXPECT_EQ(mesh.poly_surface, (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST(ObjRead, CoordinatesAreTheNearestDoubles)
{
    // Covers both signs, a missing leading digit, both exponent letters, more digits than a double
    // holds, and the ends of the range: 4.9e-324 is the smallest positive double and
    // 1.7976931348623157e308 the largest finite one.
    const char* numbers[] = {"0.1",
                             "-0",
                             "+2.5",
                             "1e-300",
                             "4.9e-324",
                             "1.7976931348623157e308",
                             "123456789.123456789",
                             "-.5",
                             "3.14159265358979323846",
                             "1E5"};
    std::string text;
    for (const char* n : numbers)
        text += std::string("v ") + n + " " + n + " " + n + "\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_obj(text, "n.obj", &scene, &error)) << error;
    // Checked before the loop, which indexes points by the position in `numbers`.
    ASSERT_EQ(scene.current().points.size(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        std::string n = numbers[i];
        double want = std::strtod(n.c_str(), nullptr);
        const Vec3& v = scene.current().points[i];
        // Compares bits because == takes -0 and 0 as equal and would let a lost sign through.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(want)) << n;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v.z), std::bit_cast<std::uint64_t>(want)) << n;
    }
}

TEST(ObjRead, FromAPipe)
{
    // Not a regular file, so not mapped: read in chunks as it comes.
    TempDir dir;
    std::string path = dir.file("pipe.obj");
    // Opening a FIFO for reading waits until something opens it for writing, and the other way
    // round, so the two ends need a thread each.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string text;
    // These lines come to about 229 kB, more than the 64 KiB a Linux pipe holds by default, so the
    // writer can't finish until the reader has taken part of the text.
    for (int i = 0; i < 20000; ++i)
        text += "v " + std::to_string(i) + " 0 0\n";
    text += "f 1 2 20000\n";
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << text; });
    Scene scene;
    std::string error;
    // The result is kept and asserted only after join(): a failing ASSERT returns from the test,
    // and destroying a thread that is still joinable ends the whole process.
    bool ok = read_mesh(path, &scene, &error);
    writer.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(scene.current().points.size(), 20000u);
    // The face names the last point, 20000 in the file and 19999 in the mesh, so points from the
    // first and the last of the stream must both be numbered right.
    EXPECT_EQ(polygons_of(scene.current()), (std::vector<Poly>{{{0, 1, 19999}}}));
}

} // namespace
} // namespace modhost::test
