// An OBJ file comes back as it was written: the cases of real files, byte for
// byte, whole and in pieces; and where the writer puts the file's lines after
// a command removed, split or changed elements.
#include "engine/engine.h"
#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

std::string write_obj_text(const Scene& scene, std::vector<std::string>* notes = nullptr)
{
    std::string out, error;
    WriteOptions options;
    std::vector<std::string> ignored;
    options.notes = notes ? notes : &ignored;
    EXPECT_TRUE(write_mesh_to_string(scene, MeshFormat::Obj, &out, &error, options)) << error;
    return out;
}

Scene read_obj_text(const std::string& text, std::vector<std::string>* warnings = nullptr,
                    std::size_t piece = 0)
{
    Scene scene;
    std::string error;
    ReadOptions options;
    std::vector<std::string> ignored;
    options.warnings = warnings ? warnings : &ignored;
    options.piece_size = piece;
    EXPECT_TRUE(read_obj(text, "f.obj", &scene, &error, options)) << error;
    return scene;
}

const std::string four = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct FileCase {
    const char* name;
    std::string text;
    std::string written; // empty: the text itself
    std::vector<std::string> warnings;
};

const FileCase file_cases[] = {
    {"a slicer's platform: corners 'v/'",
     four + "f 1/ 2/ 3/\nf 1/ 3/ 4/\n",
     "",
     {"f.obj:5: warning: a corner 'v/' with nothing after its slash: read as the point alone (6 "
      "times; the first is shown)"}},
    {"a compression library's file: corners 'v//'",
     four + "f 1// 2// 3//\nf 1// 3// 4//\nl 2// 4//\n",
     "",
     {"f.obj:5: warning: a corner 'v//' with nothing after its slashes: read as the point alone "
      "(8 times; the first is shown)"}},
    {"corners 'v/vt/' beside corners 'v/'",
     four + "vt 0 0\nvt 1 1\nf 1/1/ 2/2/ 3/1/\nf 1/ 3/ 4/\n",
     "",
     {"f.obj:7: warning: a corner 'v/vt/' with nothing after its second slash: read as the point "
      "and its texture coordinate (3 times; the first is shown)",
      "f.obj:8: warning: a corner 'v/' with nothing after its slash: read as the point alone (3 "
      "times; the first is shown)"}},
    {"a file that mixes the forms gets the plain one",
     four + "f 1/ 2/ 3/\nf 1// 3// 4//\nf 2 3 4\n",
     four + "f 1 2 3\nf 1 3 4\nf 2 3 4\n",
     {"f.obj:5: warning: a corner 'v/' with nothing after its slash: read as the point alone (3 "
      "times; the first is shown)",
      "f.obj:6: warning: a corner 'v//' with nothing after its slashes: read as the point alone "
      "(3 times; the first is shown)"}},
    {"comments after the first element, metadata among them",
     "# exported by a tool\n" + four + "# Identifier=./Models/Square100m\n  # indented\t\n" +
         "f 1 2 3 4\n# 1 face\n\n# the end\n",
     "",
     {}},
    {"CRLF line ends and a byte order mark",
     "\xEF\xBB\xBF# made on Windows\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\ng box\r\nusemtl red\r\n"
     "f 1 2 3\r\n",
     "",
     {}},
    {"the statements before a face in the orders exporters write them",
     four + "o A\nusemtl red\ns 1\nf 1 2 3\nusemtl blue\no B\nf 1 2 3\ns 2\ng c\nusemtl red\n"
            "f 1 2 3\ns off\nusemtl red\ng c\nf 1 2 3\n",
     "",
     {}},
    {"a call line among the elements",
     four + "call base.obj\nf 1 2 3\ncall detail.obj 2\nf 1 3 4\n",
     "",
     {"f.obj:5: warning: 'call' kept as text: the file it names is not read (2 times; the first "
      "is shown)"}},
    {"a free-form curve with its own points, relative and absolute numbers",
     four + "f 1 2 3 4\nv 0 0 1\nv 1 0 1\nvp 0.5\ncstype bspline\ndeg 3\ncurv 0 1 1 2 -2 -1\n"
            "parm u 0 0 0 0 1 1 1 1\nend\n",
     "",
     {"f.obj:8: warning: a free-form curve or surface statement (cstype, curv, surf, vp, ...) "
      "carried as text: the clean-up does not touch it (6 times; the first is shown)"}},
    {"a line that ended in CR CR LF among LF lines keeps its CR, before a blank",
     "# a\r\r\n" + four + "f 1 2 3\n",
     "# a\r \n" + four + "f 1 2 3\n",
     {}},
    {"a point, its texture coordinate and its normal, point after point",
     "v 0 0 0\nvt 0 0\nvn 0 0 1\nv 1 0 0\nvt 1 0\nvn 0 0 1\nv 1 1 0\nvt 1 1\nvn 0 0 1\n"
     "v 0 1 0\nvt 0 1\nvn 0 0 1\nvt 0.5 0.5\nf 1/1/1 2/2/2 3/3/3 4/4/4\nv 2 2 2\nvn 1 0 0\n"
     "v 3 3 3\nvn 1 0 0\nv 4 4 4\np 5//5 6//6 7//6\n",
     "",
     {}},
    {"the last line without a line end", four + "f 1 2 3\n# no line end after this", "", {}},
    {"a continued line with an LF inside among CR LF lines: the file is written with LF",
     "# a\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\n# b \\\nc\r\nf 1 2 3\r\n",
     "# a\nv 0 0 0\nv 1 0 0\nv 1 1 0\n# b \\\nc\nf 1 2 3\n",
     {}},
    {"a last line that ends in a backslash continues nothing",
     four + "usemtl a\nf 1 2 3\n  \\",
     four + "usemtl a\nf 1 2 3\n  ",
     {}},
    {"a backslash and a CR at the end of the file, after a continued line",
     four + "p 1\n# a \\\n  \\\r",
     four + "p 1\n# a \\\n  ",
     {}},
    {"a last line of CRs without a line end", "v 0 0 0\r\np 1\r\n\r\r", "", {}},
};

