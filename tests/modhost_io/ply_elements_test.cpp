// PLY elements the mesh does not interpret (`edge`, `material`, any user
// element): carried through in their place, order and types, written back
// byte for byte, and the well-known `edge` element kept in step with the
// points through the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/engine.h"
#include "engine/operations.h"
#include "io_test_util.h"

namespace modhost::test {
namespace {

using Edges = std::vector<std::vector<double>>;

// A `material` element before the vertices (with a float list), an `edge`
// element between vertices and faces, and a `note` element after the faces.
// Points 1 and 4 are at the same place.
std::string elements_header(const char* encoding)
{
    return std::string("ply\nformat ") + encoding +
           " 1.0\n"
           "comment extra elements\n"
           "element material 2\n"
           "property uchar red\n"
           "property list uchar float weights\n"
           "element vertex 5\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "element edge 4\n"
           "property int vertex1\n"
           "property int vertex2\n"
           "property uchar crease\n"
           "element face 1\n"
           "property list uchar int vertex_indices\n"
           "element note 1\n"
           "property short level\n"
           "property double weight\n"
           "end_header\n";
}

const float points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}};
const int edges[4][3] = {{0, 1, 7}, {1, 4, 8}, {3, 4, 9}, {2, 3, 255}};

std::string elements_file(const char* encoding)
{
    const std::string enc = encoding;
    if (enc == "ascii")
        return elements_header(encoding) + "1 2 0.1 0.25\n200 0\n"
                                           "0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 0 0\n"
                                           "0 1 7\n1 4 8\n3 4 9\n2 3 255\n"
                                           "4 0 1 2 3\n"
                                           "-3 1e+300\n";
    Bytes b(enc == "binary_big_endian");
    b.text(elements_header(encoding));
    b.put<std::uint8_t>(1).put<std::uint8_t>(2).put(0.1f).put(0.25f);
    b.put<std::uint8_t>(200).put<std::uint8_t>(0);
    for (const auto& p : points)
        b.put(p[0]).put(p[1]).put(p[2]);
    for (const auto& e : edges)
        b.put<std::int32_t>(e[0]).put<std::int32_t>(e[1]).put<std::uint8_t>(e[2]);
    b.put<std::uint8_t>(4);
    for (std::int32_t i : {0, 1, 2, 3})
        b.put(i);
    b.put<std::int16_t>(-3).put(1e300);
    return b.str();
}

const char* const encodings[] = {"ascii", "binary_little_endian", "binary_big_endian"};

Scene read_text(const std::string& text, std::vector<std::string>* warnings = nullptr)
{
    Scene scene;
    std::string error;
    ReadOptions options;
    std::vector<std::string> ignored;
    options.warnings = warnings ? warnings : &ignored;
    const bool ok = read_ply(text, "e.ply", &scene, &error, options);
    EXPECT_TRUE(ok) << error;
    return ok ? scene : Scene{}; // what a failed read left is no mesh to look into
}

std::string write_text(const Scene& scene, MeshFormat format = MeshFormat::Ply)
{
    std::string out, error;
    WriteOptions options;
    std::vector<std::string> notes;
    options.notes = &notes;
    EXPECT_TRUE(write_mesh_to_string(scene, format, &out, &error, options)) << error;
    return out;
}

const PlyElement* element(const Mesh& m, const std::string& name)
{
    for (const PlyElement& e : m.attrs.ply.elements)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Every row of a carried element as its values in order (a list as its
// count, then its items).
Edges rows_of(const PlyElement* e)
{
    Edges out;
    if (!e)
        return out;
    const std::uint8_t* q = e->data.data();
    for (std::uint64_t r = 0; r < e->count; ++r) {
        std::vector<double> row;
        auto take = [&](ValueType t) {
            row.push_back(load_value(t, q));
            q += value_size(t);
            return row.back();
        };
        for (const PlyProperty& p : e->properties) {
            const double n = p.list ? take(p.count_type) : 1;
            for (double k = 0; k < n; ++k)
                take(p.type);
        }
        out.push_back(row);
    }
    EXPECT_EQ(q, e->data.data() + e->data.size()) << "rows of " << e->name;
    return out;
}

TEST(PlyElements, KeptInTheirTypesAndWrittenBackByteForByte)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = elements_file(enc);
        std::vector<std::string> warnings;
        const Scene scene = read_text(in, &warnings);
        const Mesh& m = scene.layers[0];
        ASSERT_EQ(m.attrs.ply.elements.size(), 3u);
        const PlyElement* material = element(m, "material");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->properties[1].type, ValueType::Float32);
        EXPECT_EQ(material->properties[1].count_type, ValueType::UInt8);
        EXPECT_EQ(rows_of(material), (Edges{{1, 2, double(0.1f), 0.25}, {200, 0}}));
        EXPECT_EQ(material->data.size(), 2u + 8u + 2u); // stored types, nothing widened
        EXPECT_EQ(rows_of(element(m, "edge")),
                  (Edges{{0, 1, 7}, {1, 4, 8}, {3, 4, 9}, {2, 3, 255}}));
        EXPECT_EQ(rows_of(element(m, "note")), (Edges{{-3, 1e300}}));
        // Edges are looked after; the others are said to go through unchanged.
        EXPECT_EQ(warnings, (std::vector<std::string>{
                                "e.ply:4: warning: element 'material' is carried unchanged: "
                                "point numbers in it are not updated by the clean-up",
                                "e.ply:17: warning: element 'note' is carried unchanged: "
                                "point numbers in it are not updated by the clean-up"}));
        // The same encoding: the whole file again, header and body.
        EXPECT_EQ(write_text(scene), in);
        // OBJ has no place for them: each is named once.
        {
            std::string obj, error;
            std::vector<std::string> notes;
            WriteOptions options;
            options.notes = &notes;
            ASSERT_TRUE(write_mesh_to_string(scene, MeshFormat::Obj, &obj, &error, options));
            for (const char* name : {"material", "edge", "note"})
                EXPECT_EQ(std::count(notes.begin(), notes.end(),
                                     "output: PLY element '" + std::string(name) +
                                         "' not carried: OBJ has no place for it"),
                          1)
                    << name;
        }
        // Another encoding: the same elements and values.
        for (MeshFormat f :
             {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
            const Scene other = read_text(write_text(scene, f));
            EXPECT_EQ(without_text(other.layers[0].attrs.ply), without_text(m.attrs.ply));
        }
    }
}

