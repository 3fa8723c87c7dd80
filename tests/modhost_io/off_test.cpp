// OFF: every variant's values read exactly and written back in the variant
// and form they came in, comments and blank lines and the counts wherever
// writers put them, the values crossing to PLY and back and to OBJ, the
// values at every corner after each clean-up command, and bad files refused
// with their line.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/engine.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

// Reads OFF text that is expected to be good, with `piece` passed on as the reader's piece size.
// Warnings go to the caller's vector if one is given; otherwise they are collected in a local one
// and dropped, so a test that cares about them must pass its own.
Scene read_text(const std::string& text, std::size_t piece = 0,
                std::vector<std::string>* warnings = nullptr)
{
    Scene s;
    std::string error;
    ReadOptions o;
    o.piece_size = piece;
    std::vector<std::string> own;
    o.warnings = warnings ? warnings : &own;
    // EXPECT and not ASSERT, which can't be used in a function that returns a value. After a
    // failure the caller still gets the scene, with the test already marked as failed.
    EXPECT_TRUE(read_off(text, "t.off", &s, &error, o)) << error;
    return s;
}

// Each map's rows, as doubles, by name.
std::map<std::string, std::vector<double>> values_of(const std::vector<ValueMap>& maps)
{
    // Keyed by name, so the order of the maps doesn't matter to a comparison. Rows follow one
    // another with their components side by side, a map without rows leaves no entry, and the
    // value type is lost, which is why the variant test checks types separately.
    std::map<std::string, std::vector<double>> out;
    for (const ValueMap& m : maps)
        for (std::size_t r = 0; r < m.rows(); ++r)
            for (std::uint32_t c = 0; c < m.components; ++c)
                out[m.name].push_back(m.get(r, c));
    return out;
}

using Values = std::map<std::string, std::vector<double>>;

// A square of four points and two faces in each variant: the values every
// point and face must have, their types, and the file the writer gives back.
struct VariantCase {
    const char* name;
    std::string file;
    // The maps expected per point and per face, by name; an empty one means that the mesh must
    // have no values of that sort.
    Values point, polygon;
    // Compared only with maps named `red` or `alpha`, so in a row without colours it has no
    // effect.
    ValueType colour_type;
    // Given where the writer tidies the text: a comment after a line's numbers and blank lines
    // among the elements go, and the edge count becomes 0.
    std::string written; // empty: the file itself
};

// Defined ahead of the table on purpose: objects in one source file are initialized in order of
// definition, and the rows join this string into their own.
const std::string square_faces = "3 0 1 2\n3 0 2 3\n";

