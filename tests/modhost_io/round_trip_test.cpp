// Writers and readers together: what is written reads back identically, in
// every format, and the bundled examples survive the trip too.
#include <cfloat>
#include <cmath>
#include <numbers>

#include "io_test_util.h"

namespace modhost::test {
namespace {

// Builds meshes in memory or reads the bundled examples, writes them out, reads the result back
// and compares the two. Points are mostly compared by their bits, polygons by their corners, kind
// and names. Most of the tests hold the text in a string and pick read_obj for Obj and read_ply
// for anything else, so a format added to this array needs those choices extended. The array feeds
// both the parameterised RoundTrip tests and the loop over the examples. The remaining tests pin
// exact output, or what one particular file holds.
const MeshFormat all_formats[] = {MeshFormat::Obj, MeshFormat::Ply, MeshFormat::PlyBinaryLittle,
                                  MeshFormat::PlyBinaryBig, MeshFormat::PlyAscii};

// The result becomes part of a test's name. GoogleTest accepts only letters, digits and
// underscores there and wants the names unique, so Ply and PlyAscii need different words.
std::string format_name(MeshFormat f)
{
    switch (f) {
    case MeshFormat::Obj: return "obj";
    case MeshFormat::Ply: return "ply_own";
    case MeshFormat::PlyAscii: return "ply_ascii";
    case MeshFormat::PlyBinaryLittle: return "ply_little";
    case MeshFormat::PlyBinaryBig: return "ply_big";
    case MeshFormat::Stl: return "stl_own";
    case MeshFormat::StlBinary: return "stl_binary";
    case MeshFormat::StlAscii: return "stl_ascii";
    case MeshFormat::Off: return "off";
    case MeshFormat::Gltf: return "gltf";
    case MeshFormat::Glb: return "glb";
    }
    // Reached only by a value without a case above. "?" is not allowed in a test name, so a format
    // added to all_formats needs a case here as well.
    return "?";
}

// Everything a mesh holds that a file keeps: awkward doubles, polygons of one,
// two and many points, all three kinds, several surfaces and parts.
Mesh awkward_mesh()
{
    // The third point holds the smallest subnormal, the negated smallest normal and the largest
    // finite double. 1e15 + 0.5 is exact, as doubles of that size lie 0.125 apart, and
    // 999.9999999999999 is the double just below 1000. Rounding to fewer digits would change them.
    std::vector<Vec3> points = {
        {0, 0, 0},
        {0.1, -0.0, 1.0 / 3.0},
        {4.9e-324, -2.2250738585072014e-308, DBL_MAX},
        {-DBL_MAX, 1e-300, 123456789.123456789},
        {std::numbers::pi, -std::numbers::e, 1e15 + 0.5},
        {-1000, 1000, 999.9999999999999},
    };
    // "wheel 1" puts a space inside a name. The last polygon repeats the corners and surface of
    // the third but has no part, so a part set earlier in the file must not carry over to it.
    std::vector<Poly> polys = {
        {{0}},
        {{0, 1}},
        {{0, 1, 2}, PolyKind::Face, "Chrome", "body"},
        {{3, 2, 1, 0}, PolyKind::Face, "Chrome", "wheel 1"},
        {{0, 1, 2, 3, 4, 5}, PolyKind::Face, "Default", "wheel 1"},
        {{5, 4, 3}, PolyKind::Line, "Rubber", ""},
        {{2}, PolyKind::Points, "Rubber", "body"},
        {{1, 5}, PolyKind::Points},
        {{0, 1, 2}, PolyKind::Face, "Chrome", ""},
    };
    return make_mesh(points, polys);
}

// The parameter is the format to write. The fixture keeps no state, so each test builds its own
// scene.
class RoundTrip : public testing::TestWithParam<MeshFormat> {};

// The polygons a file of the format gives back.
std::vector<Poly> as_read(std::vector<Poly> polys, MeshFormat format)
{
    // The PLY formats must give the list back unchanged. OBJ has its own expectation because it
    // cannot state every polygon as it was: a two-point face, for one, is written as an "l" line.
    return format == MeshFormat::Obj ? as_obj_reads_them(std::move(polys)) : polys;
}

TEST_P(RoundTrip, ReadsBackWhatWasWritten)
{
    Scene scene;
    scene.layers[0] = awkward_mesh();
    std::string text, error;
    ASSERT_TRUE(write_mesh_to_string(scene, GetParam(), &text, &error)) << error;

    // Whole, and handed over in pieces as a pipe would.
    for (std::size_t piece : {0, 1, 5, 4096}) {
        // Small pieces cut through words and numbers. In pieces of 5, an 8-byte binary double is
        // spread over two or three of them, so the reader has to carry partial values across.
        SCOPED_TRACE("in pieces of " + std::to_string(piece));
        ReadOptions options;
        options.piece_size = piece;
        Scene back;
        bool ok = GetParam() == MeshFormat::Obj ? read_obj(text, "t", &back, &error, options)
                                                : read_ply(text, "t", &back, &error, options);
        ASSERT_TRUE(ok) << error;
        expect_consistent(back.current());
        // Bits rather than values, since -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(point_bits(back.current()), point_bits(scene.current()));
        EXPECT_EQ(polygons_of(back.current()), as_read(polygons_of(scene.current()), GetParam()));
    }
    Scene back;
    ASSERT_TRUE(GetParam() == MeshFormat::Obj ? read_obj(text, "t", &back, &error)
                                              : read_ply(text, "t", &back, &error))
        << error;
    const Mesh& mesh = back.current();
    // Where each polygon's corners begin in the shared corner list: sizes 1, 2, 3, 4 and 6 give
    // starts 0, 1, 3, 6 and 10. Equal starts mean that no polygon was split, joined or moved.
    EXPECT_EQ(mesh.poly_start, scene.current().poly_start);

    // Written again, the same bytes: nothing drifts over repeated trips.
    std::string again;
    ASSERT_TRUE(write_mesh_to_string(back, GetParam(), &again, &error)) << error;
    // Comparing bytes also covers what the checks above don't look at, such as the header and the
    // way numbers are spelled.
    EXPECT_EQ(again, text);
}

TEST_P(RoundTrip, ThroughFiles)
{
    TempDir dir;
    Scene scene;
    scene.layers[0] = awkward_mesh();
    // read_mesh is given no format. The four PLY variants share one extension, so the reader has
    // to tell them apart by the file's content.
    std::string path = dir.file(GetParam() == MeshFormat::Obj ? "m.obj" : "m.ply");
    std::string error;
    ASSERT_TRUE(write_mesh(path, scene, GetParam(), &error)) << error;
    Scene back;
    ASSERT_TRUE(read_mesh(path, &back, &error)) << error;
    EXPECT_EQ(point_bits(back.current()), point_bits(scene.current()));
    EXPECT_EQ(polygons_of(back.current()), as_read(polygons_of(scene.current()), GetParam()));
}

TEST_P(RoundTrip, PolygonsOfManyPointsAndAnEmptyMesh)
{
    Mesh mesh;
    std::vector<std::uint32_t> ring;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The last angle is 299 * 0.02 = 5.98, short of a full turn, so the 300 points are
        // distinct.
        mesh.add_point({std::cos(i * 0.02), std::sin(i * 0.02), 0});
        // The ring runs from 299 down to 0, so a reader that numbered corners by their position
        // would be caught.
        ring.push_back(299 - i);
    }
    // 300 corners are more than the 255 that a uchar list count can hold, so PLY needs a wider
    // count here than the one plain meshes get.
    mesh.add_polygon(ring.data(), ring.size());
    // The triangle 299, 298, 297 follows the long polygon and shows that reading resumes at the
    // right place after it.
    mesh.add_polygon(ring.data(), 3);
    for (const Mesh& m : {mesh, Mesh{}}) {
        Scene scene;
        scene.layers[0] = m;
        std::string text, error;
        ASSERT_TRUE(write_mesh_to_string(scene, GetParam(), &text, &error)) << error;
        Scene back;
        ASSERT_TRUE(GetParam() == MeshFormat::Obj ? read_obj(text, "t", &back, &error)
                                                  : read_ply(text, "t", &back, &error))
            << error;
        EXPECT_EQ(point_bits(back.current()), point_bits(m));
        // No as_read here: both polygons have at least three points, so OBJ gives them back
        // unchanged too.
        EXPECT_EQ(polygons_of(back.current()), polygons_of(m));
    }
}

TEST_P(RoundTrip, LayersAreWrittenIntoOneMesh)
{
    Scene scene;
    // Layer 1 stays empty and must add nothing to the output or to the numbering.
    scene.layers.resize(3);
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}}, {{{0, 1}, PolyKind::Face, "A"}});
    scene.layers[2] =
        make_mesh({{5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
                  {{{2, 1, 0}, PolyKind::Face, "B", "g"}, {{1}, PolyKind::Points, "A"}});
    std::string text, error;
    ASSERT_TRUE(write_mesh_to_string(scene, GetParam(), &text, &error)) << error;
    Scene back;
    ASSERT_TRUE(GetParam() == MeshFormat::Obj ? read_obj(text, "t", &back, &error)
                                              : read_ply(text, "t", &back, &error))
        << error;
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.current().points,
              (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}}));
    // Layer 0 has two points, so the corners of layer 2 move up by two: {2, 1, 0} becomes {4, 3,
    // 2} and {1} becomes {3}. Surface "A" occurs in both layers and has to be matched by name.
    EXPECT_EQ(polygons_of(back.current()), as_read({{{0, 1}, PolyKind::Face, "A"},
                                                    {{4, 3, 2}, PolyKind::Face, "B", "g"},
                                                    {{3}, PolyKind::Points, "A"}},
                                                   GetParam()));
}