// Edges of the clean-up's result: renumbered with the points, gone with a
// removed point or when both their points became one.
TEST(PlyElements, EdgesFollowThePointsThroughTheCleanUp)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        Scene scene = read_text(elements_file(enc));
        Mesh& m = scene.layers[0];
        const MergeResult r = merge_points(m, Targets::Visible, 0.0);
        ASSERT_EQ(r.points_merged, 1u);
        // 4 became 1: edge 1-4 is no edge any more, 3-4 is 3-1.
        EXPECT_EQ(rows_of(element(m, "edge")), (Edges{{0, 1, 7}, {3, 1, 9}, {2, 3, 255}}));
        EXPECT_EQ(rows_of(element(m, "material")), (Edges{{1, 2, double(0.1f), 0.25}, {200, 0}}));
        ASSERT_TRUE(mesh_is_valid(m, nullptr));

        // DELETE of point 1 (and with it the face): its edges go, the rest
        // move down.
        Engine engine(scene);
        std::string error;
        for (const char* line : {"SEL_POINT SET VOLUME <0.5 -0.5 -0.5> <1.5 0.5 0.5>", "DELETE"})
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << error;
        ASSERT_EQ(scene.layers[0].point_count(), 3u);
        EXPECT_EQ(rows_of(element(scene.layers[0], "edge")), (Edges{{1, 2, 255}}));
        // What is written is what the mesh now says.
        const Scene back = read_text(write_text(scene));
        EXPECT_EQ(rows_of(element(back.layers[0], "edge")), (Edges{{1, 2, 255}}));
        EXPECT_EQ(rows_of(element(back.layers[0], "note")), (Edges{{-3, 1e300}}));
        // UNDO gives the edges back as they were before the DELETE.
        ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
        EXPECT_EQ(rows_of(element(scene.layers[0], "edge")),
                  (Edges{{0, 1, 7}, {3, 1, 9}, {2, 3, 255}}));
    }
}

// A point split again on writing (a seam that merging joined) keeps its edges
// on its first copy.
TEST(PlyElements, EdgesOfASplitPointNameItsFirstCopy)
{
    const std::string ply = "ply\nformat ascii 1.0\ncomment seam\nelement vertex 4\n"
                            "property float x\nproperty float y\nproperty float z\n"
                            "property float s\nelement face 2\n"
                            "property list uchar int vertex_indices\nelement edge 2\n"
                            "property int vertex1\nproperty int vertex2\nend_header\n"
                            "0 0 0 0\n1 0 0 0.5\n1 0 0 0.75\n1 1 0 1\n"
                            "3 0 1 3\n3 2 3 0\n"
                            "0 2\n2 3\n";
    Scene scene = read_text(ply);
    ASSERT_EQ(merge_points(scene.layers[0], Targets::Visible, 0.0).points_merged, 1u);
    EXPECT_EQ(rows_of(element(scene.layers[0], "edge")), (Edges{{0, 1}, {1, 2}}));
    const Scene back = read_text(write_text(scene));
    const Mesh& b = back.layers[0];
    ASSERT_EQ(b.point_count(), 4u);
    const Edges e = rows_of(element(b, "edge"));
    ASSERT_EQ(e.size(), 2u);
    // The points the edges name are where the file's were.
    EXPECT_EQ(b.points[std::size_t(e[0][1])].x, 1.0);
    EXPECT_EQ(b.points[std::size_t(e[1][0])].x, 1.0);
    EXPECT_EQ(b.points[std::size_t(e[1][1])].y, 1.0);
}

