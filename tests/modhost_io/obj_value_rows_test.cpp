// The `vt` and `vn` rows of an OBJ file: a convert writes every one, those
// nothing used included; after a command took the last corner that used a
// row, the row is left out and the numbers after it close up, every corner
// and free-form number still naming the values it named.
#include <bit>

#include "engine/engine.h"
#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

std::string write_obj_text(const Scene& scene) { return written(scene, MeshFormat::Obj); }

Scene read_obj_text(const std::string& text)
{
    Scene scene;
    std::string error;
    ReadOptions options;
    std::vector<std::string> warnings;
    options.warnings = &warnings;
    EXPECT_TRUE(read_obj(text, "rows.obj", &scene, &error, options)) << error;
    return scene;
}

// What each corner of a layer has in a corner map: the bits of its row's
// values, or nothing.
std::vector<std::vector<std::uint64_t>> corner_values(const Mesh& mesh, const std::string& name)
{
    std::vector<std::vector<std::uint64_t>> values(mesh.poly_points.size());
    const CornerMap* map = mesh.attrs.find_corner(name);
    if (!map)
        return values;
    for (std::size_t c = 0; c < values.size(); ++c)
        if (const std::uint32_t r = map->corner[c]; r != no_value)
            for (std::uint32_t k = 0; k < map->values.components; ++k)
                values[c].push_back(std::bit_cast<std::uint64_t>(map->values.get(r, k)));
    return values;
}

void expect_same_corner_values(const Mesh& written, const Mesh& mesh)
{
    ASSERT_EQ(polygons_of(written), polygons_of(mesh));
    EXPECT_EQ(corner_values(written, "vt"), corner_values(mesh, "vt"));
    EXPECT_EQ(corner_values(written, "vn"), corner_values(mesh, "vn"));
}

// An exporter wrote the face twice, the repeat with texture coordinates and
// a normal of its own (vt 2 and 5, vn 2); nothing uses vt 3.
const std::string points = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
const std::string repeat_file = points + "vt 0.2 0.2\n# the repeat's\nvt 0.1 0.1\nvt 0.9 0.9\n"
                                         "vt 0.5 0.5\nvt 0.4 0.4\nvn 0 0 -1\nvn 0 0 1\n"
                                         "f 1/1/1 2/4/1 3/4/1 4/1/1\nf 2/2/2 3/5/2 4/2/2 1/5/2\n";

TEST(ObjValueRows, ARowWhoseLastUserWentIsLeftOutAndTheNumbersAfterItCloseUp)
{
    // Written again unchanged, every row stays, the unused one too.
    EXPECT_EQ(write_obj_text(read_obj_text(repeat_file)), repeat_file);

    Scene scene = read_obj_text(repeat_file);
    Engine engine(scene);
    std::string error;
    ASSERT_EQ(engine.run_command_line("UNIFYPOLS", &error), STATUS_OK) << error;
    ASSERT_EQ(scene.current().polygon_count(), 1u);
    const std::string out = write_obj_text(scene);
    // The comment stays where it stood among the rows.
    EXPECT_EQ(out, points + "vt 0.2 0.2\n# the repeat's\nvt 0.9 0.9\nvt 0.5 0.5\n"
                            "vn 0 0 -1\nf 1/1/1 2/3/1 3/3/1 4/1/1\n");
    expect_same_corner_values(read_obj_text(out).current(), scene.current());

    // UNDO gives the file back byte for byte.
    ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
    EXPECT_EQ(write_obj_text(scene), repeat_file);
}