TEST(ObjFiles, ComeBackAsTheyWereWritten)
{
    for (const FileCase& c : file_cases) {
        SCOPED_TRACE(c.name);
        const std::string want = c.written.empty() ? c.text : c.written;
        std::vector<std::string> warnings;
        const Scene scene = read_obj_text(c.text, &warnings);
        EXPECT_EQ(warnings, c.warnings);
        const std::string out = write_obj_text(scene);
        EXPECT_EQ(out, want);
        // Read again, the same bytes; and the same from a file handed over in pieces.
        EXPECT_EQ(write_obj_text(read_obj_text(out)), out);
        for (std::size_t piece : {1, 5, 64})
            EXPECT_EQ(write_obj_text(read_obj_text(c.text, nullptr, piece)), out) << piece;
    }
}

// One- and two-point faces (a module that keeps them) read back as the same
// polygons, of the kinds OBJ has for them: the same points in order, surface,
// part and values.
TEST(ObjFiles, ShortFacesReadBackAsLinesAndPoints)
{
    Mesh m =
        make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{{2, 1}, PolyKind::Face, "Chrome", "wheel"},
                                                      {{1}, PolyKind::Face, "Rubber", "wheel"},
                                                      {{0, 1, 2}, PolyKind::Face, "Chrome", ""}});
    CornerMap vt;
    vt.values = ValueMap{"vt", ValueType::Float64, 2, {}};
    for (double uv : {0.0, 0.5, 1.0})
        vt.values.push_row(std::vector<double>{uv, 1 - uv}.data());
    vt.corner = {2, 1, 0, 0, 1, 2};
    m.attrs.corner.push_back(vt);
    ValueMap smoothing{"smoothing", ValueType::UInt32, 1, {}};
    for (double g : {3.0, 0.0, 3.0})
        smoothing.push_row(&g);
    m.attrs.polygon.push_back(smoothing);
    Scene scene;
    scene.layers[0] = m;
    const std::string out = write_obj_text(scene);
    EXPECT_EQ(out.find("\nf 3/3 2/2\n"), std::string::npos) << out;
    const Scene read_back = read_obj_text(out);
    const Mesh& back = read_back.current();
    EXPECT_EQ(polygons_of(back), (std::vector<Poly>{{{2, 1}, PolyKind::Line, "Chrome", "wheel"},
                                                    {{1}, PolyKind::Points, "Rubber", "wheel"},
                                                    {{0, 1, 2}, PolyKind::Face, "Chrome", ""}}));
    ASSERT_TRUE(back.attrs.find_corner("vt") && back.attrs.find_polygon("smoothing"));
    EXPECT_EQ(back.attrs.find_corner("vt")->corner, vt.corner);
    EXPECT_EQ(back.attrs.find_corner("vt")->values.data, vt.values.data);
    EXPECT_EQ(back.attrs.find_polygon("smoothing")->data, smoothing.data);

    // The file other readers choke on: no `f` of two corners comes out.
    EXPECT_EQ(write_obj_text(read_obj_text(four + "o B\nf 3 4\nf 2 4\n")),
              four + "o B\nl 3 4\nl 2 4\n");
}