TEST(PlyElements, ARowOfTheWrongLengthIsRefusedWithItsPlace)
{
    const std::string header = elements_header("ascii");
    const std::size_t body_line = 21;
    const struct {
        std::string body, error;
    } cases[] = {
        // The material list says 3 weights and gives 2: every later row is
        // read one value off, until a face of no points.
        {"1 3 0.1 0.25\n200 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 0 0\n0 1 7\n1 4 8\n3 4 9\n2 3 255\n"
         "4 0 1 2 3\n-3 1e+300\n",
         "e.ply:" + std::to_string(body_line + 11) + ": face 0 has no points"},
        // An edge row one value short.
        {"1 2 0.1 0.25\n200 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 0 0\n0 1\n1 4 8\n3 4 9\n2 3 255\n"
         "4 0 1 2 3\n-3 1e+300\n",
         "e.ply:" + std::to_string(body_line + 11) + ": face 0 has no points"},
        // A value that does not fit its type.
        {"1 2 0.1 0.25\n300 0\n", "e.ply:" + std::to_string(body_line + 1) +
                                      ": bad value '300' in material 1 (property 'red')"},
        {"1 -1\n", "e.ply:" + std::to_string(body_line) +
                       ": bad value '-1' in material 0 (property 'weights')"},
    };
    for (const auto& c : cases) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_ply(header + c.body, "e.ply", &scene, &error));
        EXPECT_EQ(error, c.error);
    }
    for (const char* enc : {"binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(enc);
        const std::string whole = elements_file(enc);
        const std::size_t body = whole.find("end_header\n") + 11;
        // Cut inside the second edge's vertex2.
        const std::size_t cut = body + 12 + 5 * 12 + 9 + 4 + 2;
        Scene scene;
        std::string error;
        EXPECT_FALSE(read_ply(whole.substr(0, cut), "e.ply", &scene, &error));
        EXPECT_EQ(error, "e.ply: byte " + std::to_string(body + 12 + 60 + 9 + 4) +
                             ": the file ends inside edge 1 (property 'vertex2')");
        // A material list longer than the file.
        std::string longer = whole;
        longer[body + 1] = char(250);
        EXPECT_FALSE(read_ply(longer, "e.ply", &scene, &error));
        EXPECT_EQ(error.rfind("e.ply: byte ", 0), 0u) << error;
        EXPECT_NE(error.find("material 0 (property 'weights')"), std::string::npos) << error;
    }
}

// Vertices with a list of two `short` values each (bone numbers, say) beside
// a scalar; points 1 and 3 are at the same place with different lists.
std::string bones_header(const char* encoding)
{
    return std::string("ply\nformat ") + encoding +
           " 1.0\ncomment bones\nelement vertex 4\nproperty float x\nproperty float y\n"
           "property float z\nproperty list uchar short bones\nproperty uchar red\n"
           "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
}
const float bone_points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
const short bones[4][2] = {{1, -2}, {3, 4}, {5, 32767}, {-32768, 0}};

std::string bones_file(const char* encoding)
{
    const std::string enc = encoding;
    if (enc == "ascii")
        return bones_header(encoding) + "0 0 0 2 1 -2 10\n1 0 0 2 3 4 11\n0 1 0 2 5 32767 12\n"
                                        "1 0 0 2 -32768 0 13\n3 0 1 2\n3 2 3 0\n";
    Bytes b(enc == "binary_big_endian");
    b.text(bones_header(encoding));
    for (int i = 0; i < 4; ++i) {
        b.put(bone_points[i][0]).put(bone_points[i][1]).put(bone_points[i][2]);
        b.put<std::uint8_t>(2).put<std::int16_t>(bones[i][0]).put<std::int16_t>(bones[i][1]);
        b.put<std::uint8_t>(std::uint8_t(10 + i));
    }
    const std::int32_t faces[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (const auto& f : faces)
        b.put<std::uint8_t>(3).put(f[0]).put(f[1]).put(f[2]);
    return b.str();
}

std::vector<double> values_of(const ValueMap* m)
{
    std::vector<double> v;
    for (std::size_t r = 0; m && r < m->rows(); ++r)
        for (std::uint32_t k = 0; k < m->components; ++k)
            v.push_back(m->get(r, k));
    return v;
}

TEST(PlyVertexLists, KeptPerPointAndWrittenBackByteForByte)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = bones_file(enc);
        std::vector<std::string> warnings;
        const Scene scene = read_text(in, &warnings);
        EXPECT_TRUE(warnings.empty());
        const Mesh& m = scene.layers[0];
        ASSERT_TRUE(mesh_is_valid(m, nullptr));
        const ValueMap* b = m.attrs.find_point("bones");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->type, ValueType::Int16);
        EXPECT_EQ(b->components, 2u);
        EXPECT_EQ(values_of(b), (std::vector<double>{1, -2, 3, 4, 5, 32767, -32768, 0}));
        EXPECT_EQ(write_text(scene), in);

        // DELETE of point 0 drops its list; the others keep theirs.
        Scene deleted = scene;
        Engine engine(deleted);
        std::string error;
        for (const char* line : {"SEL_POINT SET VOLUME <-0.5 -0.5 -0.5> <0.5 0.5 0.5>", "DELETE"})
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << error;
        EXPECT_EQ(values_of(deleted.layers[0].attrs.find_point("bones")),
                  (std::vector<double>{3, 4, 5, 32767, -32768, 0}));

        // MERGEPOINTS joins 1 and 3, whose lists differ: each face keeps the
        // list its corner had, and writing splits the point again.
        Scene merged = scene;
        ASSERT_EQ(merge_points(merged.layers[0], Targets::Visible, 0.0).points_merged, 1u);
        const Scene back = read_text(write_text(merged));
        const Mesh& k = back.layers[0];
        ASSERT_EQ(k.point_count(), 4u);
        const ValueMap* kb = k.attrs.find_point("bones");
        ASSERT_NE(kb, nullptr);
        std::vector<std::vector<double>> corners;
        for (std::uint32_t v : k.poly_points)
            corners.push_back({k.points[v].x, k.points[v].y, kb->get(v, 0), kb->get(v, 1)});
        EXPECT_EQ(corners, (std::vector<std::vector<double>>{{0, 0, 1, -2},
                                                             {1, 0, 3, 4},
                                                             {0, 1, 5, 32767},
                                                             {0, 1, 5, 32767},
                                                             {1, 0, -32768, 0},
                                                             {0, 0, 1, -2}}));
    }
}