TEST(ObjValueRows, FreeFormNumbersAndLaterLayersNameTheSameRows)
{
    // A surface names vt 4 and vn 3: they stay, with their new numbers, and
    // a relative number stays relative while it names the same row.
    const std::string text = points + "v 2 0 0\n" +
                             "vt 0.1 0.1\nvt 0.2 0.2\nvt 0.3 0.3\nvt 0.4 0.4\n"
                             "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\n"
                             "f 1/1/1 2/1/1 3/1/1\nf 1/2/2 3/3/2 4/3/2\n"
                             "surf 0 1 0 1 1/4/3 2/-1/-1 3/2/2\n";
    Scene scene = read_obj_text(text);
    EXPECT_EQ(write_obj_text(scene), text);
    Mesh& m = scene.current();
    m.poly_flags[0] |= FLAG_SELECTED;
    delete_polygons(m, Targets::Selected);
    ASSERT_EQ(m.polygon_count(), 1u);
    const std::string one = points + "v 2 0 0\n" +
                            "vt 0.2 0.2\nvt 0.3 0.3\nvt 0.4 0.4\n"
                            "vn 0 1 0\nvn 1 0 0\nf 1/1/1 3/2/1 4/2/1\n";
    EXPECT_EQ(write_obj_text(scene), one + "surf 0 1 0 1 1/3/2 2/-1/-1 3/1/1\n");

    // A second layer's numbers follow the rows the first one wrote.
    Scene two;
    two.layers = {m, m};
    const std::string out = write_obj_text(two);
    EXPECT_EQ(out, one + "surf 0 1 0 1 1/3/2 2/-1/-1 3/1/1\n" + points + "v 2 0 0\n" +
                       "vt 0.2 0.2\nvt 0.3 0.3\nvt 0.4 0.4\nvn 0 1 0\nvn 1 0 0\n"
                       "f 6/4/3 8/5/3 9/5/3\nsurf 0 1 0 1 6/6/4 7/-1/-1 8/4/3\n");
    const Mesh back = read_obj_text(out).current();
    EXPECT_EQ(corner_values(back, "vt")[0], corner_values(m, "vt")[0]);
    EXPECT_EQ(corner_values(back, "vt")[3], corner_values(m, "vt")[0]);
    EXPECT_EQ(corner_values(back, "vn")[5], corner_values(m, "vn")[2]);
}

TEST(ObjValueRows, TurnsKeepEachPointBesideItsOwnRows)
{
    // A `vt` and a `vn` after each `v`: the rows of the removed face go,
    // and each point keeps its rows next to it.
    const std::string text = "v 0 0 0\nvt 0 0\nvn 0 0 1\nv 1 0 0\nvt 1 0\nvn 0 1 0\n"
                             "v 1 1 0\nvt 1 1\nvn 1 0 0\nv 0 1 0\nvt 0 1\nvn 0 0 -1\n"
                             "f 1/1/1 2/2/2 3/3/3\nf 1/4/4 3/3/3 4/4/4\n";
    Scene scene = read_obj_text(text);
    EXPECT_EQ(write_obj_text(scene), text);
    Mesh& m = scene.current();
    m.poly_flags[1] |= FLAG_SELECTED;
    delete_polygons(m, Targets::Selected);
    EXPECT_EQ(write_obj_text(scene), "v 0 0 0\nvt 0 0\nvn 0 0 1\nv 1 0 0\nvt 1 0\nvn 0 1 0\n"
                                     "v 1 1 0\nvt 1 1\nvn 1 0 0\nv 0 1 0\n"
                                     "f 1/1/1 2/2/2 3/3/3\n");
}

TEST(ObjValueRows, AColumnWithRowsLeftOutIsWrittenInTheFormMostOfItsValuesHad)
{
    // Its forms per value were those of the rows read: with one gone, the
    // column takes the form of most.
    const std::string text = points + "vt 0.50 0\nvt 1.0 0\nvt 2.0 0\nvt 3.0 0\n"
                                      "f 1/1 2/1 3/1\nf 1/2 3/3 4/4\n";
    Scene scene = read_obj_text(text);
    EXPECT_EQ(write_obj_text(scene), text);
    Mesh& m = scene.current();
    m.poly_flags[0] |= FLAG_SELECTED;
    delete_polygons(m, Targets::Selected);
    EXPECT_EQ(write_obj_text(scene), points + "vt 1.0 0\nvt 2.0 0\nvt 3.0 0\nf 1/1 3/2 4/3\n");
}

TEST(ObjValueRows, CornerRowsFromAPlyGoWithTheirFaces)
{
    // A face list of texture coordinates holds a row per corner: a removed
    // face's rows are not written.
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                            "property float y\nproperty float z\nelement face 2\n"
                            "property list uchar uint vertex_indices\n"
                            "property list uchar float texcoord\nend_header\n"
                            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                            "3 0 1 2 6 0 0 1 0 1 1\n3 0 2 3 6 0.5 0.5 0.25 0.25 0 1\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(read_ply(ply, "t.ply", &scene, &error)) << error;
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    std::string out = write_obj_text(scene);
    EXPECT_NE(out.find("vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0.5\nvt 0.25 0.25\nvt 0 1\n"
                       "f 1/1 2/2 3/3\nf 1/4 3/5 4/6\n"),
              std::string::npos)
        << out;
    Mesh& m = scene.current();
    m.poly_flags[0] |= FLAG_SELECTED;
    delete_polygons(m, Targets::Selected);
    out = write_obj_text(scene);
    EXPECT_NE(out.find(corners + "vt 0.5 0.5\nvt 0.25 0.25\nvt 0 1\nf 1/1 3/2 4/3\n"),
              std::string::npos)
        << out;
}

} // namespace
} // namespace modhost::test
