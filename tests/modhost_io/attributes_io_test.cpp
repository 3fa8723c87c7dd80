// The values a file carries beside positions: what OBJ and PLY read and
// write of them, the identity of writing a file back in its own form, what
// crosses between the formats (and the notes for what does not), and the
// references a reader refuses.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/engine.h"
#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

using Rows = std::vector<std::vector<double>>;

// A corner map's values at every corner, in corner order (empty: no value).
Rows corner_rows(const Mesh& m, const std::string& name)
{
    // A mesh without the map yields no rows at all, while a map with a valueless corner yields an
    // empty row there, so a comparison against expected rows tells the two cases apart.
    const CornerMap* c = m.attrs.find_corner(name);
    Rows out;
    if (!c)
        return out;
    // Corners hold row numbers into the map's values, so several corners may name one row. The
    // loop follows those numbers and returns the values themselves, which lets two meshes compare
    // equal even when their rows are stored in a different order.
    for (std::uint32_t r : c->corner) {
        std::vector<double> v;
        if (r != no_value)
            for (std::uint32_t k = 0; k < c->values.components; ++k)
                v.push_back(c->values.get(r, k));
        // Pushed for a valueless corner too, so that the index of a row stays the index of its
        // corner.
        out.push_back(v);
    }
    return out;
}

// Flattens a map row after row into one list of doubles: four points with three colour numbers
// give twelve entries. A null map gives an empty list, so a lookup can be passed in directly and a
// missing map shows up as a failed comparison instead of a crash.
std::vector<double> column(const ValueMap* m)
{
    std::vector<double> v;
    // The pointer is tested in the loop condition, before rows() is asked for, which is what makes
    // a null map end the loop at once.
    for (std::size_t r = 0; m && r < m->rows(); ++r)
        for (std::uint32_t k = 0; k < m->components; ++k)
            v.push_back(m->get(r, k));
    return v;
}

// The ending of the name picks the reader: .obj goes to read_obj, anything else to read_ply. A
// failed read is recorded as a test failure with the reader's message, but the scene is still
// returned and the calling test goes on.
Scene read_text(const std::string& text, const std::string& name)
{
    Scene scene;
    std::string error;
    const bool ok = name.ends_with(".obj") ? read_obj(text, name, &scene, &error)
                                           : read_ply(text, name, &scene, &error);
    EXPECT_TRUE(ok) << error;
    return scene;
}

// Writes a scene into a string. A caller that cares about what was left out passes its own list
// for the notes; otherwise they land in a local list and are dropped, so a test that must prove
// nothing was lost has to ask for them.
std::string write_text(const Scene& scene, MeshFormat format,
                       std::vector<std::string>* notes = nullptr)
{
    std::string out, error;
    WriteOptions options;
    std::vector<std::string> ignored;
    options.notes = notes ? notes : &ignored;
    EXPECT_TRUE(write_mesh_to_string(scene, format, &out, &error, options)) << error;
    return out;
}

// A textured, normal-mapped OBJ with every corner form, smoothing groups,
// objects and groups, two material libraries and colours after `v`.
const std::string textured_obj = "mtllib a.mtl\n"
                                 "mtllib b c.mtl\n"
                                 "v 0 0 0 1 0 0\n"
                                 "v 1 0 0 0 1 0\n"
                                 "v 1 1 0 0 0 1\n"
                                 "v 0 1 0.5 0.5 0.5 0.5\n"
                                 "vt 0 0\n"
                                 "vt 1 0\n"
                                 "vt 1 1\n"
                                 "vt 0.25 0.75 0.5\n"
                                 "vn 0 0 1\n"
                                 "vn 0 1 0\n"
                                 "o body\n"
                                 "usemtl skin\n"
                                 "s 1\n"
                                 "f 1/1/1 2/2/1 3/3/1 4/4/2\n"
                                 "f 1/-4 3/-2 4/-1\n"
                                 "g arm\n"
                                 "s off\n"
                                 "f 1//2 2//2 3//1\n"
                                 "f 2 3 4\n"
                                 "l 1/2 2/3\n";

// The expected rows follow the corners of the five elements in file order: 4 + 3 + 3 + 3 for the
// faces and 2 for the line, 15 in all. Both corner maps have a row for each of these, so the two
// tables must stay the same length when the text is changed.
TEST(ObjValues, ReadAsCornerPointAndPolygonMaps)
{
    const Scene scene = read_text(textured_obj, "t.obj");
    const Mesh& m = scene.layers[0];
    ASSERT_TRUE(mesh_is_valid(m, nullptr));
    const Rows none{}; // a corner without a value
    // Relative references count back from the last vt read so far. With four vt lines before it,
    // `f 1/-4 3/-2 4/-1` names the first, third and fourth, which are the same values the absolute
    // numbers 1, 3 and 4 give.
    EXPECT_EQ(corner_rows(m, "vt"), (Rows{{0, 0, 0},
                                          {1, 0, 0},
                                          {1, 1, 0},
                                          {0.25, 0.75, 0.5}, // f 1/1/1 ...
                                          {0, 0, 0},
                                          {1, 1, 0},
                                          {0.25, 0.75, 0.5}, // relative
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {}, // v//vn, v
                                          {1, 0, 0},
                                          {1, 1, 0}})); // l v/vt
    // Absence is per corner and per map: the second face has texture coordinates but no normals,
    // and the third has normals but no texture coordinates, so their empty rows fall in different
    // tables.
    EXPECT_EQ(corner_rows(m, "vn"), (Rows{{0, 0, 1},
                                          {0, 0, 1},
                                          {0, 0, 1},
                                          {0, 1, 0},
                                          {},
                                          {},
                                          {},
                                          {0, 1, 0},
                                          {0, 1, 0},
                                          {0, 0, 1},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {}}));
    // The vt lines had two numbers but one had three: the map holds three,
    // the third 0 where a line left it out.
    EXPECT_EQ(m.attrs.find_corner("vt")->values.components, 3u);
    EXPECT_EQ(column(m.attrs.find_point("rgb")),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0.5}));
    // One number for each of the five elements. `s off` reads as 0 and stays in force until the
    // next `s`, so the last face and the line have 0 as well.
    EXPECT_EQ(column(m.attrs.find_polygon("smoothing")), (std::vector<double>{1, 1, 0, 0, 0}));
    EXPECT_EQ(m.attrs.material_libraries, (std::vector<std::string>{"a.mtl", "b c.mtl"}));
    // Part 0 is the nameless part and is there without any statement asking for it. The statement
    // list below runs parallel to this one: '' counts as a group, 'body' came from an `o` and
    // 'arm' from a `g`.
    EXPECT_EQ(m.parts, (std::vector<std::string>{"", "body", "arm"}));
    EXPECT_EQ(m.attrs.part_statement,
              (std::vector<PartStatement>{PartStatement::Group, PartStatement::Object,
                                          PartStatement::Group}));
}

// OBJ's `vt` holds one to three numbers and its `vn` three: PLY face lists of
// those names with other counts are named as not carried, and the OBJ reads.
TEST(ObjValues, CornerListsOfOtherCountsAreNotWrittenAsVtOrVn)
{
    for (const char* name : {"texcoord", "vt", "vn"}) {
        SCOPED_TRACE(name);
        // The list has 12 numbers for 3 corners, so 4 per corner. That is more than a vt line may
        // hold and not the 3 a vn line needs, whichever of the three names the list carries.
        const std::string ply = std::string("ply\nformat ascii 1.0\nelement vertex 3\n") +
                                "property float x\nproperty float y\nproperty float z\n"
                                "element face 1\nproperty list uchar int vertex_indices\n"
                                "property list uchar float " +
                                name +
                                "\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                                "3 0 1 2 12 1 2 3 4 5 6 7 8 9 10 11 12\n";
        std::vector<std::string> notes;
        const std::string obj = write_text(read_text(ply, "p.ply"), MeshFormat::Obj, &notes);
        // The leading line break ties the search to the start of a line, so the two letters inside
        // a comment or a name would not count.
        EXPECT_EQ(obj.find("\nvt "), std::string::npos) << obj;
        EXPECT_EQ(obj.find("\nvn "), std::string::npos) << obj;
        EXPECT_EQ(notes,
                  (std::vector<std::string>{std::string("output: per-corner values '") + name +
                                            "' not carried: OBJ has no place for them"}));
        // Reading the result back shows that the face line was written without references to the
        // values left out, since a reference to a missing vt or vn is refused by the reader.
        EXPECT_EQ(polygons_of(read_text(obj, "p.obj").current()).size(), 1u);
    }
}