// Vertex lists of different lengths, empty ones among them. Point 3 is at
// point 1's place with the same colour and a shorter list ({2} against
// {2, 0}: the same values once padded, so only the length tells them apart),
// point 4 at point 2's place with the same (empty) list and colour.
const std::string uneven_ply = "ply\nformat ascii 1.0\ncomment uneven\nelement vertex 5\n"
                               "property float x\nproperty float y\nproperty float z\n"
                               "property list uchar float w\nproperty uchar red\n"
                               "element face 2\nproperty list uchar int vertex_indices\n"
                               "end_header\n"
                               "0 0 0 3 1.5 0.25 0.125 10\n1 0 0 2 2 0 11\n0 1 0 0 12\n"
                               "1 0 0 1 2 11\n0 1 0 0 12\n"
                               "3 0 1 2\n3 3 4 0\n";

// Each point's list, as its own values.
std::vector<std::vector<double>> lists_of(const ValueMap* m)
{
    std::vector<std::vector<double>> out;
    for (std::size_t r = 0; m && r < m->rows(); ++r) {
        out.emplace_back();
        for (std::uint32_t k = 0; k < m->length(r); ++k)
            out.back().push_back(m->get(r, k));
    }
    return out;
}

// Every corner as its position and its point's list.
std::vector<std::vector<double>> corner_lists(const Mesh& m)
{
    const auto lists = lists_of(m.attrs.find_point("w"));
    std::vector<std::vector<double>> out;
    for (std::uint32_t v : m.poly_points) {
        out.push_back({m.points[v].x, m.points[v].y});
        out.back().insert(out.back().end(), lists[v].begin(), lists[v].end());
    }
    return out;
}

using Lists = std::vector<std::vector<double>>;