TEST(ObjFiles, CornersEndingInASlashHaveNoValueAfterIt)
{
    const Scene scene = read_obj_text(four + "vt 0 0\nvt 1 1\nf 1/1/ 2/2/ 3/\nf 3// 2// 1//\n");
    const Attributes& a = scene.current().attrs;
    ASSERT_TRUE(a.find_corner("vt"));
    EXPECT_EQ(a.find_corner("vt")->corner,
              (std::vector<std::uint32_t>{0, 1, no_value, no_value, no_value, no_value}));
    EXPECT_EQ(a.find_corner("vn"), nullptr);
}

// A file that writes each point's normal (and texture coordinate) beside it
// keeps a layout of a few steps, not one per line.
TEST(ObjFiles, KindsTakingTurnsAreOneStep)
{
    std::string pairs, triples;
    for (int i = 0; i < 1000; ++i) {
        const std::string v = "v " + std::to_string(i) + " 0 0\n";
        pairs += "vn 0 0 1\n" + v;
        triples += v + "vt 0 0\nvn 0 0 1\n";
    }
    for (const std::string& text : {pairs, triples}) {
        const std::string file = text + "f 1 2 3\n";
        const Scene scene = read_obj_text(file);
        EXPECT_EQ(scene.current().attrs.obj.items.size(), 2u);
        EXPECT_EQ(write_obj_text(scene), file);
    }
}

// ---- After a command ---------------------------------------------------------

TEST(ObjFiles, LinesStayInPlaceWhenPolygonsGo)
{
    // The comment before a removed polygon stays before the next one; the
    // statement that set the removed polygon's surface goes with it.
    Scene scene = read_obj_text(four + "# first\nf 1 2 3\nusemtl red\n# second\nf 1 2 3\n"
                                       "usemtl blue\nf 3 2 1\n# the end\n");
    Mesh& m = scene.current();
    m.poly_flags[1] |= FLAG_SELECTED;
    delete_polygons(m, Targets::Selected);
    EXPECT_EQ(write_obj_text(scene), four + "# first\nf 1 2 3\n# second\nusemtl blue\nf 3 2 1\n"
                                            "# the end\n");

    // With every polygon gone, the lines stay in their order.
    Scene all = read_obj_text(four + "usemtl red\n# a face\nf 1 2 3\n# after\n");
    delete_polygons(all.current(), Targets::Visible);
    EXPECT_EQ(write_obj_text(all), four + "# a face\n# after\n");
}

TEST(ObjFiles, EachObjectKeepsItsStatementsWhenItsFacesAreSplit)
{
    // Each object's lines stay before its own points and faces: the triangles
    // of a face take its place.
    const std::string text = "o A\n" + four + "usemtl a\ns 1\nf 1 2 3 4\no B\n" +
                             "v 0 0 1\nv 1 0 1\nv 1 1 2\nv 0 1 1\nusemtl b\nf 5 6 7 8\n";
    Scene scene = read_obj_text(text);
    Engine engine(scene);
    std::string error;
    ASSERT_EQ(engine.run_command_line("TRIPLE", &error), STATUS_OK) << error;
    ASSERT_EQ(scene.current().polygon_count(), 4u);
    const std::string out = write_obj_text(scene);
    EXPECT_EQ(out, "o A\n" + four + "usemtl a\ns 1\nf 4 1 2\nf 4 2 3\no B\n" +
                       "v 0 0 1\nv 1 0 1\nv 1 1 2\nv 0 1 1\nusemtl b\nf 8 5 6\nf 8 6 7\n")
        << out;
    // UNDO gives the file back byte for byte.
    ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
    EXPECT_EQ(write_obj_text(scene), text);
}

