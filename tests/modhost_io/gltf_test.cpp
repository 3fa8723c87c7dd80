// The glTF reader and writer on files built here, byte by byte: every
// attribute in its component type, pieces the merge keeps apart, sparse
// accessors, morph targets, primitives of other modes carried, buffers beside
// the file, and each kind of bad input refused with its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/operations.h"
#include "gltf_builder.h"
#include "io/mesh_io.h"
#include "io_test_util.h"

namespace modhost {
namespace {

using namespace gltf_test;

// Builds small mesh files in memory and passes them through the reader, the mesh operations and
// the writer. The reader joins a file's triangle primitives into one mesh, where a second
// primitive's vertices are numbered after the first's and piece_map tells them apart. Tests that
// edit a scene read it first, change it, write it, then look both at the JSON, for accessor
// numbers and counts, and at the scene read back, for values. Several expected numbers rest on
// what two_primitives() builds, so a change to that fixture means working them out again. The last
// test damages a good file and compares the error text.
TEST(Gltf, ReadsEveryAttributeAsPerPointValuesInItsOwnType)
{
    const Scene s = read_ok(two_primitives().glb());
    const Mesh& m = s.current();
    EXPECT_EQ(m.attrs.source, SourceFormat::Glb);
    ASSERT_EQ(m.points.size(), 6u);
    EXPECT_EQ(m.points[3], (Vec3{1, 0, 0}));
    EXPECT_EQ(m.points[5], (Vec3{1, 1, 0}));
    EXPECT_EQ(m.poly_points, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(column(*m.attrs.find_point(piece_map), 0), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // Each row names one component of an attribute and its value at the six points, the first
    // primitive's three before the second's. An attribute has one type for the whole mesh, so its
    // values from both primitives stand in a single column; here the second primitive's three are
    // 0 except in TEXCOORD_0.
    const struct {
        const char* name;
        ValueType type;
        std::uint32_t components;
        std::uint32_t component;
        std::vector<double> values;
    } cases[] = {
        {"NORMAL", ValueType::Float32, 3, 2, {1, 1, -1, 0, 0, 0}},
        // Normalized integers stay the integers they are stored as.
        {"COLOR_0", ValueType::UInt8, 4, 3, {255, 128, 4, 0, 0, 0}},
        {"JOINTS_0", ValueType::UInt8, 4, 1, {1, 5, 9, 0, 0, 0}},
        {"WEIGHTS_0", ValueType::Float32, 4, 1, {0, 0.5, 0.25, 0, 0, 0}},
        {"_TEMPERATURE", ValueType::Int16, 1, 0, {-5, 0, 300, 0, 0, 0}},
        // unsigned short in one primitive, float in the other: doubles hold both.
        {"TEXCOORD_0", ValueType::Float64, 2, 1, {65535, 1, 3, 0.25, 1, 0.2f}},
    };
    for (const auto& c : cases) {
        const ValueMap* v = m.attrs.find_point(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->components, c.components) << c.name;
        // The values are compared exactly, as doubles. That is why the table says 0.2f: a float
        // 0.2 widened to double is not the double 0.2.
        EXPECT_EQ(column(*v, c.component), c.values) << c.name;
    }
}

// In each primitive corners 1 and 3 are both (1,0,0) and corners 2 and 5 both (0,1,0), so a merge
// at distance 0 removes two points there. Over two primitives that is 4 of 12 points, leaving 8.
// If the merge ignored piece_map, the primitives, which coincide, would fall together into 4
// points.
TEST(Gltf, MergingWeldsWithinAPrimitiveAndNeverAcrossOne)
{
    Builder b;
    // Two triangles over a shared edge given twice, in each of two primitives
    // that lie on top of each other.
    for (int k = 0; k < 2; ++k)
        b.primitive(
            {{"POSITION", b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})}});
    Scene s = read_ok(b.glb());
    Mesh& m = s.current();
    const MergeResult r = merge_points(m, Targets::Visible, 0.0);
    EXPECT_EQ(r.points_merged, 4u);
    EXPECT_EQ(m.points.size(), 8u);
    EXPECT_EQ(column(*m.attrs.find_point(piece_map), 0),
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    // A distance as wide as the mesh merges within each piece alone too.
    Scene t = read_ok(b.glb());
    // The distance exceeds the whole mesh, so each piece shrinks to a single point. Two are left
    // rather than one because the piece still separates them. This needs the freshly read scene,
    // since s is already merged and is written out below.
    merge_points(t.current(), Targets::Visible, 10.0);
    EXPECT_EQ(t.current().points.size(), 2u);
    // Written back: two primitives of four vertices and six indices each.
    const Json doc = json_of_glb(written(s, MeshFormat::Glb));
    for (std::size_t p = 0; p < 2; ++p) {
        const Json& prim = doc["meshes"][0]["primitives"][p];
        EXPECT_EQ(doc["accessors"][prim["attributes"]["POSITION"].get<std::size_t>()]["count"], 4);
        // The primitives came without indices. After the merge two vertices serve both triangles,
        // so the writer has to add an index list: two triangles of three corners give 6.
        EXPECT_EQ(doc["accessors"][prim["indices"].get<std::size_t>()]["count"], 6);
    }
}

// Checks how little the writer touches: first a scene with no change, which must give back the
// input, then one where a single triangle is flipped. The JSON before and after is compared part
// by part, and the result is read again for its values.
TEST(Gltf, AChangedPrimitiveIsRewrittenAndTheRestCarried)
{
    Builder b = two_primitives();
    // A third primitive of lines, carried as it is.
    b.primitive({{"POSITION", b.positions({0, 0, 0, 5, 5, 5})}})["mode"] = 1;
    std::vector<std::string> warnings;
    Scene s = read_ok(b.glb(), &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0],
        "t.glb: warning: primitives of mode 1 (not triangles) carried unchanged, not cleaned");
    // Unchanged: the same bytes.
    EXPECT_EQ(written(s, MeshFormat::Glb), b.glb());
    // The second primitive's triangle flipped: only it gets new accessors.
    s.current().poly_flags[1] = FLAG_SELECTED;
    flip_polygons(s.current(), Targets::Selected);
    const Json before = json_of_glb(b.glb());
    const std::string out = written(s, MeshFormat::Glb);
    const Json after = json_of_glb(out);
    const Json &p0 = after["meshes"][0]["primitives"][0], &p1 = after["meshes"][0]["primitives"][1];
    EXPECT_EQ(after["meshes"][0]["primitives"][2], before["meshes"][0]["primitives"][2]);
    for (const char* key : {"asset", "scene", "scenes", "nodes", "materials"})
        EXPECT_EQ(after[key], before[key]) << key;
    EXPECT_EQ(p0, before["meshes"][0]["primitives"][0]);
    // Its accessors in their own places, one for the indices it had not;
    // the old bytes gone, the new ones in their stead.
    const Json& old_p1 = before["meshes"][0]["primitives"][1];
    // Equal attributes mean that the rewritten data took over the old accessor numbers. The one
    // accessor and one buffer view added, checked next, are those of the new index list.
    EXPECT_EQ(p1["attributes"], old_p1["attributes"]);
    EXPECT_EQ(after["accessors"].size(), before["accessors"].size() + 1);
    EXPECT_EQ(after["bufferViews"].size(), before["bufferViews"].size() + 1);
    // Three one-byte indices, padded to a multiple of four, account for the 4 bytes allowed. Had
    // the replaced vertex data stayed in the buffer beside its new copy, the length would go past
    // this.
    EXPECT_LE(after["buffers"][0]["byteLength"].get<std::size_t>(),
              before["buffers"][0]["byteLength"].get<std::size_t>() + 4);
    // POSITION's min and max follow its values.
    const Json& position = after["accessors"][p1["attributes"]["POSITION"].get<std::size_t>()];
    // The second primitive's points span x from 1 to 2 and y from 0 to 1, hence these bounds. glTF
    // requires min and max on POSITION.
    EXPECT_EQ(position["min"], Json::parse("[1.0, 0.0, 0.0]"));
    EXPECT_EQ(position["max"], Json::parse("[2.0, 1.0, 0.0]"));
    // 5121 is glTF's unsigned byte, which is wide enough for vertex numbers 0 to 2.
    EXPECT_EQ(after["accessors"][p1["indices"].get<std::size_t>()]["componentType"], 5121);
    // Read back: the flipped triangles, every value where it was.
    const Scene back = read_ok(out);
    const Mesh &m = s.current(), &n = back.current();
    // The flip keeps the first corner and swaps the other two, so 3, 4, 5 becomes 3, 5, 4. The
    // points themselves stay in their order, which lets the next checks compare them directly with
    // the scene that was written.
    EXPECT_EQ(n.poly_points, (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 4}));
    EXPECT_EQ(n.points, m.points);
    for (const ValueMap& v : m.attrs.point) {
        const ValueMap* w = n.attrs.find_point(v.name);
        ASSERT_NE(w, nullptr) << v.name;
        EXPECT_EQ(*w, v) << v.name;
    }
}

// Two primitives use one POSITION accessor of four vertices with different indices. When one of
// them changes, its vertices must go to a new accessor, because writing over the shared one would
// move the other primitive's points.
TEST(Gltf, AnAccessorTwoPrimitivesShareStaysForTheOneNotChanged)
{
    Builder b;
    const std::size_t shared = b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    b.primitive({{"POSITION", shared}})["indices"] =
        b.accessor(bytes_of<std::uint8_t>({0, 1, 2}), 5121, 3, "SCALAR");
    b.primitive({{"POSITION", shared}})["indices"] =
        b.accessor(bytes_of<std::uint8_t>({1, 3, 2}), 5121, 3, "SCALAR");
    Scene s = read_ok(b.glb());
    // Each primitive gets its own copy of the four shared vertices, used by its triangle or not: 4
    // + 4 = 8.
    ASSERT_EQ(s.current().points.size(), 8u);
    // The first primitive's triangle flipped; the second's as it was.
    s.current().poly_flags[0] = FLAG_SELECTED;
    flip_polygons(s.current(), Targets::Selected);
    const std::string out = written(s, MeshFormat::Glb);
    const Json doc = json_of_glb(out);
    EXPECT_EQ(doc["meshes"][0]["primitives"][1]["attributes"]["POSITION"], shared);
    EXPECT_NE(doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"], shared);
    const Scene back = read_ok(out);
    const Mesh& m = back.current();
    // Three vertices for the changed one (the unused one left out), the
    // shared four for the other.
    ASSERT_EQ(m.points.size(), 7u);
    // The changed primitive now has points 0 to 2, so the second one starts at 3 and its indices
    // 1, 3, 2 read as 4, 6, 5. Point 3 is shared vertex 0, which its triangle does not use.
    EXPECT_EQ(m.poly_points, (std::vector<std::uint32_t>{0, 2, 1, 4, 6, 5}));
    EXPECT_EQ(m.points[4], (Vec3{1, 0, 0}));
    EXPECT_EQ(m.points[6], (Vec3{1, 1, 0}));
    EXPECT_EQ(m.points[5], (Vec3{0, 1, 0}));
}

TEST(Gltf, SparseAccessorsAndMorphTargets)
{
    Builder b;
    Json& p = b.primitive({{"POSITION", b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0})}});
    p["indices"] = b.accessor(bytes_of<std::uint16_t>({0, 1, 2, 0, 1, 3}), 5123, 6, "SCALAR");
    // A target of zeros but for the two coincident vertices, as a sparse
    // accessor without a view.
    const std::size_t indices = b.view(bytes_of<std::uint8_t>({2, 3}));
    const std::size_t values = b.view(bytes_of<float>({0, 0, 7, 0, 0, 7}));
    // Without a bufferView the accessor starts as four zero vectors, and the sparse part then
    // replaces elements 2 and 3 with (0, 0, 7). The entry is pushed by hand, so its number is the
    // array's size less one, as used for the target below.
    b.doc["accessors"].push_back({{"componentType", 5126},
                                  {"count", 4},
                                  {"type", "VEC3"},
                                  {"sparse",
                                   {{"count", 2},
                                    {"indices", {{"bufferView", indices}, {"componentType", 5121}}},
                                    {"values", {{"bufferView", values}}}}}});
    b.doc["meshes"][0]["primitives"][0]["targets"] =
        Json::array({{{"POSITION", b.doc["accessors"].size() - 1}}});
    Scene s = read_ok(b.glb());
    // The reader keeps a morph target as an ordinary per-point column, named from the target's
    // number and the attribute. That is how a merge can compare and carry its values.
    const ValueMap* target = s.current().attrs.find_point("target0:POSITION");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(column(*target, 2), (std::vector<double>{0, 0, 7, 7}));
    // Points 2 and 3 merge, their target values being the same.
    merge_points(s.current(), Targets::Visible, 0.0);
    const Scene back = read_ok(written(s, MeshFormat::Glb));
    EXPECT_EQ(column(*back.current().attrs.find_point("target0:POSITION"), 2),
              (std::vector<double>{0, 0, 7}));
    // Point 3 was folded into point 2, so the second triangle 0, 1, 3 becomes 0, 1, 2. The file
    // read back has three vertices, and the target has one value for each.
    EXPECT_EQ(back.current().poly_points, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
}

TEST(Gltf, OtherFormatsGiveTheirValuesUnderGltfNames)
{
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nproperty float nx\n"
                               "property float ny\nproperty float nz\nproperty float s\n"
                               "property float t\nproperty uchar red\nproperty uchar green\n"
                               "property uchar blue\nelement face 1\n"
                               "property list uchar int vertex_indices\nend_header\n";
    Scene s;
    std::string error;
    // Each row holds position, normal, s and t, then red, green and blue. The first vertex thus
    // has normal (0,0,1), texture coordinates 0.25 and 0.75, and colour 255, 0, 7.
    ASSERT_TRUE(read_ply(header + "0 0 0 0 0 1 0.25 0.75 255 0 7\n1 0 0 0 1 0 1 0 1 2 3\n"
                                  "0 1 0 1 0 0 0 1 4 5 6\n3 0 1 2\n",
                         "t.ply", &s, &error))
        << error;
    std::vector<std::string> notes;
    const Scene back = read_ok(written(s, MeshFormat::Glb, &notes));
    EXPECT_EQ(notes, std::vector<std::string>{});
    const Attributes& a = back.current().attrs;
    const ValueMap *normal = a.find_point("NORMAL"), *uv = a.find_point("TEXCOORD_0"),
                   *colour = a.find_point("COLOR_0");
    ASSERT_TRUE(normal && uv && colour);
    EXPECT_EQ(column(*normal, 2), (std::vector<double>{1, 0, 0}));
    // glTF's v runs down from the top: 1 - t.
    EXPECT_EQ(column(*uv, 1), (std::vector<double>{0.25, 1, 0}));
    EXPECT_EQ(colour->type, ValueType::UInt8);
    EXPECT_EQ(column(*colour, 2), (std::vector<double>{7, 3, 6}));
    const Json doc = json_of_glb(written(s, MeshFormat::Glb));
    // The flag makes glTF readers take byte 255 as 1.0. Without it the stored bytes would not be
    // valid glTF colours.
    EXPECT_EQ(doc["accessors"][doc["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"]
                                   .get<std::size_t>()]["normalized"],
              true);
    // Normals glTF would refuse are left out, and named.
    Scene bent;
    // The first normal is (0,0,2) and the other two have length 1. One bad normal is enough for
    // the writer to leave out the whole attribute, rather than rescale it or drop a single value.
    ASSERT_TRUE(read_ply(header + "0 0 0 0 0 2 0 0 0 0 0\n1 0 0 0 0 1 0 0 0 0 0\n"
                                  "0 1 0 0 0 1 0 0 0 0 0\n3 0 1 2\n",
                         "t.ply", &bent, &error))
        << error;
    notes.clear();
    const Scene no_normals = read_ok(written(bent, MeshFormat::Gltf, &notes));
    EXPECT_EQ(no_normals.current().attrs.find_point("NORMAL"), nullptr);
    EXPECT_EQ(notes, std::vector<std::string>{"output: normals (nx ny nz) not carried: some are "
                                              "not of unit length, and glTF normals must be"});
}

TEST(Gltf, BuffersBesideTheFileAndInDataUris)
{
    test::TempDir dir;
    Builder b;
    b.primitive({{"POSITION", b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0})}});
    Json doc = b.doc;
    // The uri is percent-encoded while the directory on disk has a real space, so the reader must
    // decode it and look beside m.gltf, not in the working directory.
    doc["buffers"] = Json::array({{{"byteLength", b.bin.size()}, {"uri", "sub%20dir/mesh.bin"}}});
    std::filesystem::create_directory(dir.file("sub dir"));
    dir.write("sub dir/mesh.bin", b.bin);
    const std::string path = dir.write("m.gltf", doc.dump(1));
    Scene s;
    std::string error;
    ASSERT_TRUE(read_mesh(path, &s, &error)) << error;
    EXPECT_EQ(s.current().points[1], (Vec3{1, 0, 0}));
    // Written as .gltf, the buffer goes into the file: nothing is written
    // beside it.
    const Json out = Json::parse(written(s, MeshFormat::Gltf));
    // Three positions of three floats are 36 bytes, which make exactly 48 base64 characters, so no
    // padding sign ends the string.
    EXPECT_EQ(out["buffers"][0]["uri"],
              "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPw"
              "AAAAAAAAAAAAAAAAAAgD8AAAAA");
    Scene again;
    ASSERT_TRUE(read_gltf(out.dump(), path, &again, &error)) << error;
    EXPECT_EQ(again.current().points, s.current().points);
}