TEST(PlyVertexLists, ListsOfDifferentLengthsAreKeptWithTheirLengths)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = ply_in(uneven_ply, enc);
        std::vector<std::string> warnings;
        const Scene scene = read_text(in, &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        const Mesh& m = scene.layers[0];
        ASSERT_TRUE(mesh_is_valid(m, nullptr));
        const ValueMap* w = m.attrs.find_point("w");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->varying);
        EXPECT_EQ(w->type, ValueType::Float32);
        EXPECT_EQ(w->length_type, ValueType::UInt8);
        EXPECT_EQ(w->components, 3u); // the longest list
        EXPECT_EQ(lists_of(w), (Lists{{1.5, 0.25, 0.125}, {2, 0}, {}, {2}, {}}));
        // Rows as long as the longest, zeros after each list, then its length.
        EXPECT_EQ(values_of(w),
                  (std::vector<double>{1.5, 0.25, 0.125, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
        EXPECT_EQ(w->data.size(), 5u * (3 * 4 + 1));
        // Written back with each row's own length: the same file.
        EXPECT_EQ(write_text(scene), in);

        // DELETE of point 0 drops its list; the others keep theirs.
        Scene deleted = scene;
        Engine engine(deleted);
        std::string error;
        for (const char* line : {"SEL_POINT SET VOLUME <-0.5 -0.5 -0.5> <0.5 0.5 0.5>", "DELETE"})
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << error;
        EXPECT_EQ(lists_of(deleted.layers[0].attrs.find_point("w")), (Lists{{2, 0}, {}, {2}, {}}));
        ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
        EXPECT_TRUE(deleted.layers[0].attrs == m.attrs);

        // MERGEPOINTS: 3 joins 1 with another list, so each face keeps the
        // list its corner had and writing splits the point again; 4 joins 2
        // with the same list and colour for good.
        Scene merged = scene;
        Engine merging(merged);
        ASSERT_EQ(merging.run_command_line("MERGEPOINTS 0.0", &error), STATUS_OK) << error;
        ASSERT_EQ(merged.layers[0].point_count(), 3u);
        for (MeshFormat f :
             {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
            const Scene back = read_text(write_text(merged, f));
            EXPECT_EQ(back.layers[0].point_count(), 4u);
            EXPECT_EQ(corner_lists(back.layers[0]), corner_lists(m));
            EXPECT_EQ(values_of(back.layers[0].attrs.find_point("red")),
                      (std::vector<double>{10, 11, 11, 12})); // 1 twice, then 2
        }
        // UNDO gives the lists back as they came.
        ASSERT_EQ(merging.run_command_line("UNDO", &error), STATUS_OK) << error;
        EXPECT_TRUE(merged.layers[0].attrs == m.attrs);
        EXPECT_EQ(write_text(merged), in);
    }
}

TEST(PlyVertexLists, EmptyListsOnEveryVertexAreKept)
{
    const std::string ply =
        "ply\nformat ascii 1.0\ncomment none\nelement vertex 2\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property list ushort int ids\nelement face 0\n"
        "property list uchar uint vertex_indices\nend_header\n0 0 0 0\n1 0 0 0\n";
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = ply_in(ply, enc);
        const Scene scene = read_text(in);
        const ValueMap* ids = scene.layers[0].attrs.find_point("ids");
        ASSERT_NE(ids, nullptr);
        EXPECT_EQ(ids->components, 0u);
        EXPECT_EQ(ids->length_type, ValueType::UInt16);
        EXPECT_EQ(lists_of(ids), (Lists{{}, {}}));
        EXPECT_EQ(write_text(scene), in);
    }
}

// One long list among many empty ones would take rows far larger than the
// file: such a list is not made into a map.
TEST(PlyVertexLists, ListsThatWouldTakeFarMoreThanTheFileAreSkippedWithAWarning)
{
    std::string ply = "ply\nformat ascii 1.0\nelement vertex 300001\nproperty float x\n"
                      "property float y\nproperty float z\nproperty list uchar double w\n"
                      "property uchar red\nend_header\n0 0 0 100";
    for (int k = 0; k < 100; ++k)
        ply += " 0.5";
    ply += " 7\n";
    for (int i = 0; i < 300000; ++i)
        ply += "1 0 0 0 8\n";
    std::vector<std::string> warnings;
    const Scene scene = read_text(ply, &warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "e.ply: warning: vertex list property 'w' is skipped: its longest "
                            "list (100 values) on each of the 300001 vertices would take 229 MiB, "
                            "more than 16 times what the file holds of it"}));
    EXPECT_EQ(scene.layers[0].attrs.find_point("w"), nullptr);
    const ValueMap* red = scene.layers[0].attrs.find_point("red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->get(0, 0), 7);
    EXPECT_EQ(red->get(300000, 0), 8);
    EXPECT_TRUE(mesh_is_valid(scene.layers[0], nullptr));
    // The same long list among a few: kept.
    std::string few = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                      "property float y\nproperty float z\nproperty list uchar double w\n"
                      "property uchar red\nend_header\n0 0 0 100";
    for (int k = 0; k < 100; ++k)
        few += " 0.5";
    few += " 7\n1 0 0 0 8\n1 0 0 2 1 2 9\n";
    const Scene kept = read_text(few);
    ASSERT_NE(kept.layers[0].attrs.find_point("w"), nullptr);
    EXPECT_EQ(lists_of(kept.layers[0].attrs.find_point("w"))[2], (std::vector<double>{1, 2}));
}

// Elements that name points by the usual property names: triangle strips with
// -1 between strips, a landmark per point, a polyline of unsigned numbers.
// Point 7 is at point 2's place; point 3 is the one deleted below.
const std::string strips_ply = "ply\nformat ascii 1.0\ncomment strips\nelement vertex 8\n"
                               "property float x\nproperty float y\nproperty float z\n"
                               "element face 1\nproperty list uchar int vertex_indices\n"
                               "element tristrips 2\nproperty list int int vertex_indices\n"
                               "element landmark 2\nproperty int vertex_index\n"
                               "property float weight\n"
                               "element polyline 1\nproperty list uchar uint vertex_indices\n"
                               "end_header\n"
                               "0 0 0\n0 1 0\n1 0 0\n1 1 0\n2 0 0\n2 1 0\n3 0 0\n1 0 0\n"
                               "3 0 1 2\n"
                               "11 0 1 2 3 4 5 6 -1 7 3 5\n5 3 0 1 2 4\n"
                               "3 0.5\n6 0.25\n"
                               "4 1 3 5 7\n";