// The expected text differs from the input in two places: vt lines gain the third number, and
// relative references become absolute ones. The rest has to return in its own place and form,
// including `s off`, which is not turned into `s 0`.
TEST(ObjValues, WrittenBackInTheirOwnForm)
{
    const Scene scene = read_text(textured_obj, "t.obj");
    // In the file's own order; the vt lines with the three numbers the map
    // holds, and relative references as the numbers they name.
    const std::string out = write_text(scene, MeshFormat::Obj);
    EXPECT_EQ(out, "mtllib a.mtl\n"
                   "mtllib b c.mtl\n"
                   "v 0 0 0 1 0 0\n"
                   "v 1 0 0 0 1 0\n"
                   "v 1 1 0 0 0 1\n"
                   "v 0 1 0.5 0.5 0.5 0.5\n"
                   "vt 0 0 0\n"
                   "vt 1 0 0\n"
                   "vt 1 1 0\n"
                   "vt 0.25 0.75 0.5\n"
                   "vn 0 0 1\n"
                   "vn 0 1 0\n"
                   "o body\n"
                   "usemtl skin\n"
                   "s 1\n"
                   "f 1/1/1 2/2/1 3/3/1 4/4/2\n"
                   "f 1/1 3/3 4/4\n"
                   "g arm\n"
                   "s off\n"
                   "f 1//2 2//2 3//1\n"
                   "f 2 3 4\n"
                   "l 1/2 2/3\n");
    // Read again, it is the same mesh with the same values: an identity. (The
    // third vt number, now on every line, has a number form of its own.)
    const Scene again = read_text(out, "t2.obj");
    Attributes expected = scene.layers[0].attrs;
    // This check must come before the assignment below. It shows that the field about to be
    // replaced was still at its default, so copying the other value over it covers up this one
    // known difference and no other.
    EXPECT_EQ(expected.obj.texture_numbers[2], NumberText{});
    expected.obj.texture_numbers[2] = again.layers[0].attrs.obj.texture_numbers[2];
    EXPECT_TRUE(again.layers[0].attrs == expected);
    // The second writing has to equal the first, so the form reached after one pass is stable and
    // further passes change nothing.
    EXPECT_EQ(write_text(again, MeshFormat::Obj), out);
}

// OBJ statements beyond points and polygons, and files as other tools write
// them: what is read, what is written back (exactly: most come back byte for
// byte), and the warnings. Each written file reads back as the same mesh and
// writes the same bytes again.
struct StatementCase {
    const char* name;
    std::string text;
    std::string written; // empty: the text itself
    // Compared as a whole list, so the order, the count and the line numbers in the text matter,
    // and an empty list means that no warning may be given.
    std::vector<std::string> warnings;
};

// Three points on three lines. Statements put after it in a case therefore start three lines
// later, which matters for the line numbers in expected warnings.
const std::string tri = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

const StatementCase statement_cases[] = {
    {"file-level lines and comments stay where they stand",
     "# Exporter 2.9 OBJ File: ''\n#   www.example.org\n\nmtllib a.mtl\nmaplib a.map b.map\n"
     "shadow_obj shadow.obj\ntrace_obj trace.obj\ncall parts.obj 2\ncsh -rm -rf /tmp/x\n" +
         tri +
         "# a comment among the statements\nf 1 2 3\n# Identifier=./Models/Square\n"
         "call after.obj\n# the end\n",
     "",
     {"s.obj:8: warning: 'call' kept as text: the file it names is not read (2 times; the first "
      "is shown)",
      "s.obj:9: warning: 'csh' kept as text: it is never run"}},
    {"state statements are per-polygon values, written in place",
     tri + "f 1 2 3\nusemap wood\nlod 2\nf 1 2 3\nusemap wood\nbevel on\nl 1 2\nusemap off\n"
           "c_interp on\nd_interp on\nmg 1 0.5\np 3\nusemap\nlod 0\nf 3 2 1\n",
     "",
     {}},
    {"repeated lines and statements stay, even those no polygon follows",
     "# c\n# c\nmtllib a\nmtllib a\n" + tri + "usemap a\nusemap b\ns off\nf 1 2 3\nusemtl x\n",
     "",
     {}},
    {"a state that never leaves its initial value is written as it was",
     "usemap off\nbevel off\n" + tri + "f 1 2 3\n",
     "",
     {}},
    {"free-form curves and surfaces are carried as text with one warning, their points kept",
     tri + "vt 0 0\nvt 1 0\nvt 1 1\nvp 0.5 0.5\nvp 1 1\ncstype rat bspline\ndeg 3\n"
           "ctech cparm 1\ncurv 0 1 1 2 \\\n 3 1\nparm u 0 0 1 1\nend\nf 1 2 3\n"
           "surf 0 1 0 1 1/1 2/2 \\\n 3/3\nsp 1\ntrim 0 1 1\nhole 0 1 1\nscrv 0 1 1\n"
           "con 1 0 1 1 2 0 1 1\nend\nbmat u 1 0 0 1\nstep 1\ncurv2 1 2\nstech cparma 1 1\n"
           "curv 0.5 1 -3 -1\n",
     "",
     {"s.obj:7: warning: a free-form curve or surface statement (cstype, curv, surf, vp, ...) "
      "carried as text: the clean-up does not touch it (20 times; the first is shown)"}},
    {"l and p elements keep their texture and normal references",
     tri + "vt 0 0\nvt 1 0\nvn 0 0 1\nl 1/1 2/2 3/1\np 1/2 3/1\nl 1//1 2//1\np 2/1/1\n",
     "",
     {}},
    {"vt of one number, and of three", tri + "vt 0.5\nvt 0.25\nf 1/1 2/2 3/1\n", "", {}},
    {"vt of three numbers keeps its third", tri + "vt 0.5 0.5 1\nf 1/1 2/1 3/1\n", "", {}},
    {"a v//vn face among v/vt/vn faces",
     tri + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 3//1 2//1 1//1\nf 1/1/1 3/1/1 2/1/1\n",
     "",
     {}},
    {"continuation lines, in a face and in a point, and line ends of both kinds",
     "v 0 \\\n0 0\nv 1 0 \\\r\n0\r\nv 1 1 0\nf 1 \\\n 2 \\\n3\n",
     tri + "f 1 2 3\n",
     {}},
    {"the object changes, the group's name does not",
     tri + "o A\ng x\nf 1 2 3\no B\ng x\nf 1 2 3\n",
     "",
     {}},
    {"groups inside an object keep the object; an object with its own polygons is their part",
     "o Cube\n" + tri +
         "g Cube_Paint\nf 1 2 3\ng Cube_Trim\nf 1 2 3\no Cone\ng\nf 3 2 1\no Ring\nf 1 2 3\n"
         "g inner\nf 1 2 3\n",
     "",
     {}},
    {"a backslash at the end of the file continues nothing, and the last line ends as it did",
     tri + "f 1 2 3 \\",
     tri + "f 1 2 3",
     {}},
    {"lines ending in a backslash before a blank are no continuations, and stay so",
     "# C:\\models\\ \n# modhost mesh: not the first line\nmtllib C:\\m\\ \n" + tri +
         "usemap C:\\maps\\ \nf 1 2 3\n",
     "",
     {}},
    {"g with several names, o and g without a name, s 0 and s off",
     tri + "g a b\ns 1\nf 1 2 3\no\ns 0\nf 1 2 3\ng\ns 2\nf 1 2 3\ns off\nf 1 2 3\n",
     "",
     {}},
    {"modhost's own first line is made anew, with the counts",
     "# modhost mesh: 9 points, 9 polygons\n" + tri + "f 1 2 3\n",
     "# modhost mesh: 3 points, 1 polygons\n" + tri + "f 1 2 3\n",
     {}},
};