// After x y z, a point's values follow the keyword's letters from right to left. For STCN4OFF the
// line `0 0 0 1 0 0 1 0.5 0.5 0.5 0.25 0.75` is thus w 1, normal 0 0 1, colour 0.5 0.5 0.5, then s
// 0.25 and t 0.75. Where only some faces have a colour, the others hold zeros and a 1 in
// `off:uncoloured`, which lets the writer tell a bare face from a black one.
const VariantCase variant_cases[] = {
    {"plain, comments, blank lines and the counts after a comment",
     "# made by hand\n#no blank\n\nOFF\n# the counts\n\n4 2 0\n0 0 0\n1 0 0 # a tail\n1 1 0\n0 1 "
     "0.5\n\n" +
         square_faces,
     {},
     {},
     ValueType::UInt8,
     "# made by hand\n#no blank\n\nOFF\n# the counts\n\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0.5\n" +
         square_faces},
    {"the counts on the keyword's line, an edge count kept as 0",
     "OFF 4 2 5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n" + square_faces,
     {},
     {},
     ValueType::UInt8,
     "OFF 4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n" + square_faces},
    {"COFF, integer RGBA per point",
     "COFF\n4 2 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 128\n1 1 0 0 0 255 0\n0 1 0 1 2 3 4\n" +
         square_faces,
     {{"red", {255, 0, 0, 1}},
      {"green", {0, 255, 0, 2}},
      {"blue", {0, 0, 255, 3}},
      {"alpha", {255, 128, 0, 4}}},
     {},
     ValueType::UInt8,
     ""},
    {"COFF, float RGB per point (one number with a point makes them all float)",
     "COFF\n4 2 0\n0 0 0 1 0 0\n1 0 0 0 1 0\n1 1 0 0 0 1\n0 1 0 0.25 0.5 0.75\n" + square_faces,
     {{"red", {1, 0, 0, 0.25}}, {"green", {0, 1, 0, 0.5}}, {"blue", {0, 0, 1, 0.75}}},
     {},
     ValueType::Float64,
     ""},
    {"NOFF",
     "NOFF\n4 2 0\n0 0 0 0 0 1\n1 0 0 0 0.6 0.8\n1 1 0 -0 -1 0\n0 1 0 1e-300 0 1\n" + square_faces,
     {{"nx", {0, 0, -0.0, 1e-300}}, {"ny", {0, 0.6, -1, 0}}, {"nz", {1, 0.8, 0, 1}}},
     {},
     ValueType::UInt8,
     ""},
    {"CNOFF with integer face colours",
     "CNOFF\n4 2 0\n0 0 0 0 0 1 10 20 30 40\n1 0 0 0 0 1 0 0 0 0\n1 1 0 0 0 1 0 0 0 0\n0 1 0 0 0 "
     "1 0 0 0 0\n3 0 1 2 255 128 0\n3 0 2 3 1 2 3\n",
     {{"nx", {0, 0, 0, 0}},
      {"ny", {0, 0, 0, 0}},
      {"nz", {1, 1, 1, 1}},
      {"red", {10, 0, 0, 0}},
      {"green", {20, 0, 0, 0}},
      {"blue", {30, 0, 0, 0}},
      {"alpha", {40, 0, 0, 0}}},
     {{"red", {255, 1}}, {"green", {128, 2}}, {"blue", {0, 3}}},
     ValueType::UInt8,
     ""},
    {"STOFF with float RGBA face colours",
     "STOFF\n4 2 0\n0 0 0 0 0\n1 0 0 1 0\n1 1 0 1 1\n0 1 0 0 0.5\n3 0 1 2 0.5 0.25 0 1\n3 0 2 3 "
     "1 1 1 0.125\n",
     {{"s", {0, 1, 1, 0}}, {"t", {0, 0, 1, 0.5}}},
     {{"red", {0.5, 1}}, {"green", {0.25, 1}}, {"blue", {0, 1}}, {"alpha", {1, 0.125}}},
     ValueType::Float64,
     ""},
    {"4OFF and a colour map index per face",
     "4OFF\n4 2 0\n0 0 0 1\n1 0 0 2\n1 1 0 0.5\n0 1 0 1\n3 0 1 2 7\n3 0 2 3 0\n",
     {{"w", {1, 2, 0.5, 1}}},
     {{"color_index", {7, 0}}},
     ValueType::UInt8,
     ""},
    {"comment lines after the counts line, between points, between faces and after the last "
     "face are kept where they stood, whole; a comment after a line's numbers is not",
     "OFF\n4 2 0\n# after the counts\n0 0 0\n# between points\n1 0 0\n1 1 0\n0 1 0\n# before "
     "the faces\n3 0 1 2\n  # between faces\n3 0 2 3 # a tail\n# after the last face\n",
     {},
     {},
     ValueType::UInt8,
     "OFF\n4 2 0\n# after the counts\n0 0 0\n# between points\n1 0 0\n1 1 0\n0 1 0\n# before "
     "the faces\n3 0 1 2\n  # between faces\n3 0 2 3\n# after the last face\n"},
    {"a face without a colour before one with an integer colour: zeros, and written bare",
     "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3 255 128 0\n",
     {},
     {{"red", {0, 255}}, {"green", {0, 128}}, {"blue", {0, 0}}, {"off:uncoloured", {1, 0}}},
     ValueType::UInt8,
     ""},
    {"a face with a float colour before one without",
     "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 0.5 0.25 0 1\n3 0 2 3\n",
     {},
     {{"red", {0.5, 0}},
      {"green", {0.25, 0}},
      {"blue", {0, 0}},
      {"alpha", {1, 0}},
      {"off:uncoloured", {0, 1}}},
     ValueType::Float64,
     ""},
    {"a face without a colour index beside one with",
     "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 7\n3 0 2 3\n",
     {},
     {{"color_index", {7, 0}}, {"off:uncoloured", {0, 1}}},
     ValueType::UInt8,
     ""},
    {"STCN4OFF, every value of a point, in the order of the keyword's letters read backwards",
     "STCN4OFF\n4 2 0\n0 0 0 1 0 0 1 0.5 0.5 0.5 0.25 0.75\n1 0 0 1 0 0 1 0 0 0 1 0\n1 1 0 1 0 0 "
     "1 0 0 0 1 1\n0 1 0 1 0 0 1 0 0 0 0 1\n" +
         square_faces,
     {{"w", {1, 1, 1, 1}},
      {"nx", {0, 0, 0, 0}},
      {"ny", {0, 0, 0, 0}},
      {"nz", {1, 1, 1, 1}},
      {"red", {0.5, 0, 0, 0}},
      {"green", {0.5, 0, 0, 0}},
      {"blue", {0.5, 0, 0, 0}},
      {"s", {0.25, 1, 1, 0}},
      {"t", {0.75, 0, 1, 1}}},
     {},
     ValueType::Float64,
     ""},
};

