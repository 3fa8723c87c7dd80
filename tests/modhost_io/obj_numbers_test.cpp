// The numbers of an OBJ file come back in the form each column had: a `v`
// line's x, y, z and the numbers after them, a `vt`'s and a `vn`'s, each in
// its own form; a value its form cannot give back is written in the shortest
// text, and every value reads back as the one stored.
#include <bit>
#include <cstdio>

#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

std::string written(const Scene& scene) { return test::written(scene, MeshFormat::Obj); }

Scene read_text(const std::string& text, std::size_t piece = 0)
{
    Scene scene;
    std::string error;
    ReadOptions options;
    std::vector<std::string> warnings;
    options.warnings = &warnings;
    options.piece_size = piece;
    EXPECT_TRUE(read_obj(text, "n.obj", &scene, &error, options)) << error;
    return scene;
}

// The bits of every value a layer holds: positions, the numbers after them,
// texture coordinates and normals.
std::vector<std::uint64_t> value_bits(const Mesh& mesh)
{
    std::vector<std::uint64_t> bits = point_bits(mesh);
    auto add = [&](const ValueMap& m) {
        for (std::size_t r = 0; r < m.rows(); ++r)
            for (std::uint32_t c = 0; c < m.components; ++c)
                bits.push_back(std::bit_cast<std::uint64_t>(m.get(r, c)));
    };
    for (const ValueMap& m : mesh.attrs.point)
        add(m);
    for (const CornerMap& c : mesh.attrs.corner)
        add(c.values);
    return bits;
}

const std::string faces = "f 1 2 3\n";

TEST(ObjNumbers, EachColumnKeepsItsForm)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"%.6f", "v 1.000000 -2.500000 0.000000\nv 0.333333 10.000000 -0.000001\nv 2.000000 "
                 "3.000000 4.000000\n" +
                     faces},
        {"Python's repr", "v 1.0 -2.5 0.0\nv 0.1 1e-05 1e+16\nv 123456.789 -0.0 3.0\n" + faces},
        {"%g", "v 1 -2.5 0\nv 0.333333 1e-05 1.23457e+06\nv 100000 -0.0001 7\n" + faces},
        {"%e, two-digit exponents",
         "v 1.000000e+00 -2.500000e-01 0.000000e+00\nv 3.333333e-01 1.000000e+10 "
         "-7.000000e+02\nv 1.500000e+00 2.000000e+00 3.000000e+00\n" +
             faces},
        {"%e, Windows' three-digit exponents",
         "v 1.000000e+000 -2.500000e-001 0.000000e+000\nv 3.333333e-001 1.000000e+010 "
         "-7.000000e+002\nv 1.500000e+000 2.000000e+000 3.000000e+000\n" +
             faces},
        {"%G, upper case", "v 1 2.5E-05 3\nv 4E+20 5 6\nv 7 8 9\n" + faces},
        // Each column its own form: the writer must not take one for another.
        {"a form per column",
         "v 1.000000 1.0 1.00e+00\nv 2.500000 0.5 2.50e-01\nv 0.000000 3.0 -1.00e+02\n" + faces},
        {"mixed forms within a column, kept value by value",
         "v 1.0 2.50 3\nv 1.000000 .5 +4\nv 1e+00 5. 0.125\nv 2 1e-005 -0.0\n" + faces},
        {"words for values that are no finite number",
         "v nan 1.5 -inf\nv 0.5 NaN inf\nv 1.5 2.5 3.5\n" + faces},
        {"the numbers after a point, a column each",
         "v 1.0 2.0 3.0 0.500000 1 0.25\nv 4.0 5.0 6.0 1.000000 0 0.5\nv 7.0 8.0 9.0\n" + faces},
        {"vt and vn columns",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.000000 1.0 0\nvt 0.500000 0.5 1\nvt 1.000000 0.0 "
         "0\nvn 0.0 0.00 1.000e+00\nvn 0.6 0.80 0.000e+00\nf 1/1/1 2/2/2 3/3/1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = read_text(c.text);
        EXPECT_EQ(written(scene), c.text);
        // Read in pieces, a token's bytes past the piece unseen: the same.
        for (std::size_t piece : {1, 5, 16})
            EXPECT_EQ(written(read_text(c.text, piece)), c.text) << piece;
    }
}