// The prefix makes this suite "Formats/RoundTrip", apart from the plain TEST cases below that are
// also named RoundTrip.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, testing::ValuesIn(all_formats),
                         [](const testing::TestParamInfo<MeshFormat>& info) {
                             return format_name(info.param);
                         });

TEST(RoundTrip, PlyTablesOfNamesSurviveExactly)
{
    // PLY keeps the surface and part tables themselves, unused names included.
    Scene scene;
    scene.layers[0] = awkward_mesh();
    scene.layers[0].surfaces.push_back("Unused");
    for (MeshFormat f : {MeshFormat::Ply, MeshFormat::PlyBinaryBig}) {
        std::string text, error;
        ASSERT_TRUE(write_mesh_to_string(scene, f, &text, &error)) << error;
        Scene back;
        ASSERT_TRUE(read_ply(text, "t", &back, &error)) << error;
        EXPECT_EQ(back.current().surfaces, scene.current().surfaces);
        EXPECT_EQ(back.current().parts, scene.current().parts);
        // Compared as stored, not by name as polygons_of does, so a table that came back in
        // another order would fail here.
        EXPECT_EQ(back.current().poly_surface, scene.current().poly_surface);
        EXPECT_EQ(back.current().poly_part, scene.current().poly_part);
    }
}