// Each row goes through text, mesh, text and mesh again. The first mesh is held against the row's
// values, the text against the expected file, and the second mesh against the first.
TEST(Off, EveryVariantReadsItsValuesAndIsWrittenBackInItsOwnForm)
{
    for (const VariantCase& c : variant_cases) {
        SCOPED_TRACE(c.name);
        // The outcome must not depend on how the input is cut up, so every check is repeated for
        // each piece size.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            const Scene s = read_text(c.file, piece);
            const Mesh& m = s.current();
            EXPECT_EQ(m.attrs.source, SourceFormat::Off);
            // Stops here on a wrong count, since the next lines index points 2 and 3.
            ASSERT_EQ(m.points.size(), 4u);
            // Every row uses the same square, so these two coordinates and the two triangles hold
            // for all of them; only the extra values differ.
            EXPECT_EQ(m.points[3].x, 0);
            EXPECT_EQ(m.points[2].y, 1);
            EXPECT_EQ(polygons_of(m), (std::vector<Poly>{{{0, 1, 2}}, {{0, 2, 3}}}));
            const Values point = values_of(m.attrs.point), polygon = values_of(m.attrs.polygon);
            EXPECT_EQ(point, c.point);
            EXPECT_EQ(polygon, c.polygon);
            // The exact bits: a negative zero stays one.
            if (const ValueMap* nx = m.attrs.find_point("nx")) {
                // The map comparison above can't see this, as -0.0 == 0.0. Only the NOFF row has
                // the text "-0 ", in the normal of point 2, so the sign bit must be set there and
                // clear in the other rows with normals.
                EXPECT_EQ(std::signbit(nx->get(2, 0)), c.file.find("-0 ") != std::string::npos);
            }
            for (const std::vector<ValueMap>* maps : {&m.attrs.point, &m.attrs.polygon})
                for (const ValueMap& v : *maps)
                    if (v.name == "red" || v.name == "alpha") {
                        // As doubles, an integer 1 and a float 1 look the same; the type is what
                        // decides whether a colour counts in 0-255 or 0-1.
                        EXPECT_EQ(v.type, c.colour_type) << v.name;
                    }
            const std::string out = written(s, MeshFormat::Off);
            EXPECT_EQ(out, c.written.empty() ? c.file : c.written);
            // Also covers the rows whose text was tidied: the rewritten file must still give the
            // same points and values.
            const Scene again = read_text(out);
            EXPECT_EQ(again.current().points, m.points);
            EXPECT_EQ(again.current().attrs.point, m.attrs.point);
            EXPECT_EQ(again.current().attrs.polygon, m.attrs.polygon);
        }
    }
}

// The extension `.data` says nothing about the format, so read_mesh has to go by the content.
// OFFICE begins with the keyword and XOFF ends with it, so neither a prefix nor a suffix match
// would do.
TEST(Off, AFileOfAnyNameIsToldByItsKeywordAndAWordLikeItIsNot)
{
    TempDir dir;
    Scene s;
    std::string error;
    // The keyword may come after comments and blank lines, and the counts may share its line. Both
    // files hold one point and no faces.
    for (const char* text :
         {"# comment\n\nCNOFF\n1 0 0\n0 0 0 0 0 1 1 1 1\n", "STOFF 1 0 0\n0 0 0 0 0\n"}) {
        const std::string path = dir.write("mesh.data", text);
        ASSERT_TRUE(read_mesh(path, &s, &error)) << error;
        EXPECT_EQ(s.current().attrs.source, SourceFormat::Off);
    }
    for (const char* text : {"OFFICE 1 0 0\n0 0 0\n", "XOFF\n1 0 0\n0 0 0\n"}) {
        const std::string path = dir.write("mesh.data", text);
        EXPECT_FALSE(read_mesh(path, &s, &error));
        // The refusal must come from the choice of format, not from the OFF reader, whose message
        // for a wrong first word is a different one.
        EXPECT_NE(error.find("unknown mesh format"), std::string::npos) << error;
    }
}