TEST(ObjFiles, APolygonInAStateNoRunHadGetsItsOwnStatements)
{
    // A module put the first face on a surface of its own: it gets a
    // `usemtl` line, and the next face the file's `usemtl a` again.
    Scene scene = read_obj_text(four + "usemtl a\nf 1 2 3\nf 1 3 4\nusemtl b\nf 3 2 1\n");
    Mesh& m = scene.current();
    m.poly_surface[0] = m.surface_index("c");
    const std::string out = write_obj_text(scene);
    EXPECT_EQ(out, four + "usemtl c\nf 1 2 3\nusemtl a\nf 1 3 4\nusemtl b\nf 3 2 1\n");
    EXPECT_EQ(polygons_of(read_obj_text(out).current()), polygons_of(m));
}

TEST(ObjFiles, FreeFormStatementsNameTheSamePointsAfterTheyMoved)
{
    // The curve's fourth point lies on the first: MERGEPOINTS keeps the
    // first, and the curve names it, with the same count back where it was
    // written relative.
    Scene merged = read_obj_text("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 0 0\nf 1 2 3\n"
                                 "cstype bspline\ndeg 1\ncurv 0 1 4 2 -1\nend\n");
    merge_points(merged.current(), Targets::Visible, 0.0);
    ASSERT_EQ(merged.current().point_count(), 3u);
    EXPECT_EQ(write_obj_text(merged), "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"
                                      "cstype bspline\ndeg 1\ncurv 0 1 1 2 -3\nend\n");

    // Its points deleted, a curve keeps them: they follow the mesh's points,
    // with a note, and the curve names them there.
    Scene deleted = read_obj_text("v 5 5 5 0.5\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 6 6 6\nf 2 3 4\n"
                                  "curv 0 1 1 -1 \\\n 2\nsurf 0 1 0 1 5 1 2 3\n");
    Mesh& m = deleted.current();
    m.point_flags[0] |= FLAG_SELECTED;
    m.point_flags[4] |= FLAG_SELECTED;
    delete_points(m, Targets::Selected);
    ASSERT_EQ(m.point_count(), 3u);
    std::vector<std::string> notes;
    const std::string out = write_obj_text(deleted, &notes);
    EXPECT_EQ(out, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 5 5 5 0.5\nv 6 6 6\nf 1 2 3\n"
                   "curv 0 1 4 5 \\\n 1\nsurf 0 1 0 1 5 4 1 2\n");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "output: 2 points no longer in the mesh that free-form statements name "
                         "are written after its points, so that the curves keep them"}));
    // The run summary counts them among the points written.
    EXPECT_EQ(written_point_count(deleted, MeshFormat::Obj), 5u);
    EXPECT_EQ(write_obj_text(read_obj_text(out)), out);
}

TEST(ObjFiles, LayersCopiedFromOneFileShareItsLines)
{
    // The second layer's comments and file-level lines are the first's; its
    // curve names its own points.
    const Scene one = read_obj_text("# tool\nmtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                    "f 1 2 3\ncurv 0 1 1 -1\n");
    Scene scene;
    scene.layers = {one.layers[0], one.layers[0]};
    EXPECT_EQ(write_obj_text(scene), "# tool\nmtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                     "f 1 2 3\ncurv 0 1 1 -1\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                     "f 4 5 6\ncurv 0 1 4 -1\n");
}

TEST(ObjFiles, APolygonWithoutPointsIsLeftOutWithANote)
{
    Scene scene = read_obj_text(four + "f 1 2 3\n");
    scene.current().add_polygon(nullptr, 0);
    std::vector<std::string> notes;
    EXPECT_EQ(write_obj_text(scene, &notes), four + "f 1 2 3\n");
    EXPECT_EQ(notes, (std::vector<std::string>{"output: 1 polygons without points not written: "
                                               "OBJ has no element without points"}));
    // PLY has no such face either: the scene is refused there.
    std::string out, error;
    EXPECT_FALSE(write_mesh_to_string(scene, MeshFormat::PlyAscii, &out, &error));
    EXPECT_EQ(error, "layer 1: polygon 1 has no points");
}

} // namespace
} // namespace modhost::test