TEST(PlyElements, PointNumbersInStripsAndOtherElementsFollowThePoints)
{
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = ply_in(strips_ply, enc);
        std::vector<std::string> warnings;
        const Scene scene = read_text(in, &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front(); // nothing goes through unchanged
        EXPECT_EQ(write_text(scene), in);

        // DELETE of point 3: strips break where it was (a strip that goes on
        // at an odd place starts with its first point twice, so that every
        // triangle keeps its winding), the landmark of point 3 goes, the
        // polyline loses the point, and every later number moves down.
        Scene deleted = scene;
        Engine engine(deleted);
        std::string error;
        for (const char* line : {"SEL_POINT SET VOLUME <0.5 0.5 -0.5> <1.5 1.5 0.5>", "DELETE"})
            ASSERT_EQ(engine.run_command_line(line, &error), STATUS_OK) << line << error;
        const Mesh& d = deleted.layers[0];
        ASSERT_EQ(d.point_count(), 7u);
        const Edges strips_after{{11, 0, 1, 2, -1, 3, 4, 5, -1, 6, -1, 4}, {5, 0, 0, 1, 2, 3}};
        EXPECT_EQ(rows_of(element(d, "tristrips")), strips_after);
        EXPECT_EQ(rows_of(element(d, "landmark")), (Edges{{5, 0.25}}));
        EXPECT_EQ(rows_of(element(d, "polyline")), (Edges{{3, 1, 4, 6}}));
        ASSERT_TRUE(mesh_is_valid(d, nullptr));
        for (MeshFormat f :
             {MeshFormat::PlyAscii, MeshFormat::PlyBinaryLittle, MeshFormat::PlyBinaryBig}) {
            const Scene back = read_text(write_text(deleted, f));
            EXPECT_EQ(rows_of(element(back.layers[0], "tristrips")), strips_after);
            EXPECT_EQ(rows_of(element(back.layers[0], "landmark")), (Edges{{5, 0.25}}));
        }
        ASSERT_EQ(engine.run_command_line("UNDO", &error), STATUS_OK) << error;
        EXPECT_TRUE(deleted.layers[0].attrs == scene.layers[0].attrs);

        // MERGEPOINTS: 7 becomes 2 everywhere; nothing else changes.
        Scene merged = scene;
        ASSERT_EQ(merge_points(merged.layers[0], Targets::Visible, 0.0).points_merged, 1u);
        const Mesh& m = merged.layers[0];
        EXPECT_EQ(rows_of(element(m, "tristrips")),
                  (Edges{{11, 0, 1, 2, 3, 4, 5, 6, -1, 2, 3, 5}, {5, 3, 0, 1, 2, 4}}));
        EXPECT_EQ(rows_of(element(m, "landmark")), (Edges{{3, 0.5}, {6, 0.25}}));
        EXPECT_EQ(rows_of(element(m, "polyline")), (Edges{{4, 1, 3, 5, 2}}));
    }
}