// Four points have one such coordinate each, yet there is a single warning, with the line of the
// first and the number of them all. The read still succeeds, as read_text checks.
TEST(Off, NonFiniteCoordinatesAreKeptWithOneWarning)
{
    std::vector<std::string> warnings;
    const Scene s =
        read_text("OFF\n4 1 0\nnan 0 0\n1 inf 0\n1 1 -inf\n1e999 0 0\n4 0 1 2 3\n", 0, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "t.off:3: warning: a point with a coordinate that is not a finite number "
              "(nan or inf), kept as it is (4 times; the first is shown)");
    const Mesh& m = s.current();
    // NaN is unequal to everything, itself included, so an EXPECT_EQ could never pass here.
    EXPECT_TRUE(std::isnan(m.points[0].x));
    EXPECT_EQ(m.points[1].y, INFINITY);
    EXPECT_EQ(m.points[2].z, -INFINITY);
    // 1e999 is beyond the largest double, about 1.8e308, and reads as infinity. The text expected
    // below still says 1e999 for this point and inf for point 1, so the value alone doesn't settle
    // how it is written.
    EXPECT_EQ(m.points[3].x, INFINITY);
    // Each written back as the file spelled it, as OBJ and ASCII PLY do.
    EXPECT_EQ(written(s, MeshFormat::Off),
              "OFF\n4 1 0\nnan 0 0\n1 inf 0\n1 1 -inf\n1e999 0 0\n4 0 1 2 3\n");
}

TEST(Off, BadFilesAreRefusedWithTheirLine)
{
    // Some rows turn on what came earlier in the file. A COFF point may have 6 or 7 numbers until
    // the first one settles it, so 7 after a 6 is refused; likewise a face with 4 colour numbers
    // after one with 3. In `3 0 1 2 1 1` the leading 3 claims three point numbers, which leaves
    // two for the colour.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "t.off:1: the file ends before the OFF keyword and its counts"},
        {"# only a comment\n", "t.off:1: the file ends before the OFF keyword and its counts"},
        {"PLY\n", "t.off:1: not an OFF file (the first word is 'PLY', not OFF, COFF, NOFF, "
                  "CNOFF, STOFF, 4OFF or the like)"},
        {"nOFF\n3\n1 0 0\n0 0 0\n",
         "t.off:1: 'nOFF': OFF with a dimension line (nOFF) is not read; modhost holds 3D points"},
        {"OFF\n", "t.off:1: the file ends before the counts"},
        {"OFF\n3 1\n", "t.off:2: the counts line needs three numbers (points, faces, edges)"},
        {"OFF\n3 1 0 9\n",
         "t.off:2: the counts line has more than three numbers (points, faces, edges)"},
        {"OFF\n3 -1 0\n", "t.off:2: bad count '-1' in the counts line"},
        {"OFF\n# c\n3 1 0\n0 0 0\n1 0 0\n",
         "t.off:3: the counts line gives 3 points and 1 face, but the file ends after 2 points"},
        {"OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "t.off:2: the counts line gives 3 points and 2 faces, but the file ends after 1 face"},
        {"OFF 99999999999 1 0\n", "t.off:1: too many points for one mesh"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
         "t.off:6: face 0 names point 3, but the file has 3 points (numbered from 0)"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", "t.off:6: a face of 4 points with 3 point "
                                                       "numbers"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "t.off:6: bad point number '-1' in a face"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n0\n", "t.off:6: a face of no points"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\nthree 0 1 2\n",
         "t.off:6: bad point count 'three' of a face"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 1 1\n",
         "t.off:6: a face colour of 2 numbers (an index into a colour map, or 3 or 4 numbers)"},
        {"OFF\n3 3 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2 1 1 1\n3 0 1 2 1 1 1 1\n",
         "t.off:8: a face with 4 colour numbers; the first face with a colour has 3"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 x 0 0\n", "t.off:6: bad number 'x'"},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 1.5\n",
         "t.off:6: bad colour map index '1.5' of a face"},
        {"OFF\n3 1 0\n0 0 0\n1 0 3.1+e2\n", "t.off:4: bad number '3.1+e2'"},
        {"OFF\n3 1 0\n0 0 0\n1 0\n", "t.off:4: a point of 2 numbers; this file's points have 3"},
        {"NOFF\n1 0 0\n0 0 0 1\n", "t.off:3: a point of 4 numbers; this file's points have 6"},
        {"COFF\n1 0 0\n0 0 0 1 1\n",
         "t.off:3: a point of 5 numbers; this file's points have 6 or 7 (with a colour of 3 or 4)"},
        {"COFF\n2 0 0\n0 0 0 1 1 1\n0 0 0 1 1 1 1\n",
         "t.off:4: a point of 7 numbers; this file's points have 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // Neither the message nor its line number may change with the piece size.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            // A new scene and error for every run, so nothing left by one can satisfy the next.
            Scene s;
            std::string error;
            ReadOptions o;
            o.piece_size = piece;
            EXPECT_FALSE(read_off(text, "t.off", &s, &error, o));
            EXPECT_EQ(error, c.error) << "piece " << piece;
        }
    }
    // A NUL byte is no text.
    Scene s;
    std::string error;
    // The length is given because a std::string made from the bare literal would end at the NUL
    // and the reader would never meet it.
    EXPECT_FALSE(read_off(std::string("OFF\n1 0 0\n0 0\0 0\n", 18), "t.off", &s, &error));
    EXPECT_EQ(error, "t.off:3: a NUL byte: this is binary data, not text");
    // Text after the last face is not read, with a warning.
    std::vector<std::string> warnings;
    read_text("OFF\n1 0 0\n0 0 0\nmore\n", 0, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "t.off:4: warning: text after the last face the counts line gives, "
                            "not read"});
}