TEST(RoundTrip, PlainMeshesMakePlainPly)
{
    // Without kinds, surfaces or parts, nothing but the standard properties,
    // and no comment of modhost's own.
    Scene scene;
    scene.layers[0] = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{2, 1}}});
    std::string text, error;
    ASSERT_TRUE(write_mesh_to_string(scene, MeshFormat::Ply, &text, &error)) << error;
    EXPECT_EQ(text, "ply\nformat ascii 1.0\nelement vertex 3\n"
                    "property double x\nproperty double y\nproperty double z\nelement face 2\n"
                    "property list uchar uint vertex_indices\nend_header\n"
                    "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n2 2 1\n");
    // A two-point face is an OBJ line: OBJ has no face of two corners.
    ASSERT_TRUE(write_mesh_to_string(scene, MeshFormat::Obj, &text, &error)) << error;
    // OBJ counts points from 1 and PLY from 0: the polygon {2, 1} is "l 3 2" here and "2 2 1"
    // above, where the first 2 is its number of corners.
    EXPECT_EQ(text, "# modhost mesh: 3 points, 2 polygons\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                    "f 1 2 3\nl 3 2\n");
}

// OBJ colours become PLY's uchar red, green and blue; one that is no number
// is 0, an infinite one the end of the range.
TEST(RoundTrip, ObjColoursThatAreNoNumberInPly)
{
    Scene scene;
    std::string text, error;
    ASSERT_TRUE(read_obj("v 0 0 0 nan 0.5 inf\nv 1 0 0 -inf 1 0\np 1 2\n", "c.obj", &scene, &error))
        << error;
    ASSERT_TRUE(write_mesh_to_string(scene, MeshFormat::PlyAscii, &text, &error)) << error;
    // 0.5 * 255 = 127.5 is rounded up to 128; nan and -inf give 0, inf and 1 give 255.
    EXPECT_NE(text.find("end_header\n0 0 0 0 128 255\n1 0 0 0 255 0\n"), std::string::npos) << text;
}