// Each case goes through four steps: read with warnings collected, write, read the result and
// compare, and write again. The input is then read once more in small pieces, and that must lead
// to the same text as reading it whole.
TEST(ObjValues, StatementsOfRealFiles)
{
    for (const StatementCase& c : statement_cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::string error;
        std::vector<std::string> warnings;
        ReadOptions options;
        options.warnings = &warnings;
        // An ASSERT leaves the whole test function, so a case that cannot be read also stops the
        // cases after it. The EXPECT checks below let the loop carry on and report several
        // differences in one run.
        ASSERT_TRUE(read_obj(c.text, "s.obj", &scene, &error, options)) << error;
        EXPECT_TRUE(mesh_is_valid(scene.layers[0], &error)) << error;
        EXPECT_EQ(warnings, c.warnings);
        const std::string out = write_text(scene, MeshFormat::Obj);
        // An empty `written` stands for the input text. A case whose correct output really was
        // empty could not be expressed this way.
        EXPECT_EQ(out, c.written.empty() ? c.text : c.written);
        const Scene again = read_text(out, "again.obj");
        EXPECT_EQ(polygons_of(again.layers[0]), polygons_of(scene.layers[0]));
        // The part tables are rebuilt in the order of first use.
        Attributes a = again.layers[0].attrs, b = scene.layers[0].attrs;
        // The statements belong to parts by index, so a different order of parts would make equal
        // meshes look different. They are cleared on both sides and the remaining attributes are
        // compared in full.
        a.part_statement.clear();
        b.part_statement.clear();
        EXPECT_TRUE(a == b);
        EXPECT_EQ(write_text(again, MeshFormat::Obj), out);
        // Handed over a few bytes at a time, as a pipe does: the same.
        for (std::size_t piece : {1, 3, 64}) {
            Scene pieces;
            // A piece of one byte cuts inside every token, and also between a backslash and its
            // line end and between the two bytes of a carriage return and line feed. The options
            // still point at the warning list, which was already compared above, so whatever these
            // reads report is not checked.
            options.piece_size = piece;
            ASSERT_TRUE(read_obj(c.text, "s.obj", &pieces, &error, options)) << error;
            EXPECT_EQ(write_text(pieces, MeshFormat::Obj), out) << piece;
        }
    }
}

// An object whose groups hold the polygons is kept as a per-polygon state beside the part, while
// an object with polygons of its own is itself their part. The test looks at both, and then at
// what happens when the second kind loses its polygon.
TEST(ObjValues, GroupsKeepTheirObject)
{
    Scene scene = read_text(tri + "o Cube\ng paint\nf 1 2 3\ng trim\nf 1 2 3\no Ring\nf 1 2 3\n"
                                  "g inner\nf 1 2 3\n",
                            "o.obj");
    Mesh& m = scene.layers[0];
    // The numbers index the texts checked below: 1 is 'Cube' and 0 the empty text, meaning no
    // object state. The Ring polygon has 0 because Ring is its part, and the polygon in 'inner'
    // has 0 because it follows an object with its own polygons.
    EXPECT_EQ(column(m.attrs.find_polygon("o")), (std::vector<double>{1, 1, 0, 0}));
    ASSERT_TRUE(m.attrs.find_polygon_texts("o"));
    EXPECT_EQ(m.attrs.find_polygon_texts("o")->texts, (std::vector<std::string>{"", "Cube"}));
    EXPECT_EQ(m.parts, (std::vector<std::string>{"", "Cube", "paint", "trim", "Ring", "inner"}));
    // Without the Ring's own polygon, the group after it is in no object: an
    // `o` alone ends the Cube before its `g`.
    m.poly_flags[2] |= FLAG_SELECTED;
    // Works on the selection made in the line before, so the flag has to be set first. Index 2 is
    // the third polygon, the single one directly in Ring.
    delete_polygons(m, Targets::Selected);
    const std::string out = write_text(scene, MeshFormat::Obj);
    EXPECT_TRUE(out.ends_with("o Cube\ng paint\nf 1 2 3\ng trim\nf 1 2 3\no\ng inner\nf 1 2 3\n"))
        << out;
    // Without the bare `o` in the written text, 'inner' would be read as a further group of Cube
    // and the last number would be 1.
    EXPECT_EQ(column(read_text(out, "back.obj").layers[0].attrs.find_polygon("o")),
              (std::vector<double>{1, 1, 0}));
}

// Per-polygon state has to survive edits that replace polygons, and the writer has to turn it back
// into statements that take effect from one polygon to the next. The second half does the same for
// colours, which merging moves from the points to the corners.
TEST(ObjValues, StateValuesFollowThePolygons)
{
    // A non-planar quad in `usemap wood`, `lod 3`, and a triangle after
    // `usemap off`: TRIPLE's triangles keep the quad's state (`lod` stays in
    // force for the triangle), and UNDO gives the values back as they were.
    const Scene read = read_text("v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 0\nusemap wood\nlod 3\n"
                                 "f 1 2 3 4\nusemap off\nf 1 2 4\n",
                                 "q.obj");
    // The engine works on the scene it is given, so it gets a copy. The scene as read stays
    // untouched and serves as the reference for the check after UNDO.
    Scene scene = read;
    Engine engine(scene);
    std::string error;
    ASSERT_EQ(engine.run_command_line("TRIPLE", &error), STATUS_OK) << error;
    const Mesh& m = scene.layers[0];
    // The quad becomes two triangles and the triangle that was already there stays, which makes
    // three.
    ASSERT_EQ(m.polygon_count(), 3u);
    EXPECT_EQ(column(m.attrs.find_polygon("usemap")), (std::vector<double>{1, 1, 0}));
    // The 1 is the map's own number for the statement, not the 3 that follows `lod` in the file.
    EXPECT_EQ(column(m.attrs.find_polygon("lod")), (std::vector<double>{1, 1, 1}));
    const std::string out = write_text(scene, MeshFormat::Obj);
    EXPECT_TRUE(out.ends_with("usemap wood\nlod 3\nf 4 1 2\nf 4 2 3\nusemap off\nf 1 2 4\n"))
        << out;
    ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
    EXPECT_TRUE(scene.layers[0].attrs == read.layers[0].attrs);

    // Coincident points of different colours merged: written per point again
    // (the mesh folded for writing), each polygon still in its state.
    Scene seam = read_text("# modhost mesh: 5 points, 2 polygons\n"
                           "v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 0 1 0 1 0 0\nv 0 0 0 0 1 0\n"
                           "v 0 -1 0 0 1 0\nusemap a\nf 1 2 3\nusemap b\nf 4 5 2\n",
                           "seam.obj");
    // Points 1 and 4 share the position 0 0 0, one red and one green. With a distance of 0.0 they
    // are joined, which leaves four points, and a single colour per point can no longer describe
    // the result. That is why the colours are found as a corner map afterwards.
    merge_points(seam.layers[0], Targets::Visible, 0.0);
    ASSERT_TRUE(seam.layers[0].attrs.find_corner("rgb"));
    const std::string merged = write_text(seam, MeshFormat::Obj);
    // The mesh holds 4 points; 5 are written.
    EXPECT_TRUE(merged.starts_with("# modhost mesh: 5 points, 2 polygons\n")) << merged;
    // The joined point is written once per colour, and its copies follow each other: red becomes 1
    // and green 2. The other points move up to 3, 4 and 5, so the first face `1 2 3` turns into `1
    // 3 4` and the second, `4 5 2`, into `2 5 3`.
    EXPECT_TRUE(merged.ends_with("usemap a\nf 1 3 4\nusemap b\nf 2 5 3\n")) << merged;
    std::vector<std::string> notes;
    const std::string ply = write_text(seam, MeshFormat::PlyAscii, &notes);
    EXPECT_EQ(ply.find("usemap"), std::string::npos) << ply;
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "output: OBJ 'usemap' statements not carried: PLY has no place for them"}));
}