// Twelve numbers per point: three coordinates, three of the normal, four of the colour, then s and
// t. Point 1 is at 1 0 0 with normal 0.6 0 0.8, colour 0 255 0 128 and texture coordinates 1 0.
// The face's 9 8 7 is its own colour.
const std::string every_value = "STCNOFF\n3 1 0\n0 0 0 0 0 1 10 20 30 255 0.25 0.75\n1 0 0 0.6 "
                                "0 0.8 0 255 0 128 1 0\n0 1 0 0 -1 0 1 2 3 4 0 1\n3 0 1 2 9 8 7\n";

// PLY must carry everything, so the way back gives the very same text. OBJ loses the alpha and the
// face colour, and its way back gives a smaller file.
TEST(Off, ValuesCrossToPlyAndBackAndToObj)
{
    const Scene s = read_text(every_value);
    for (MeshFormat f :
         {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
        std::vector<std::string> notes;
        const std::string ply = written(s, f, &notes);
        // An empty list means that the writer reported nothing left out.
        EXPECT_EQ(notes, std::vector<std::string>{});
        Scene back;
        std::string error;
        ASSERT_TRUE(read_ply(ply, "t.ply", &back, &error)) << error;
        EXPECT_EQ(values_of(back.current().attrs.point), values_of(s.current().attrs.point));
        EXPECT_EQ(values_of(back.current().attrs.polygon), values_of(s.current().attrs.polygon));
        // Equal text shows more than the equal values above: the colours are still integers after
        // the trip, or they would be written in another form.
        EXPECT_EQ(written(back, MeshFormat::Off), every_value);
    }
    // OBJ holds the normals and texture coordinates per corner and the colour
    // after `v` as 0-1; alpha and the face colours have no place there.
    std::vector<std::string> notes;
    const std::string obj = written(s, MeshFormat::Obj, &notes);
    // The colour of point 0 divided by 255: 10, 20 and 30 become 0.0392, 0.0784 and 0.1176,
    // written here with all the digits they need.
    EXPECT_NE(obj.find("\nv 0 0 0 0.0392156862745098 0.0784313725490196 0.11764705882352941\n"),
              std::string::npos)
        << obj;
    EXPECT_NE(obj.find("\nvt 0.25 0.75\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("\nvn 0.6 0 0.8\n"), std::string::npos) << obj;
    // OFF numbers points from 0 and OBJ from 1. Each point's normal and texture coordinates are a
    // row of their own, so point 0 becomes 1/1/1.
    EXPECT_NE(obj.find("\nf 1/1/1 2/2/2 3/3/3\n"), std::string::npos) << obj;
    EXPECT_EQ(notes.size(), 4u); // alpha, and the face's red, green, blue
    Scene from_obj;
    std::string error;
    ASSERT_TRUE(read_obj(obj, "t.obj", &from_obj, &error)) << error;
    // And back to OFF: the same normals and texture coordinates per point, the
    // colours as floats 0-1 now.
    notes.clear();
    // Each point has the same rows at all its corners, so the per-corner values can become
    // per-point ones again. Eleven numbers per point now, as alpha is gone: the 255 of point 1 is
    // 1, the 1 of point 2 is 1/255 = 0.0039, and the face is bare.
    EXPECT_EQ(written(from_obj, MeshFormat::Off, &notes),
              "STCNOFF\n3 1 0\n0 0 0 0 0 1 0.0392156862745098 0.0784313725490196 "
              "0.11764705882352941 0.25 0.75\n1 0 0 0.6 0 0.8 0 1 0 1 0\n0 1 0 0 -1 0 "
              "0.00392156862745098 0.00784313725490196 0.011764705882352941 0 1\n3 0 1 2\n");
    EXPECT_EQ(notes, std::vector<std::string>{});
}

// An ASCII PLY face row has a value for every property, so the bare second face gets 0 0 0. The
// `off:uncoloured` map only serves the OFF writer: it must show up neither in the PLY text nor in
// the notes.
TEST(Off, FacesWithoutAColourCrossToPlyAsZerosAndNothingNamesTheirMark)
{
    const Scene s = read_text("OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 9 8 7\n3 0 2 1\n");
    std::vector<std::string> notes;
    const std::string ply = written(s, MeshFormat::PlyAscii, &notes);
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(ply.find("off:"), std::string::npos) << ply;
    EXPECT_NE(ply.find("\n3 0 1 2 9 8 7\n3 0 2 1 0 0 0\n"), std::string::npos) << ply;
}

TEST(Off, WhatOffCannotHoldIsNamedOncePerKind)
{
    // Every point has a `vt` at its corner of the first face and none at that of the second, so
    // there is no one value per point to write, unlike in the trip through OBJ above. The `l` and
    // `p` elements are left out of the face count, which is 2.
    const std::string obj = "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\ng side\nusemtl "
                            "Red\ns 1\nf 1/1 2/1 3/1\nf 1 2 3\nl 1 2\np 3\n";
    Scene s;
    std::string error;
    ASSERT_TRUE(read_obj(obj, "t.obj", &s, &error)) << error;
    std::vector<std::string> notes;
    EXPECT_EQ(written(s, MeshFormat::Off, &notes), "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 "
                                                   "1 2\n");
    // One note per kind, however many elements it concerns, and in this order, since the vectors
    // are compared whole.
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "output: per-corner values 'vt' not carried: OFF holds one value per point",
                  "output: per-polygon values 'smoothing' not carried: OFF has no place for them",
                  "output: surfaces not carried: OFF has no place for them",
                  "output: parts (groups) not carried: OFF has no place for them",
                  "output: lines not carried: OFF holds faces only",
                  "output: point sets not carried: OFF holds faces only",
                  "output: material libraries (mtllib) not carried: OFF has no place for them"}));
}