// Past 17 digits a double's text is its exact decimal expansion: a column
// written that way ("%.20f", numpy's "%.18e", "%.6f" of 1e20) comes back
// byte for byte (a %g of more than 17 digits does not: its shape is the
// value's, and it is written in the shortest text). Digits past the
// double's that were someone else's cannot come back; the value does,
// written once and again.
TEST(ObjNumbers, DigitsPastADoubleComeBackWhereTheyAreItsExpansion)
{
    auto line = [](const char* format, double x, double y, double z) {
        char text[256];
        const int n = std::snprintf(text, sizeof text, format, x, y, z);
        return "v " + std::string(text, static_cast<std::size_t>(n)) + "\n";
    };
    for (const char* format : {"%.20f %.20f %.20f", "%.18e %.18e %.18e", "%.6f %.6f %.6f"}) {
        SCOPED_TRACE(format);
        const std::string text = line(format, 0.1, -2.0 / 3, 1e-3) +
                                 line(format, 12345.678, 1e20, 0) +
                                 line(format, 1.0 / 7, 3e25, -0.3) + faces;
        EXPECT_EQ(written(read_text(text)), text);
    }
    for (const std::string& text : {
             "v 0 0 0\nv 333333333333333333333333333333333333330 0 0\nv 1 0 0\n" + faces,
             "v 0 0 0\nv 3333333.33333333333330 0 0\nv 1 0 0\n" + faces,
             "v 0 0 0\nv 12222222222222222222222222222222222222222222222222 0 0\nv 1 0 0\n" + faces,
             "v 0.00000000000000000000 0 0\nv 0.12345678901234567891 0 0\nv 1 0 0\n" + faces,
         }) {
        SCOPED_TRACE(text);
        const Scene scene = read_text(text);
        const Scene once = read_text(written(scene));
        EXPECT_EQ(value_bits(once.current()), value_bits(scene.current()));
        EXPECT_EQ(value_bits(read_text(written(once)).current()), value_bits(scene.current()));
    }
}

// A column of mixed forms writes each number in its own form where that
// gives back its text. One with more digits than its double holds cannot be:
// it is written in the shortest text, and the file written again is the
// same ("16666666660.299999", its "%.6f", would be read in "%.17g", which
// writes "3E-005" otherwise).
TEST(ObjNumbers, AMixedNumberItsFormCannotWriteAsItIsIsWrittenShortest)
{
    const std::string text = "v 3E-005 0 0\nv 00 0 0\nv 16666666660.300000 0 0\n" + faces;
    const Scene scene = read_text(text);
    const std::string once = written(scene);
    EXPECT_EQ(once, "v 3E-005 0 0\nv 0 0 0\nv 16666666660.3 0 0\n" + faces);
    EXPECT_EQ(written(read_text(once)), once);
    // Its digits are kept where the double holds them.
    const std::string held = "v 3E-005 0 0\nv 00 0 0\nv 16666666660.500000 0 0\n" + faces;
    EXPECT_EQ(written(read_text(held)),
              "v 3E-005 0 0\nv 0 0 0\nv 16666666660.500000 0 0\n" + faces);
}

// Values no longer those the file had: each written in its column's form
// where that gives it back, else in the shortest text; read back, the same
// bits.
TEST(ObjNumbers, AValueItsFormCannotGiveBackIsWrittenShortest)
{
    Scene scene = read_text("v 1.00 2.000000 3.0e+00\nv 4.00 5.000000 6.0e+00\n"
                            "v 7.00 8.000000 9.0e+00\n" +
                            faces);
    Mesh& m = scene.current();
    m.points[0] = {0.125, 1e-9, 0.1234}; // none fits its form
    m.points[1] = {-2.5, 0.5, -7e10};    // each fits
    m.points[2] = {1e20, 2.0 / 3, 0.123};
    const std::string out = written(scene);
    EXPECT_EQ(out, "v 0.125 1e-09 0.1234\nv -2.50 0.500000 -7.0e+10\n"
                   "v 100000000000000000000.00 0.6666666666666666 0.123\n" +
                       faces);
    EXPECT_EQ(value_bits(read_text(out).current()), value_bits(m));
}

// After MERGEPOINTS the merged point stands at the group's smallest position:
// a value of a column that mixed forms, written in the column's form only
// where that gives it back.
TEST(ObjNumbers, AfterMergingTheTextReadsBackAsTheStoredValue)
{
    Scene scene = read_text("v 0.50 1.00 2.00\nv 0.4999999 1.00 2.00\nv 3.00 1.00 2.00\n"
                            "v 4.00 5.00 6.00\nf 1 3 4\nf 2 3 4\n");
    Mesh& m = scene.current();
    merge_points(m, Targets::Visible, 0.001);
    ASSERT_EQ(m.point_count(), 3u);
    ASSERT_EQ(m.points[0].x, 0.4999999);
    const std::string out = written(scene);
    EXPECT_EQ(out, "v 0.4999999 1.00 2.00\nv 3.00 1.00 2.00\nv 4.00 5.00 6.00\nf 1 2 3\nf 1 2 3\n");
    EXPECT_EQ(value_bits(read_text(out).current()), value_bits(m));
}

// Once points went, a column's values are no longer the ones its forms per
// value were found for: the column is written in the form most of them had.
TEST(ObjNumbers, AColumnOfMixedFormsTakesItsMostFormOnceItsRowsChanged)
{
    const std::string text = "v 1.0 0 0\nv 2.50 0 0\nv 3.0 0 0\nv 4.0 1 0\nf 2 3 4\n";
    EXPECT_EQ(written(read_text(text)), text);
    Scene scene = read_text(text);
    Mesh& m = scene.current();
    m.point_flags[0] |= FLAG_SELECTED;
    delete_points(m, Targets::Selected);
    ASSERT_EQ(m.point_count(), 3u);
    EXPECT_EQ(written(scene), "v 2.5 0 0\nv 3.0 0 0\nv 4.0 1 0\nf 1 2 3\n");
}

} // namespace
} // namespace modhost::test