TEST(ObjValues, UnresolvedReferencesAreRefusedWithTheirLine)
{
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    const struct {
        std::string text, error;
    } cases[] = {
        {points + "f 1/1/1 2/99/1 3/3/1\n",
         "m.obj:8: texture coordinate index 99 is out of range (the file has 3 texture "
         "coordinates)"},
        {points + "f 1/-4 2/1 3/1\n",
         "m.obj:8: relative texture coordinate index -4 reaches before the first texture "
         "coordinate"},
        {points + "f 1//1 2//2 3//1\nvn 0 1 0\nf 1//9 2//1 3//1\n",
         "m.obj:10: normal index 9 is out of range (the file has 2 normals)"},
        {points + "f 1//-2 2//1 3//1\n",
         "m.obj:8: relative normal index -2 reaches before the first normal"},
        {points + "vt 1 2 3 4\n", "m.obj:8: more than 3 numbers in a texture coordinate"},
        {points + "vn 1 2\n", "m.obj:8: a normal needs 3 numbers"},
        {points + "s smooth\n", "m.obj:8: bad smoothing group 'smooth'"},
    };
    for (const auto& c : cases) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_obj(c.text, "m.obj", &scene, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// A PLY vertex and face with properties of several types in an unusual
// order, per-corner texture coordinates, comments and obj_info.
std::string typed_ply(const char* encoding)
{
    // The order of the properties here fixes the layout of both the text and the binary body built
    // by typed_ply_file. Red stands apart from green and blue, and a scalar comes before and after
    // the face lists, so a reader that assumed a customary order would take values from the wrong
    // place.
    return std::string("ply\nformat ") + encoding +
           " 1.0\n"
           "comment made by hand\n"
           "obj_info scanner 7\n"
           "element vertex 4\n"
           "property uchar red\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "property int flags\n"
           "property uchar green\n"
           "property uchar blue\n"
           "property float nz\n"
           "element face 2\n"
           "property uchar material\n"
           "property list uchar int vertex_indices\n"
           "property list uchar float texcoord\n"
           "property short weight\n"
           "end_header\n";
}

// The fields stand in the order of the header's vertex properties. A row in the file is packed
// into 23 bytes, while the struct may have padding between its fields, so it has to be written
// field by field and never as one block.
struct TypedVertex {
    std::uint8_t red;
    float x, y, z;
    std::int32_t flags;
    std::uint8_t green, blue;
    float nz;
};
// The flags reach both ends of a 32-bit integer; the lowest is written as a subtraction because
// 2147483648 itself is one more than such an integer can hold. The numbers 0.1, 0.3 and 1e-5 have
// no exact binary form, so a detour through another precision would show.
const TypedVertex typed_vertices[] = {
    {255, 0.1f, 0, 0, -7, 0, 3, 1},
    {0, 1, 0, 0, 2147483647, 128, 4, 1},
    {12, 1, 1, 0.3f, -2147483647 - 1, 255, 5, -1},
    {200, 0, 1, 1e-5f, 0, 1, 6, 0.5f},
};

// Builds the same four vertices and two faces as text or as bytes. The text rows repeat
// typed_vertices by hand, so a change to one has to be made to the other, or the encodings no
// longer describe the same mesh.
std::string typed_ply_file(const char* encoding)
{
    const std::string enc = encoding;
    // The first face row reads as material 3, then 3 indices 0 1 2, then 6 texture numbers, two
    // for each corner, then weight -2. The second has a quad and a list length of 0, so its four
    // corners have no texture coordinates.
    if (enc == "ascii")
        return typed_ply(encoding) + "255 0.1 0 0 -7 0 3 1\n"
                                     "0 1 0 0 2147483647 128 4 1\n"
                                     "12 1 1 0.3 -2147483648 255 5 -1\n"
                                     "200 0 1 1e-05 0 1 6 0.5\n"
                                     "3 3 0 1 2 6 0 0 1 0 1 1 -2\n"
                                     "9 4 0 2 3 1 0 30000\n";
    // The flag selects big-endian output for the numbers put below; the header is added as plain
    // text either way.
    Bytes b(enc == "binary_big_endian");
    b.text(typed_ply(encoding));
    for (const TypedVertex& v : typed_vertices)
        b.put(v.red).put(v.x).put(v.y).put(v.z).put(v.flags).put(v.green).put(v.blue).put(v.nz);
    // The type named in each call has to match the header's type for that property, because a bare
    // 3 would be an int and not the single byte the header promises. The first 3 is the material,
    // the second the length of the index list.
    b.put<std::uint8_t>(3).put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1);
    b.put<std::int32_t>(2).put<std::uint8_t>(6);
    for (float f : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f})
        b.put(f);
    b.put<std::int16_t>(-2);
    b.put<std::uint8_t>(9).put<std::uint8_t>(4);
    for (std::int32_t i : {0, 2, 3, 1})
        b.put(i);
    b.put<std::uint8_t>(0).put<std::int16_t>(30000); // no texture coordinates on this face
    return b.str();
}

const char* const encodings[] = {"ascii", "binary_little_endian", "binary_big_endian"};

// The three encodings hold the same mesh, so one set of expectations serves them all. Types are
// checked as well as values, since the column helper turns numbers into doubles and would hide a
// map stored in a wider type.
TEST(PlyValues, KeptInTheirTypesAndOrder)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const Scene scene = read_text(typed_ply_file(enc), "t.ply");
        const Mesh& m = scene.layers[0];
        ASSERT_TRUE(mesh_is_valid(m, nullptr));
        const ValueMap* red = m.attrs.find_point("red");
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->type, ValueType::UInt8);
        EXPECT_EQ(red->data, (std::vector<std::uint8_t>{255, 0, 12, 200}));
        EXPECT_EQ(m.attrs.find_point("flags")->type, ValueType::Int32);
        // A double holds any 32-bit integer exactly, so both extremes can be compared without a
        // tolerance.
        EXPECT_EQ(column(m.attrs.find_point("flags")),
                  (std::vector<double>{-7, 2147483647, -2147483648.0, 0}));
        EXPECT_EQ(column(m.attrs.find_point("nz")), (std::vector<double>{1, 1, -1, 0.5}));
        // The property is declared float, so the text 0.1 in the ascii file also has to become the
        // nearest float and then be widened. Parsing it straight to a double would give a slightly
        // different number and fail here.
        EXPECT_EQ(m.points[0].x, static_cast<double>(0.1f));
        EXPECT_EQ(column(m.attrs.find_polygon("material")), (std::vector<double>{3, 9}));
        EXPECT_EQ(column(m.attrs.find_polygon("weight")), (std::vector<double>{-2, 30000}));
        // Three corners of the triangle with two numbers each, then four empty rows for the quad,
        // whose list had length 0. An empty list means no value and is not the same as zeros.
        EXPECT_EQ(corner_rows(m, "texcoord"), (Rows{{0, 0}, {1, 0}, {1, 1}, {}, {}, {}, {}}));
        EXPECT_EQ(m.attrs.header_lines,
                  (std::vector<std::string>{"comment made by hand", "obj_info scanner 7"}));
    }
}