// All layers go into one file, so the keyword is the union of theirs: NOFF and COFF give CNOFF.
// The second layer's point numbers move up by the first layer's one point, which turns its face `2
// 0 1` into `2 1 2`.
TEST(Off, LayersShareOneVariantAndALayerWithoutAValueIsNamed)
{
    Scene s = read_text("NOFF\n1 0 0\n0 0 0 0 0 1\n");
    s.layers.push_back(read_text("COFF\n2 1 0\n1 1 1 0.5 0.5 0.5\n2 2 2 1 1 1\n2 0 1\n").current());
    std::vector<std::string> notes;
    EXPECT_EQ(
        written(s, MeshFormat::Off, &notes),
        "CNOFF\n3 1 0\n0 0 0 0 0 1 0 0 0\n1 1 1 0 0 0 0.5 0.5 0.5\n2 2 2 0 0 0 1 1 1\n2 1 2\n");
    // Layers count from 1 here, and a group of values is named by its first member only: `red`
    // stands for the whole colour and `nx` for the whole normal.
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "output: per-point values 'red' missing on layer 1: 1 points written with 0",
                  "output: per-point values 'nx' missing on layer 2: 2 points written with "
                  "0"}));
}

// A file can't mix the two forms, so one float layer turns the others to floats: 255 0 0 becomes 1
// 0 0. The missing alpha is filled with 1 and not 0, which would make the point transparent.
TEST(Off, ColoursOfLayersInTwoFormsAreWrittenAsFloatsWithAlphaOpaqueWhereMissing)
{
    Scene s = read_text("COFF\n1 0 0\n0 0 0 0.5 0.25 0 0.75\n");
    s.layers.push_back(read_text("COFF\n1 0 0\n1 1 1 255 0 0\n").current());
    std::vector<std::string> notes;
    EXPECT_EQ(written(s, MeshFormat::Off, &notes),
              "COFF\n2 0 0\n0 0 0 0.5 0.25 0 0.75\n1 1 1 1 0 0 1\n");
    // Integer colours of a layer beside integer ones with alpha stay integers.
    Scene t = read_text("COFF\n1 0 0\n0 0 0 1 2 3 4\n");
    // With integers on both sides nothing is converted, and the opaque alpha filled in is 255.
    t.layers.push_back(read_text("COFF\n1 0 0\n1 1 1 5 6 7\n").current());
    EXPECT_EQ(written(t, MeshFormat::Off, &notes), "COFF\n2 0 0\n0 0 0 1 2 3 4\n1 1 1 5 6 7 255\n");
}