TEST(BundledExamples, ReadAndRoundTripInEveryFormat)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".obj" || ext == ".ply")
            files.push_back(entry.path().string());
    }
    // Without this, a directory with no matching file would pass, as the loop below would never
    // run.
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Scene scene;
        std::string error;
        ASSERT_TRUE(read_mesh(path, &scene, &error)) << error;
        expect_consistent(scene.current());
        EXPECT_GT(scene.current().polygon_count(), 0u);
        for (MeshFormat f : all_formats) {
            std::string text;
            ASSERT_TRUE(write_mesh_to_string(scene, f, &text, &error)) << error;
            Scene back;
            ASSERT_TRUE(f == MeshFormat::Obj ? read_obj(text, "t", &back, &error)
                                             : read_ply(text, "t", &back, &error))
                << error;
            // Writing merges the layers while only the current one is compared, so this also
            // expects an example to hold its points in a single layer.
            EXPECT_EQ(point_bits(back.current()), point_bits(scene.current()));
            EXPECT_EQ(polygons_of(back.current()), as_read(polygons_of(scene.current()), f));
        }
    }
}

TEST(BundledExamples, DefectsObjHoldsItsDocumentedDefects)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_mesh(std::string(EXAMPLES_DIR) + "/defects.obj", &scene, &error)) << error;
    const Mesh& mesh = scene.current();
    // An ASSERT, because the lines below index up to point 9 and must not run on a shorter list.
    ASSERT_EQ(mesh.points.size(), 15u);
    EXPECT_EQ(mesh.points[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(mesh.points[9], mesh.points[4]); // point 10 on point 5
    EXPECT_EQ(mesh.points[8], (Vec3{2, 2, 0.5}));
    // Corners count from 0, and the reader must keep the defects unrepaired and in file order. {4,
    // 3, 0, 1} is the first face started elsewhere, and {6, 7, 4, 3} is the third one reversed.
    // {4, 1, 2, 5} repeats {1, 2, 5, 9} only once point 9 is taken as point 4, which lies in the
    // same place.
    EXPECT_EQ(polygons_of(mesh), (std::vector<Poly>{
                                     {{0, 1, 4, 3}, PolyKind::Face, "Grid"},
                                     {{1, 2, 5, 9}, PolyKind::Face, "Grid"},
                                     {{3, 4, 7, 6}, PolyKind::Face, "Grid"},
                                     {{4, 5, 8, 7}, PolyKind::Face, "Grid"},
                                     {{10, 11, 12, 13, 14}, PolyKind::Face, "Notch"},
                                     {{2, 10, 5}, PolyKind::Face, "Notch"},
                                     {{1, 4}, PolyKind::Face, "Grid"},
                                     {{6}, PolyKind::Face, "Grid"},
                                     {{4, 3, 0, 1}, PolyKind::Face, "Grid"},
                                     {{6, 7, 4, 3}, PolyKind::Face, "Grid"},
                                     {{4, 1, 2, 5}, PolyKind::Face, "Grid"},
                                     {{11, 12}, PolyKind::Face, "Notch"},
                                 }));
}

} // namespace
} // namespace modhost::test