TEST(PlyValues, WrittenBackInTheSameEncodingTheBytesAreTheSame)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = typed_ply_file(enc);
        const Scene scene = read_text(in, "t.ply");
        // MeshFormat::Ply names no encoding, so the writer takes the one the scene was read from.
        // The three formats in the loop below override that choice.
        const std::string out = write_text(scene, MeshFormat::Ply);
        EXPECT_EQ(out, in); // header and body: this header is already in modhost's order
        // Another encoding chosen explicitly: the same values.
        for (MeshFormat f :
             {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
            const Scene other = read_text(write_text(scene, f), "o.ply");
            Attributes a = other.layers[0].attrs, b = scene.layers[0].attrs;
            // The two scenes were read from files of possibly different encodings, so the recorded
            // source and the text kept with the PLY data may differ. Both are taken out of the
            // comparison; values, types and header lines remain in it.
            a.source = b.source = SourceFormat::None;
            a.ply = without_text(a.ply);
            b.ply = without_text(b.ply);
            EXPECT_TRUE(a == b);
            EXPECT_EQ(other.layers[0].points, scene.layers[0].points);
        }
    }
}

// A per-corner list must divide evenly among the corners of its face and must give the same count
// per corner as the faces before it, with an empty list allowed as no value. The text cases report
// a line, the binary case a byte position.
TEST(PlyValues, AListOfTheWrongLengthForItsFaceIsRefused)
{
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nelement face 2\n"
                               "property list uchar int vertex_indices\n"
                               "property list uchar float texcoord\nend_header\n"
                               "0 0 0\n1 0 0\n0 1 0\n";
    const struct {
        std::string faces, error;
    } cases[] = {
        {"3 0 1 2 5 0 0 1 0 1\n3 0 1 2 0\n",
         "p.ply:14: face 0 has 5 values in 'texcoord' for 3 corners"},
        {"3 0 1 2 6 0 0 1 0 1 1\n3 0 1 2 3 0 0 1\n",
         "p.ply:15: face 1 has 3 values in 'texcoord', not 2 for each of 3 corners"},
    };
    for (const auto& c : cases) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_ply(header + c.faces, "p.ply", &scene, &error));
        EXPECT_EQ(error, c.error);
    }
    Bytes b(false);
    b.text("ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
           "property float y\nproperty float z\nelement face 1\n"
           "property list uchar int vertex_indices\n"
           "property list uchar float texcoord\nend_header\n");
    // Nine floats for the three vertices, 36 bytes in all. Their values do not matter for this
    // check.
    for (int i = 0; i < 9; ++i)
        b.put(0.0f);
    b.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1).put<std::int32_t>(2);
    b.put<std::uint8_t>(4);
    for (int i = 0; i < 4; ++i)
        b.put(0.5f);
    Scene scene;
    std::string error;
    EXPECT_FALSE(read_ply(b.str(), "p.ply", &scene, &error));
    // The reported position is that of the list's length byte. From the start of `end_header` it
    // is 11 bytes for that line with its line break, 36 for the vertices, and 13 for the index
    // list, which is one length byte and three 4-byte indices.
    EXPECT_EQ(error, "p.ply: byte " + std::to_string(b.str().find("end_header\n") + 11 + 36 + 13) +
                         ": face 0 has 4 values in 'texcoord' for 3 corners");
}

TEST(PlyValues, WhatTheMeshCannotKeepIsWarnedAbout)
{
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                            "property float y\nproperty float z\n"
                            "property list uchar float weights\nelement edge 1\n"
                            "property int vertex1\nproperty int vertex2\nend_header\n"
                            "0 0 0 2 0.5 0.5\n0 0\n";
    Scene scene;
    std::string error;
    std::vector<std::string> warnings;
    ReadOptions options;
    options.warnings = &warnings;
    ASSERT_TRUE(read_ply(ply, "w.ply", &scene, &error, options)) << error;
    // The vertex list is a per-point map, the edge a carried element.
    EXPECT_TRUE(warnings.empty());
    // An ASSERT, because the next line follows the pointer and would crash on a missing map.
    ASSERT_NE(scene.layers[0].attrs.find_point("weights"), nullptr);
    // The width comes from the data: the one vertex has a list of length 2, with 0.5 twice.
    EXPECT_EQ(scene.layers[0].attrs.find_point("weights")->components, 2u);
    EXPECT_EQ(scene.layers[0].attrs.ply.elements.size(), 1u);
}

// Two quads side by side that do not share their middle edge in the file: its
// points are there twice, each copy with its own texture coordinates (a UV
// seam), as exporters store one.
const std::string seam_ply = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\n"
                             "property float y\nproperty float z\nproperty float s\n"
                             "property float t\nproperty uchar red\nelement face 2\n"
                             "property list uchar uint vertex_indices\nend_header\n"
                             "0 0 0 0 0 7\n1 0 0 0.5 0 7\n1 1 0 0.5 1 7\n0 1 0 0 1 7\n"
                             "1 0 0 0.75 0 7\n2 0 0 1 0 7\n2 1 0 1 1 7\n1 1 0 0.75 1 7\n"
                             "4 0 1 2 3\n4 4 5 6 7\n";

// The texture coordinates at each corner as (position, s, t), in corner order.
std::vector<std::vector<double>> corner_st(const Mesh& m)
{
    // The values are read per point, so both maps have to be on the points, and neither pointer is
    // tested. Call it on a mesh as read from a file with s and t, not on one whose seam has been
    // merged.
    const ValueMap* s = m.attrs.find_point("s");
    const ValueMap* t = m.attrs.find_point("t");
    std::vector<std::vector<double>> out;
    for (std::uint32_t v : m.poly_points)
        out.push_back({m.points[v].x, m.points[v].y, s->get(v, 0), t->get(v, 0)});
    return out;
}

TEST(PlyValues, ASeamThatMergingJoinedIsSplitAgainOnWriting)
{
    Scene scene = read_text(seam_ply, "seam.ply");
    // Taken before the merge, because merging changes the mesh in place and this list is the
    // reference for the written files below.
    const auto before = corner_st(scene.layers[0]);
    const MergeResult r = merge_points(scene.layers[0], Targets::Visible, 0.0);
    // Points 1 and 4 lie at 1 0 0 and points 2 and 7 at 1 1 0, so two points disappear and six of
    // the eight remain.
    ASSERT_EQ(r.points_merged, 2u);
    ASSERT_EQ(scene.layers[0].point_count(), 6u);
    // One point per distinct position and values: the seam's copies come back,
    // each face keeping its own texture coordinates.
    for (MeshFormat f : {MeshFormat::PlyAscii, MeshFormat::PlyBinaryBig}) {
        const Scene back = read_text(write_text(scene, f), "out.ply");
        EXPECT_EQ(back.layers[0].point_count(), 8u);
        EXPECT_EQ(corner_st(back.layers[0]), before);
    }
    // And a seam whose copies agree merges for good.
    Scene same = read_text(seam_ply, "seam.ply");
    Mesh& m = same.layers[0];
    // Map 0 is `s`, the first vertex property after the coordinates in seam_ply. A property placed
    // before it in that header would shift this index.
    ValueMap& s = m.attrs.point[0];
    // The copies at 4 and 7 had 0.75 where their partners 1 and 2 have 0.5. Their t and red values
    // agree already, so after these two changes nothing tells the copies apart and writing has no
    // reason to split them.
    s.set(4, 0, 0.5);
    s.set(7, 0, 0.5);
    merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(read_text(write_text(same, MeshFormat::PlyAscii), "o.ply").layers[0].point_count(),
              6u);
    // OBJ holds per-corner texture coordinates: the merged points stay merged.
    const std::string obj_text = write_text(scene, MeshFormat::Obj);
    const Scene obj = read_text(obj_text, "out.obj");
    EXPECT_EQ(obj.layers[0].point_count(), 8u); // written per point after the fold
    // The first line counts the points as written, not as merged.
    EXPECT_TRUE(obj_text.starts_with("# modhost mesh: 8 points, 2 polygons\n")) << obj_text;
    const Rows vt = corner_rows(obj.layers[0], "vt");
    // The loop below indexes `before` by the same counter, so differing lengths have to end the
    // test here.
    ASSERT_EQ(vt.size(), before.size());
    for (std::size_t k = 0; k < vt.size(); ++k)
        EXPECT_EQ(vt[k], (std::vector<double>{before[k][2], before[k][3]})) << k;
}