// Every corner's position with its point's values, and every face's corner
// positions with its colour: what no command may change, only drop or share.
using CornerKey = std::vector<double>;
// Goes by corners, so a point that no polygon uses doesn't count. As a set it doesn't change when
// coincident points with equal values are merged. Every name must be a per-point map of the mesh,
// since the result of find_point is used unchecked.
std::set<CornerKey> corner_keys(const Mesh& m, const std::vector<const char*>& names)
{
    std::set<CornerKey> keys;
    for (std::uint32_t q : m.poly_points) {
        CornerKey k = {m.points[q].x, m.points[q].y, m.points[q].z};
        for (const char* n : names)
            k.push_back(m.attrs.find_point(n)->get(q, 0));
        keys.insert(k);
    }
    return keys;
}
// The corners are a set of positions without their order, so a face and its reverse have equal
// corners, and merging points doesn't alter them.
struct FaceKey {
    std::set<CornerKey> corners;
    CornerKey colour;
};
// One key per polygon, in polygon order. The mesh must have the per-polygon maps red, green and
// blue, as they are used unchecked.
std::vector<FaceKey> face_keys(const Mesh& m)
{
    std::vector<FaceKey> keys;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        FaceKey key;
        for (std::uint32_t k = 0; k < m.polygon_size(p); ++k) {
            const Vec3& v = m.points[m.polygon(p)[k]];
            key.corners.insert({v.x, v.y, v.z});
        }
        for (const char* n : {"red", "green", "blue"})
            key.colour.push_back(m.attrs.find_polygon(n)->get(p, 0));
        keys.push_back(key);
    }
    return keys;
}
// Whether a face of `before` has the colour and all the corners of `f` (a
// triangle of it keeps its colour).
bool from_a_face(const FaceKey& f, const std::vector<FaceKey>& before)
{
    // std::includes needs both ranges sorted the same way, which two sets of one type are. Asking
    // for a subset and not for equality lets a triangle match the quad it was cut from.
    return std::any_of(before.begin(), before.end(), [&](const FaceKey& b) {
        return b.colour == f.colour && std::includes(b.corners.begin(), b.corners.end(),
                                                     f.corners.begin(), f.corners.end());
    });
}