TEST(Gltf, BadInputIsRefusedWithItsPlace)
{
    const std::string good = two_primitives().glb();
    // Changes the JSON before the file is put together, so the damage lies in the glTF content and
    // not in the container around it.
    auto with = [](auto&& change) {
        Builder b = two_primitives();
        change(b.doc);
        return b.glb();
    };
    // Overwrites four bytes of the finished file, for damage to the container. A GLB has its total
    // length at byte 8, the JSON chunk's length at 12 and the JSON itself from 20, so the binary
    // chunk's length stands at 20 + json_length.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    std::uint32_t json_length;
    std::memcpy(&json_length, good.data() + 12, 4);
    // The huge offsets test for wraparound: 18446744073709551612 is 2^64 - 4, and adding 36 in 64
    // bits gives 32, which would seem to fit a 36-byte view. It is a multiple of 4, so it passes
    // the alignment check and reaches the range check. The case called "index out of range" really
    // points the indices at a vector accessor and is refused for its type. In the invalid JSON,
    // byte 29, counted from 0, is the second comma.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"view outside its buffer", with([](Json& d) { d["bufferViews"][0]["byteLength"] = 4096; }),
         "t.glb: /bufferViews/0: bytes 0 to 0 + 4096 lie outside buffer 0 of"},
        {"view offset past its buffer",
         with([](Json& d) { d["bufferViews"][0]["byteOffset"] = 18446744073709551600ull; }),
         "t.glb: /bufferViews/0: bytes 18446744073709551600 to 18446744073709551600 + 36 lie "
         "outside buffer 0 of"},
        {"accessor outside its view", with([](Json& d) { d["accessors"][1]["count"] = 4; }),
         "t.glb: /accessors/1: 4 elements of stride 12 from byte 0 lie outside buffer view 1 of "
         "36 bytes"},
        {"misaligned", with([](Json& d) { d["accessors"][1]["byteOffset"] = 2; }),
         "t.glb: /accessors/1/byteOffset: not aligned to its component size"},
        {"offset that overflows",
         with([](Json& d) { d["accessors"][1]["byteOffset"] = 18446744073709551612ull; }),
         "t.glb: /accessors/1: 3 elements of stride 12 from byte 18446744073709551612 lie "
         "outside"},
        {"count past 32 bits",
         with([](Json& d) { d["accessors"][1]["count"] = 18446744073709551615ull; }),
         "t.glb: /accessors/1/count: 18446744073709551615 elements are too many"},
        {"stride shorter than an element",
         with([](Json& d) { d["bufferViews"][1]["byteStride"] = 8; }),
         "t.glb: /accessors/1: elements of 12 bytes overlap in a buffer view of stride 8"},
        {"index out of range",
         with([](Json& d) { d["meshes"][0]["primitives"][0]["indices"] = 1; }),
         "t.glb: /accessors/1: indices must be SCALAR"},
        {"negative number", with([](Json& d) { d["accessors"][0]["count"] = -3; }),
         "t.glb: /accessors/0/count: must be a non-negative integer, not -3"},
        {"unknown accessor",
         with([](Json& d) { d["meshes"][0]["primitives"][1]["attributes"]["POSITION"] = 99; }),
         "t.glb: /meshes/0/primitives/1/attributes/POSITION: names accessor 99, but the file has"},
        {"compressed", with([](Json& d) { d["extensionsUsed"] = {"KHR_meshopt_compression"}; }),
         "t.glb: /extensionsUsed/0: compressed geometry (KHR_meshopt_compression) is not read"},
        {"wrong JSON type", with([](Json& d) { d["accessors"][0]["normalized"] = "yes"; }),
         "t.glb: a member of the wrong JSON type: type must be boolean, but is string"},
        {"glTF 1", with([](Json& d) { d["asset"]["version"] = "1.0"; }),
         "t.glb: /asset/version: glTF 1.0 is not read"},
        {"header length", patched(8, static_cast<std::uint32_t>(good.size() + 4)),
         "t.glb: byte 8: the header gives a length of"},
        {"JSON chunk length", patched(12, static_cast<std::uint32_t>(good.size())),
         "t.glb: byte 12: a JSON chunk length of"},
        {"binary chunk length", patched(20 + json_length, 1u << 20), "past the end of the file"},
        {"invalid JSON", std::string("{\"asset\": {\"version\": \"2.0\"},, }"),
         "t.glb: byte 29: invalid JSON: syntax error"},
        {"JSON that is no glTF", std::string("[1, 2]"), "t.glb: byte 0: the JSON is no object"},
    };
    for (const auto& c : cases) {
        Scene s;
        std::string error;
        EXPECT_FALSE(read_gltf(c.bytes, "t.glb", &s, &error)) << c.name;
        // A substring is enough here, as several messages go on with sizes that depend on the
        // fixture. EXPECT lets the remaining cases run after one fails.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // An index past the vertices, in the first primitive's indices.
    Builder b = two_primitives();
    // Three vertices allow indices 0 to 2, so the 3 at element 2 is the first bad one. The new
    // accessor is number 10 because the fixture already has ten, and the full message below
    // changes if that count does.
    b.doc["meshes"][0]["primitives"][0]["indices"] =
        b.accessor(bytes_of<std::uint8_t>({0, 1, 3}), 5121, 3, "SCALAR");
    Scene s;
    std::string error;
    EXPECT_FALSE(read_gltf(b.glb(), "t.glb", &s, &error));
    EXPECT_EQ(error, "t.glb: /accessors/10: index 3 (element 2) is out of range: "
                     "/meshes/0/primitives/0 has 3 vertices");
}

} // namespace
} // namespace modhost