TEST(CrossFormat, CommonValuesCrossAndTheRestIsNamedOnce)
{
    // OBJ to PLY: texture coordinates and normals become s, t and nx, ny, nz
    // per point (points split where corners differ), colours uchar.
    const Scene obj = read_text("mtllib m.mtl\nv 0 0 0 1 0.5 0\nv 1 0 0 0 0 0\nv 0 1 0 0 0 1\n"
                                "v 1 1 0 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\nvn 0 0 1\n"
                                "vn 0 0 -1\ns 1\nf 1/1/1 2/2/1 3/3/1\nf 2/4/2 4/2/2 3/3/2\n",
                                "c.obj");
    std::vector<std::string> notes;
    const Scene ply = read_text(write_text(obj, MeshFormat::PlyAscii, &notes), "c.ply");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: smoothing groups (s) not carried: PLY has no place for them",
                         "output: material libraries (mtllib) not carried: PLY has no place for "
                         "them"}));
    const Mesh& p = ply.layers[0];
    // Points 1 and 4 each belong to one face and stay single, while 2 and 3 are written twice,
    // which gives 4 + 2.
    EXPECT_EQ(p.point_count(), 6u); // points 2 and 3 differ in their two faces
    EXPECT_EQ(column(p.attrs.find_point("red")), (std::vector<double>{255, 0, 0, 0, 0, 0}));
    // The green of the first point is 0.5, and 0.5 times 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(column(p.attrs.find_point("green")), (std::vector<double>{128, 0, 0, 0, 0, 0}));
    // Back to OBJ: every corner has the texture coordinate and normal it had.
    const Scene back = read_text(write_text(ply, MeshFormat::Obj, &notes), "d.obj");
    // Comparing by corner works although the PLY has more points than the OBJ had: splitting
    // points changes the numbers a face uses, but not the order of the faces or of their corners.
    EXPECT_EQ(corner_rows(back.layers[0], "vt"), corner_rows(obj.layers[0], "vt"));
    EXPECT_EQ(corner_rows(back.layers[0], "vn"), corner_rows(obj.layers[0], "vn"));
    EXPECT_EQ(column(back.layers[0].attrs.find_point("v_extra")).size(), 0u);

    // PLY to OBJ: what OBJ cannot hold is named, once per kind.
    notes.clear();
    const Scene typed = read_text(typed_ply_file("ascii"), "t.ply");
    Scene two;
    // The same layer twice, so that a note given per layer would appear two times and fail the
    // comparison below.
    two.layers = {typed.layers[0], typed.layers[0]};
    const Scene as_obj = read_text(write_text(two, MeshFormat::Obj, &notes), "t.obj");
    // The colours and the per-corner texture coordinates cross.
    const Rows texcoord = corner_rows(typed.layers[0], "texcoord");
    // The written file reads back as a single layer with the corners of both layers one after the
    // other, so the expected rows are the layer's rows repeated.
    Rows both = texcoord;
    both.insert(both.end(), texcoord.begin(), texcoord.end());
    EXPECT_EQ(corner_rows(as_obj.layers[0], "vt"), both);
    EXPECT_EQ(column(as_obj.layers[0].attrs.find_point("rgb")).at(0), 1.0);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: per-point values 'flags' not carried: OBJ has no place for them",
                         "output: per-point values 'nz' not carried: OBJ has no place for them",
                         "output: per-polygon values 'material' not carried: OBJ has no place for "
                         "them",
                         "output: per-polygon values 'weight' not carried: OBJ has no place for "
                         "them",
                         "output: PLY obj_info lines not carried: OBJ has no place for them"}));
    // A PLY comment is an OBJ comment, and back.
    const std::string obj_text = write_text(typed, MeshFormat::Obj);
    EXPECT_TRUE(obj_text.starts_with("# modhost mesh: 4 points, 2 polygons\n# made by hand\n"))
        << obj_text;
    // The first line with the counts is not among the kept lines, so it cannot pile up when a file
    // is read and written repeatedly.
    EXPECT_EQ(read_text(obj_text, "t.obj").layers[0].attrs.obj_lines,
              (std::vector<std::string>{"# made by hand"}));
    // The search string covers the format line, the comment and the first element line in one
    // piece, which fixes the place of the comment in the header as well as its presence.
    EXPECT_NE(write_text(read_text(obj_text, "t.obj"), MeshFormat::PlyAscii)
                  .find("format ascii 1.0\ncomment made by hand\nelement vertex"),
              std::string::npos);
}

TEST(CrossFormat, AnObjCommentTooLongForAPlyHeaderIsNamed)
{
    // The first comment has 70000 characters and the second is short, so the result shows that one
    // line is left out for its length while its neighbour still crosses.
    const Scene obj =
        read_text("# " + std::string(70000, 'x') + "\n# short\n" + tri + "f 1 2 3\n", "long.obj");
    std::vector<std::string> notes;
    const std::string ply = write_text(obj, MeshFormat::PlyAscii, &notes);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: an OBJ comment too long for a PLY header line not carried"}));
    EXPECT_EQ(read_text(ply, "long.ply").layers[0].attrs.header_lines,
              (std::vector<std::string>{"comment short"}));
}