TEST(Off, EveryCornerKeepsItsValuesThroughEachCleanUpCommand)
{
    // Two quads over a seam of coincident points with the same values, a
    // duplicate of the first quad and a two-point face; per point normals,
    // colours and texture coordinates, per face a colour.
    const std::string text =
        "STCNOFF\n# a seam at x = 1\n8 4 0\n"
        "0 0 0 0 0 1 10 20 30 255 0 0\n"
        "1 0 0 0 0 1 40 50 60 255 0.5 0\n"
        "1 1 0 0 0 1 70 80 90 255 0.5 1\n"
        "0 1 0 0 0 1 1 2 3 255 0 1\n"
        "1 0 0 0 0 1 40 50 60 255 0.5 0\n"
        "2 0 0 0.6 0 0.8 4 5 6 128 1 0\n"
        "2 1 0 0.6 0 0.8 7 8 9 128 1 1\n"
        "1 1 0 0 0 1 70 80 90 255 0.5 1\n"
        "4 0 1 2 3 200 0 0\n4 4 5 6 7 0 200 0\n4 3 2 1 0 200 0 0\n2 0 1 9 9 9\n";
    Scene scene = read_text(text);
    const std::vector<const char*> names = {"nx",   "ny",    "nz", "red", "green",
                                            "blue", "alpha", "s",  "t"};
    // Both snapshots are taken before any command runs, because the engine works on this same
    // scene.
    const std::set<CornerKey> corners = corner_keys(scene.current(), names);
    const std::vector<FaceKey> faces = face_keys(scene.current());
    Engine engine(scene);
    std::string error;
    // The commands build on one another: DELETE takes the two-point face the line before it
    // selected, and merging the seam comes before the duplicate quad is removed.
    for (const char* line : {"SEL_POLYGON SET NVLT 3", "DELETE", "MERGEPOINTS 0.0", "UNIFYPOLS",
                             "SEL_POLYGON SET NONPLANAR", "TRIPLE"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << error;
        // Checks the file a user would get and not only the mesh in memory, so a fault in either
        // the command or the writer shows.
        const Scene back = read_text(written(scene, MeshFormat::Off));
        const Mesh& m = back.current();
        // After each step only invented values are looked for. That none were lost is checked
        // once, at the end.
        for (const CornerKey& k : corner_keys(m, names))
            EXPECT_TRUE(corners.count(k)) << "a corner with values its position never had";
        for (const FaceKey& f : face_keys(m))
            EXPECT_TRUE(from_a_face(f, faces)) << "a face with a colour it never had";
    }
    // Of the 8 points, 4 repeats 1 and 7 repeats 2, which leaves 6. Of the 4 faces, the two-point
    // one and the reversed copy go, and the two quads left give 4 triangles. The removed faces
    // used only corners that the quads have too, so the set of corners can be equal to the first
    // one.
    const Scene back = read_text(written(scene, MeshFormat::Off));
    EXPECT_EQ(back.current().points.size(), 6u);            // the seam merged
    EXPECT_EQ(back.current().polygon_count(), 4u);          // two quads, as triangles
    EXPECT_EQ(corner_keys(back.current(), names), corners); // every corner's values still there
}

// Comment lines among the points and faces stay before the element they
// stood before; one before an element a command removed stands after the last.
TEST(Off, CommentsAmongTheElementsStayInTheirPlacesThroughTheCleanUp)
{
    // Point 4 is a copy of point 0 and only the triangle uses it, so merging points changes the
    // triangle's numbers but not the quad's.
    const std::string text = "OFF\n5 2 0\n# a point\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                             "# a copy of the first\n0 0 0\n# the faces\n4 0 1 2 3\n"
                             "# the second, over the copy\n3 4 1 2\n# the end\n";
    // Merging drops point 4: the triangle becomes `3 0 1 2`, and the comment before that point now
    // ends the points, still ahead of "# the faces". Deleting the triangle leaves its comment
    // after the last face, before "# the end", and keeps all 5 points though nothing uses point 4
    // any more.
    const struct {
        std::vector<const char*> commands;
        std::string written;
    } cases[] = {
        {{}, text},
        {{"MERGEPOINTS 0.0"},
         "OFF\n4 2 0\n# a point\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n# a copy of the first\n"
         "# the faces\n4 0 1 2 3\n# the second, over the copy\n3 0 1 2\n# the end\n"},
        {{"SEL_POLYGON SET NVLT 4", "DELETE"},
         "OFF\n5 1 0\n# a point\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n# a copy of the first\n0 0 0\n"
         "# the faces\n4 0 1 2 3\n# the second, over the copy\n# the end\n"},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, and the first case has no commands.
        SCOPED_TRACE(c.commands.empty() ? "none" : c.commands.back());
        // Every case starts from the original text with a new engine, so no edit or selection
        // carries over.
        Scene scene = read_text(text);
        Engine engine(scene);
        std::string error;
        for (const char* line : c.commands)
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << error;
        EXPECT_EQ(written(scene, MeshFormat::Off), c.written);
    }
}

} // namespace
} // namespace modhost::test