// The triangles of a strip after DELETE are the ones it had that do not use
// the removed point, each with its winding.
TEST(PlyElements, ABrokenStripKeepsItsOtherTrianglesAndTheirWinding)
{
    // Triangle i of a strip is (s[i], s[i+1], s[i+2]), the first two swapped
    // for odd i; strips separated by -1.
    auto triangles = [](const std::vector<double>& list, const std::vector<int>& to) {
        std::set<std::vector<int>> out;
        std::vector<int> strip;
        auto flush = [&] {
            for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
                std::vector<int> t{strip[i], strip[i + 1], strip[i + 2]};
                if (i % 2)
                    std::swap(t[0], t[1]);
                if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
                    continue;
                std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
                out.insert(t);
            }
            strip.clear();
        };
        for (std::size_t k = 1; k < list.size(); ++k)
            if (list[k] < 0)
                flush();
            else if (to.empty() || to[std::size_t(list[k])] >= 0)
                strip.push_back(to.empty() ? int(list[k]) : to[std::size_t(list[k])]);
            else
                strip.push_back(-1 - int(k)); // a removed point: no triangle matches it
        flush();
        std::erase_if(out, [](const std::vector<int>& t) { return t[0] < 0; });
        return out;
    };
    // Every place of a removed point in a strip of 9 points, one strip or two.
    for (int removed = 0; removed < 9; ++removed) {
        for (const char* strip : {"9 0 1 2 3 4 5 6 7 8", "10 0 1 2 3 -1 4 5 6 7 8"}) {
            SCOPED_TRACE(std::to_string(removed) + " of " + strip);
            std::string ply = "ply\nformat ascii 1.0\nelement vertex 9\nproperty float x\n"
                              "property float y\nproperty float z\nelement tristrips 1\n"
                              "property list int int vertex_indices\nend_header\n";
            for (int i = 0; i < 9; ++i)
                ply += std::to_string(i) + " " + std::to_string(i % 2) + " 0\n";
            ply += std::string(strip) + "\n";
            Scene scene = read_text(ply);
            const std::vector<double> before = rows_of(element(scene.layers[0], "tristrips"))[0];
            std::vector<int> to(9);
            for (int i = 0; i < 9; ++i)
                to[std::size_t(i)] = i < removed ? i : i == removed ? -1 : i - 1;
            std::vector<std::uint8_t> keep(9, 1);
            keep[std::size_t(removed)] = 0;
            ASSERT_EQ(compact_points(scene.layers[0], keep), 1u);
            const std::vector<double> after = rows_of(element(scene.layers[0], "tristrips"))[0];
            EXPECT_EQ(triangles(after, {}), triangles(before, to));
        }
    }
    // A break just before a separator or at the end of the list adds no
    // separator of its own.
    const struct {
        const char* strip;
        std::uint8_t removed;
        std::vector<double> after;
    } exact[] = {
        {"10 0 1 2 3 -1 4 5 6 7 8", 3, {9, 0, 1, 2, -1, 3, 4, 5, 6, 7}},
        {"9 0 1 2 3 4 5 6 7 8", 8, {8, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"9 0 1 2 3 4 5 6 7 8", 0, {9, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : exact) {
        std::string ply = "ply\nformat ascii 1.0\nelement vertex 9\nproperty float x\n"
                          "property float y\nproperty float z\nelement tristrips 1\n"
                          "property list int int vertex_indices\nend_header\n";
        for (int i = 0; i < 9; ++i)
            ply += "0 0 0\n";
        Scene scene = read_text(ply + c.strip + "\n");
        std::vector<std::uint8_t> keep(9, 1);
        keep[c.removed] = 0;
        compact_points(scene.layers[0], keep);
        EXPECT_EQ(rows_of(element(scene.layers[0], "tristrips")), (Edges{c.after})) << c.strip;
    }
}

// A strip that grows past its count type (a break and a doubled point in a
// list of 255) gets a 32-bit count.
TEST(PlyElements, AStripThatOutgrowsItsCountTypeIsWidened)
{
    std::string ply = "ply\nformat ascii 1.0\nelement vertex 255\nproperty float x\n"
                      "property float y\nproperty float z\nelement tristrips 1\n"
                      "property list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 255; ++i)
        ply += "0 0 0\n";
    ply += "255";
    for (int i = 0; i < 255; ++i)
        ply += " " + std::to_string(i);
    Scene scene = read_text(ply + "\n");
    std::vector<std::uint8_t> keep(255, 1);
    keep[2] = 0;
    ASSERT_EQ(compact_points(scene.layers[0], keep), 1u);
    const PlyElement* e = element(scene.layers[0], "tristrips");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->properties[0].count_type, ValueType::UInt32);
    std::vector<double> expected{256, 0, 1, -1, 2};
    for (int i = 2; i < 254; ++i)
        expected.push_back(i);
    EXPECT_EQ(rows_of(e), (Edges{expected}));
    const Scene back = read_text(write_text(scene));
    EXPECT_EQ(rows_of(element(back.layers[0], "tristrips")), (Edges{expected}));
}

// Carried elements of a layer after the first are written, their point
// numbers moved past the points written before theirs.
TEST(PlyElements, ElementsOfEveryLayerAreWritten)
{
    Scene one = read_text(elements_file("ascii"));
    Scene two = read_text(ply_in(strips_ply, "binary_little_endian"));
    Scene scene;
    scene.layers = {one.layers[0], two.layers[0], one.layers[0]};
    for (MeshFormat f : {MeshFormat::PlyAscii, MeshFormat::PlyBinaryBig}) {
        std::string out, error;
        std::vector<std::string> notes;
        WriteOptions options;
        options.notes = &notes;
        ASSERT_TRUE(write_mesh_to_string(scene, f, &out, &error, options)) << error;
        EXPECT_TRUE(notes.empty()) << notes.front();
        const Scene back = read_text(out);
        const Mesh& m = back.layers[0];
        ASSERT_EQ(m.point_count(), 5u + 8u + 5u);
        // Layer 1's rows, then layer 3's, its points from 13 on.
        EXPECT_EQ(rows_of(element(m, "edge")), (Edges{{0, 1, 7},
                                                      {1, 4, 8},
                                                      {3, 4, 9},
                                                      {2, 3, 255},
                                                      {13, 14, 7},
                                                      {14, 17, 8},
                                                      {16, 17, 9},
                                                      {15, 16, 255}}));
        EXPECT_EQ(rows_of(element(m, "material")).size(), 4u);
        EXPECT_EQ(rows_of(element(m, "tristrips")),
                  (Edges{{11, 5, 6, 7, 8, 9, 10, 11, -1, 12, 8, 10}, {5, 8, 5, 6, 7, 9}}));
        EXPECT_EQ(rows_of(element(m, "landmark")), (Edges{{8, 0.5}, {11, 0.25}}));
        EXPECT_EQ(rows_of(element(m, "polyline")), (Edges{{4, 6, 8, 10, 12}}));
    }
    // A reference type too small for the points of all layers is widened.
    PlyElement landmarks = two.layers[0].attrs.ply.elements[1];
    ASSERT_EQ(landmarks.name, "landmark");
    landmarks.properties[0].type = ValueType::UInt8;
    landmarks.data = {3, 0, 0, 0, 0, 6, 0, 0, 0, 0}; // uchar, then a float weight of 0
    offset_point_references(landmarks, 300, 8, 308);
    EXPECT_EQ(landmarks.properties[0].type, ValueType::UInt32);
    EXPECT_EQ(rows_of(&landmarks), (Edges{{303, 0}, {306, 0}}));
}

// Scanners that write the faces before the vertices get them back in that
// order, so the bytes after the header stay the same; an element between and
// one after keep their places.
TEST(PlyElements, FacesBeforeTheVerticesStayBeforeThem)
{
    const std::string ascii = "ply\n"
                              "format ascii 1.0\n"
                              "comment faces first\n"
                              "element face 2\n"
                              "property list uchar int vertex_indices\n"
                              "property uchar red\n"
                              "element edge 1\n"
                              "property int vertex1\n"
                              "property int vertex2\n"
                              "element vertex 4\n"
                              "property float x\n"
                              "property float y\n"
                              "property float z\n"
                              "property float confidence\n"
                              "element note 1\n"
                              "property short level\n"
                              "end_header\n"
                              "3 0 1 2 200\n"
                              "3 0 2 3 7\n"
                              "1 3\n"
                              "0 0 0 0.5\n"
                              "1 0 0 0.25\n"
                              "1 1 0 1\n"
                              "0 1 0 0.125\n"
                              "-3\n";
    for (const char* enc : encodings) {
        SCOPED_TRACE(enc);
        const std::string in = ply_in(ascii, enc);
        const Scene scene = read_text(in);
        const Mesh& m = scene.layers[0];
        ASSERT_EQ(m.points.size(), 4u);
        ASSERT_EQ(m.polygon_count(), 2u);
        EXPECT_EQ(m.points[2].x, 1.0);
        EXPECT_EQ(m.polygon(1)[2], 3u);
        EXPECT_EQ(write_text(scene), in);
        // Written in another encoding, the order stays too.
        const std::string other = write_text(scene, MeshFormat::PlyAscii);
        EXPECT_LT(other.find("element face 2"), other.find("element vertex 4"));
        EXPECT_EQ(without_text(read_text(other).layers[0].attrs.ply), without_text(m.attrs.ply));
    }
}

// A header of very many properties or elements is read whole (each element
// gives a warning of its own, each property a value map) and written to OBJ
// with one note for each: a size where any step that searches what came
// before takes minutes.
TEST(PlyElements, AHeaderOfAHundredThousandPropertiesOrElementsIsRead)
{
    constexpr int many = 100000;
    std::string props = "ply\nformat ascii 1.0\nelement vertex 1\n"
                        "property float x\nproperty float y\nproperty float z\n";
    std::string row = "0 0 0";
    for (int i = 0; i < many; ++i) {
        props += "property uchar p" + std::to_string(i) + "\n";
        row += " " + std::to_string(i % 200);
    }
    props += "end_header\n" + row + "\n";
    const Scene by_properties = read_text(props);
    ASSERT_EQ(by_properties.layers.size(), 1u);
    const Mesh& m = by_properties.layers[0];
    ASSERT_EQ(m.attrs.point.size(), std::size_t{many});
    EXPECT_EQ(m.attrs.point[many - 1].name, "p" + std::to_string(many - 1));
    EXPECT_EQ(m.attrs.point[many - 1].get(0, 0), (many - 1) % 200);

    std::string elems = "ply\nformat ascii 1.0\nelement vertex 1\n"
                        "property float x\nproperty float y\nproperty float z\n";
    std::string rows = "0 0 0\n";
    for (int i = 0; i < many; ++i) {
        elems += "element e" + std::to_string(i) + " 1\nproperty uchar a\n";
        rows += "7\n";
    }
    std::vector<std::string> warnings;
    const Scene by_elements = read_text(elems + "end_header\n" + rows, &warnings);
    ASSERT_EQ(by_elements.layers.size(), 1u);
    EXPECT_EQ(by_elements.layers[0].attrs.ply.elements.size(), std::size_t{many});
    ASSERT_EQ(warnings.size(), std::size_t{many});
    EXPECT_NE(warnings.back().find("element 'e" + std::to_string(many - 1) + "'"),
              std::string::npos)
        << warnings.back();

    std::string out, error;
    WriteOptions options;
    std::vector<std::string> notes;
    options.notes = &notes;
    ASSERT_TRUE(write_mesh_to_string(by_elements, MeshFormat::Obj, &out, &error, options)) << error;
    EXPECT_EQ(notes.size(), std::size_t{many});
}

} // namespace
} // namespace modhost::test