// PLY keeps a part as its name alone, so a part an `o` made comes back as a
// group (and `o Cube` beside `g Cube` as one part): said, never silent.
TEST(CrossFormat, ObjectsAreNamedWhenPlyCannotKeepThem)
{
    const std::string o_note = "output: OBJ 'o' statements not carried: PLY has no place for them";
    // The three cases with an `o` expect the note a single time, whether the object has a name,
    // has none, or is kept as a state of a group's polygons. The last case uses groups alone and
    // expects no note, which guards against a warning given for every file with parts.
    const struct {
        const char* obj;
        std::vector<std::string> notes;
    } cases[] = {
        {"o Cube\nf 1 2 3\ng Cube\nf 1 3 2\n", {o_note}},
        {"o\nf 1 2 3\n", {o_note}},
        {"o Cube\ng Cube_a\nf 1 2 3\n", {o_note}}, // the object kept as a state
        {"g Cube\nf 1 2 3\ng\nf 1 3 2\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obj);
        std::vector<std::string> notes;
        // The written text is not looked at here; the call is made for its notes.
        write_text(read_text(tri + c.obj, "o.obj"), MeshFormat::PlyAscii, &notes);
        EXPECT_EQ(notes, c.notes);
    }
}

// The clean-up on a generated mesh with texture coordinates and normals on
// every corner: every corner of the result has the values a corner at its
// position had in the input (none invented, none moved to another point),
// and the output's texture coordinates are the input's.
TEST(CleanUpValues, EveryCornerKeepsValuesItsPositionHad)
{
#ifdef MAKE_MESHES
    // This part is compiled when the build defines MAKE_MESHES, the path of the generator script,
    // and it then needs PYTHON3 as well. Otherwise the test is reported as skipped and not as
    // passed.
    TempDir dir;
    const std::string path = dir.file("a.obj");
    const std::string command = std::string(PYTHON3) + " " + MAKE_MESHES + " -o " + path +
                                " --polygons 3000 --attributes --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_mesh(path, &scene, &error)) << error;
    using Key = std::vector<double>;
    // Collects the distinct combinations of position, texture coordinate and normal found at the
    // corners. A set is used because the clean-up may change how many corners share a combination;
    // what counts is which ones exist.
    auto pairs = [](const Mesh& m) {
        std::set<Key> out;
        // Both lists are indexed by corner below, so the mesh must have both maps: for a missing
        // one corner_rows returns no rows at all.
        const Rows vt = corner_rows(m, "vt"), vn = corner_rows(m, "vn");
        for (std::size_t c = 0; c < m.poly_points.size(); ++c) {
            const Vec3& v = m.points[m.poly_points[c]];
            Key k{v.x, v.y, v.z};
            k.insert(k.end(), vt[c].begin(), vt[c].end());
            k.insert(k.end(), vn[c].begin(), vn[c].end());
            out.insert(k);
        }
        return out;
    };
    // Has to be collected before the commands run, since the engine changes this same scene.
    const std::set<Key> before = pairs(scene.layers[0]);
    Engine engine(scene);
    // The order counts: the selection commands prepare what DELETE and TRIPLE act on. The merge
    // distance is 0.0 because joining points that lie apart would move corners to positions they
    // did not have, and the exact lookup below would then fail.
    for (const char* line : {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
                             "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
                             "SEL_POLYGON SET NVLT 3", "DELETE", "MERGEPOINTS 0.0", "UNIFYPOLS",
                             "SEL_POLYGON SET NONPLANAR", "TRIPLE"})
        ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << error;
    const std::string out = write_text(scene, MeshFormat::Obj);
    // The checks use the mesh read back from the written text, so coordinates and values have to
    // survive the trip through text exactly to be found in the first set.
    const Scene result = read_text(out, "out.obj");
    const Mesh& m = result.layers[0];
    // The limit is the cleaned mesh's own count plus one, so equal is allowed and more is not: the
    // writer must not split points here, because OBJ can give each corner its own texture
    // coordinate and normal.
    ASSERT_LT(m.point_count(), scene.layers[0].point_count() + 1);
    const std::set<Key> after = pairs(m);
    // Checked in one direction. Combinations may vanish with deleted polygons, so entries of the
    // first set that are absent afterwards are no error.
    for (const Key& k : after)
        EXPECT_TRUE(before.count(k)) << "a corner with values its position never had";
    for (const auto& v : corner_rows(m, "vt"))
        EXPECT_EQ(v.size(), 2u); // every corner still has its texture coordinate
#else
    GTEST_SKIP() << "no Python";
#endif
}

// Three layers written into one PLY file: each layer's values are kept, and a
// layer without a map writes "no value" where PLY has one (an empty list),
// else 0, with one note per map naming the layers and the count.
const std::string layer_a_ply = "ply\nformat ascii 1.0\ncomment a\nelement vertex 3\n"
                                "property float x\nproperty float y\nproperty float z\n"
                                "property float nx\nproperty list uchar float w\n"
                                "element face 1\nproperty list uchar int vertex_indices\n"
                                "property uchar flags\nproperty list uchar float texcoord\n"
                                "end_header\n"
                                "0 0 0 0.5 1 1.5\n1 0 0 -1 2 2 3\n0 1 0 1 0\n"
                                "3 0 1 2 7 6 0 0 1 0 0 1\n";
// Here nx is a double and in the first layer a float. The value 0.1 makes the difference visible,
// since it would change if the shared file stored the column as float. Confidence exists in this
// layer alone, while w, flags and texcoord are missing from it.
const std::string layer_b_ply = "ply\nformat ascii 1.0\ncomment b\n"
                                "element vertex 4\nproperty float x\nproperty float y\n"
                                "property float z\nproperty double nx\n"
                                "property float confidence\nelement face 2\n"
                                "property list uchar int vertex_indices\nend_header\n"
                                "0 0 1 0.125 0.5\n1 0 1 0.25 0.75\n0 1 1 0.375 1\n"
                                "1 1 1 0.1 0.25\n3 0 1 2\n3 1 3 2\n";

TEST(LayeredValues, EveryLayerKeepsItsValuesInOnePlyFile)
{
    Scene scene;
    // The layers come from an ascii PLY, a binary PLY and an OBJ. Together they have 3 + 4 + 3
    // points and 1 + 2 + 1 polygons, the totals expected after reading back.
    scene.layers = {read_text(layer_a_ply, "a.ply").layers[0],
                    read_text(ply_in(layer_b_ply, "binary_little_endian"), "b.ply").layers[0],
                    read_text("v 5 5 5\nv 6 5 5\nv 5 6 5\nf 1 2 3\n", "c.obj").layers[0]};
    for (MeshFormat f :
         {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
        SCOPED_TRACE(int(f));
        std::vector<std::string> notes;
        const Scene back = read_text(write_text(scene, f, &notes), "out.ply");
        // Layers are numbered from 1 in the notes, and the counts are the points or polygons of
        // the layers named. For `w` that is 4 + 3 = 7 points, for `confidence` 3 + 3 = 6, and for
        // the face values 2 + 1 = 3 polygons.
        EXPECT_EQ(notes, (std::vector<std::string>{
                             "output: per-point values 'nx' missing on layer 3: 3 points written "
                             "with 0",
                             "output: per-point values 'w' missing on layers 2, 3: 7 points "
                             "written with empty lists",
                             "output: per-point values 'confidence' missing on layers 1, 3: 6 "
                             "points written with 0",
                             "output: per-polygon values 'flags' missing on layers 2, 3: 3 "
                             "polygons written with 0",
                             "output: per-corner values 'texcoord' missing on layers 2, 3: 3 "
                             "polygons written with empty lists (no values)"}));
        const Mesh& m = back.layers[0];
        ASSERT_EQ(m.point_count(), 10u);
        ASSERT_EQ(m.polygon_count(), 4u);
        // float and double normals: written as double, every value exact.
        EXPECT_EQ(m.attrs.find_point("nx")->type, ValueType::Float64);
        EXPECT_EQ(column(m.attrs.find_point("nx")),
                  (std::vector<double>{0.5, -1, 1, 0.125, 0.25, 0.375, 0.1, 0, 0, 0}));
        EXPECT_EQ(m.attrs.find_point("confidence")->type, ValueType::Float32);
        EXPECT_EQ(column(m.attrs.find_point("confidence")),
                  (std::vector<double>{0, 0, 0, 0.5, 0.75, 1, 0.25, 0, 0, 0}));
        const ValueMap* w = m.attrs.find_point("w");
        ASSERT_NE(w, nullptr);
        std::vector<double> lengths;
        // Rows of a list map have their own lengths, so the shared component count is not enough
        // to describe them. The third point had an empty list in its own file; the seven zeros
        // after it are the fill for the other two layers.
        for (std::size_t i = 0; i < w->rows(); ++i)
            lengths.push_back(w->length(i));
        EXPECT_EQ(lengths, (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(w->get(0, 0), 1.5);
        EXPECT_EQ(w->get(1, 1), 3);
        EXPECT_EQ(column(m.attrs.find_polygon("flags")), (std::vector<double>{7, 0, 0, 0}));
        // Four triangles have 12 corners, and the first layer's three have values, which leaves
        // nine empty rows.
        const Rows none(9);
        Rows texcoord{{0, 0}, {1, 0}, {0, 1}};
        texcoord.insert(texcoord.end(), none.begin(), none.end());
        EXPECT_EQ(corner_rows(m, "texcoord"), texcoord);
        EXPECT_EQ(m.attrs.header_lines, (std::vector<std::string>{"comment a", "comment b"}));
    }
}

// A map whose shape differs between layers is written in the first one's
// shape; a layer whose values do not fit it is named.
TEST(LayeredValues, ALayerWhoseValuesHaveAnotherShapeIsNamed)
{
    const std::string three = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                              "property float y\nproperty float z\nproperty list uchar float nx\n"
                              "element face 1\nproperty list uchar int vertex_indices\n"
                              "property list uchar float texcoord\nend_header\n"
                              "0 0 0 2 2 5\n1 0 0 2 3 6\n0 1 0 2 4 7\n"
                              "3 0 1 2 9 1 2 3 4 5 6 7 8 9\n";
    Scene scene;
    // The order decides the outcome: the layer put first sets the shape of each map in the file.
    // It has one nx per point and two texture numbers per corner, against a list of two and nine
    // numbers for three corners in the second.
    scene.layers = {read_text(layer_a_ply, "a.ply").layers[0],
                    read_text(three, "three.ply").layers[0]};
    std::vector<std::string> notes;
    const Scene back = read_text(write_text(scene, MeshFormat::PlyAscii, &notes), "out.ply");
    // Two kinds of note are kept apart. A map of another shape is `not carried`, with both shapes
    // named, while a map the layer does not have is `missing`, with the count of elements filled
    // in.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: per-point values 'nx' of layer 2 not carried: a list per "
                         "point, where the file holds one value per point",
                         "output: per-point values 'w' missing on layer 2: 3 points written with "
                         "empty lists",
                         "output: per-polygon values 'flags' missing on layer 2: 1 polygon "
                         "written with 0",
                         "output: per-corner values 'texcoord' of layer 2 not carried: 3 values "
                         "per corner, where the file holds 2 per corner"}));
    const Mesh& m = back.layers[0];
    // Layer 2 had its own nx lists, but none of their numbers may leak into the column: its three
    // points get 0, just as if the map had been missing.
    EXPECT_EQ(column(m.attrs.find_point("nx")), (std::vector<double>{0.5, -1, 1, 0, 0, 0}));
    EXPECT_EQ(corner_rows(m, "texcoord"), (Rows{{0, 0}, {1, 0}, {0, 1}, {}, {}, {}}));
}

// SETLAYER makes an empty layer: it has no maps, and it takes nothing from
// the first layer's file.
TEST(LayeredValues, AnEmptyLayerLeavesTheFirstLayersValuesAsTheyAre)
{
    const std::string in = ply_in(layer_a_ply, "binary_big_endian");
    Scene scene = read_text(in, "a.ply");
    Engine engine(scene);
    std::string error;
    ASSERT_EQ(engine.run_command_line("SETLAYER 2", &error), STATUS_OK) << error;
    ASSERT_EQ(scene.layers.size(), 2u);
    std::vector<std::string> notes;
    // The result must equal the input byte for byte. This holds only if the empty layer adds no
    // notes or fill and does not change the encoding taken over from the first layer.
    EXPECT_EQ(write_text(scene, MeshFormat::Ply, &notes), in);
    // The message after the arrows is evaluated when the check has failed, so front() is not
    // called on an empty list.
    EXPECT_TRUE(notes.empty()) << notes.front();
}

// OBJ gives each corner its own form: layers with and without texture
// coordinates and normals need no fill.
TEST(LayeredValues, ObjCornersOfEveryLayerKeepTheirForm)
{
    Scene scene;
    scene.layers = {
        read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                  "f 1/1/1 2/2/1 3/3/1\n",
                  "a.obj")
            .layers[0],
        read_text("v 0 0 1\nv 1 0 1\nv 0 1 1\nf 1 2 3\n", "b.obj").layers[0],
        read_text("v 0 0 2\nv 1 0 2\nv 0 1 2\nvn 1 0 0\nf 1//1 2//1 3//1\n", "c.obj").layers[0]};
    // Each layer as its file had it, one after the other.
    std::vector<std::string> notes;
    const std::string out = write_text(scene, MeshFormat::Obj, &notes);
    EXPECT_TRUE(notes.empty()) << notes.front();
    // Numbers run on through the whole file. The second layer's face moves up by the 3 points
    // before it, and the third layer's `1//1` becomes `7//2`, after 6 points and the one normal of
    // the first layer.
    EXPECT_EQ(out, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                   "f 1/1/1 2/2/1 3/3/1\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n"
                   "v 0 0 2\nv 1 0 2\nv 0 1 2\nvn 1 0 0\nf 7//2 8//2 9//2\n");
    const Scene back = read_text(out, "out.obj");
    const Mesh& m = back.layers[0];
    EXPECT_EQ(corner_rows(m, "vt"), (Rows{{0, 0}, {1, 0}, {0, 1}, {}, {}, {}, {}, {}, {}}));
    EXPECT_EQ(corner_rows(m, "vn"),
              (Rows{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {}, {}, {}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
}

// Commands that add elements (PASTE, SUBDIVIDE) on a mesh read from a file:
// it is written, and read back, with its layout and values fitted to the new
// elements.
TEST(CommandsThatAdd, WrittenAndReadBackWithTheirValues)
{
    // The name is used both to label the case and, through its ending, to pick the reader for the
    // input and for the file written from it, so it has to agree with the format.
    const struct {
        const char* name;
        const char* text;
        MeshFormat format;
    } files[] = {
        {"a.obj",
         "# a comment\nmtllib a.mtl\ng top\nusemtl red\nv 0 0 0\nv 2 0 0\nv 0 2 0\n"
         "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n",
         MeshFormat::Obj},
        {"a.ply",
         "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 3\nproperty float x\n"
         "property float y\nproperty float z\nproperty uchar red\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0 10\n2 0 0 20\n0 2 0 "
         "30\n3 0 1 2\n",
         MeshFormat::PlyAscii},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Scene scene = read_text(f.text, f.name);
        Engine engine(scene);
        std::string error;
        // The counts below come from these steps: pasting the copy makes two separate triangles
        // with 6 points, and subdividing turns each triangle into four and adds a point per edge,
        // so 8 polygons and 6 + 6 points.
        for (const char* line : {"COPY", "PASTE", "MOVE <5 0 0>", "SUBDIVIDE FACETED"})
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << ": " << error;
        const Mesh& m = scene.current();
        ASSERT_EQ(m.polygon_count(), 8u);
        ASSERT_EQ(m.point_count(), 12u);
        std::vector<std::string> notes;
        const Scene back = read_text(write_text(scene, f.format, &notes), f.name);
        EXPECT_TRUE(notes.empty()) << notes.front();
        const Mesh& b = back.layers[0];
        EXPECT_EQ(b.point_count(), 12u);
        EXPECT_EQ(b.polygon_count(), 8u);
        EXPECT_EQ(b.points, m.points);
        if (f.format == MeshFormat::Obj) {
            EXPECT_EQ(corner_rows(b, "vt"), corner_rows(m, "vt"));
            // Polygon 7 is the last one and did not exist in the file, so this shows that new
            // polygons take over the surface of the one they came from.
            EXPECT_EQ(b.surfaces[b.poly_surface[7]], "red");
        } else {
            // The first six values are the triangle's and its copy's. The points added on the
            // edges have the mean of their two ends: 15 from 10 and 20, 25 from 20 and 30, and 20
            // from 30 and 10, once for each triangle.
            EXPECT_EQ(column(b.attrs.find_point("red")),
                      (std::vector<double>{10, 20, 30, 10, 20, 30, 15, 25, 20, 15, 25, 20}));
        }
    }
}

} // namespace
} // namespace modhost::test
