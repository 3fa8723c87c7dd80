// Compressed glTF geometry: Draco primitives and meshopt buffer views (each
// mode and filter) read as their uncompressed twins, at every corner, before
// and after a clean-up; written uncompressed with the extensions gone and one
// note; and each kind of broken compressed data refused with its JSON path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "compress.h"
#include "corner_values.h"
#include "engine/operations.h"
#include "gltf_builder.h"
#include "io/mesh_io.h"

namespace modhost {
namespace {

using namespace gltf_test;
namespace gc = gltf_compress;
using gc::corner_values;

// The builder is turned into a file and parsed again before `how` changes it, so the builder
// itself stays plain and can serve as the twin to compare with.
std::string compressed(const Builder& b, const std::function<void(gc::Glb&)>& how)
{
    gc::Glb glb = gc::parse_glb(b.glb());
    how(glb);
    return gc::glb_bytes(glb);
}

// One primitive of values the meshopt filters hold exactly: unit normals
// along the axes (OCTAHEDRAL, 8 and 16 bits), unit quaternions (QUATERNION)
// and positions of few mantissa bits (EXPONENTIAL), each view as the filter
// gives it back.
struct FilterFixture {
    Builder plain;
    // These are buffer view numbers, not accessor numbers, since the filters and put_view work on
    // views.
    std::size_t oct8 = 0, oct16 = 0, quat = 0, position = 0; // their views
};

FilterFixture filter_fixture()
{
    FilterFixture f;
    Builder& b = f.plain;
    const std::size_t pos = b.positions({0, 0, 0, 1.5f, 0, 0, 0, -2, 0.25f});
    // In a normalized signed byte 127 stands for 1, so the three normals are +x, +y and -z, each
    // with a fourth component of 1. They must agree with the floats `axes` in filtered(), which
    // are the same values before encoding.
    const std::size_t oct8 =
        b.accessor(bytes_of<std::int8_t>({127, 0, 0, 127, 0, 127, 0, 127, 0, 0, -127, 127}), 5120,
                   3, "VEC4", true);
    // The 16-bit normals are -y, +x and +z, with 32767 for 1, and match `axes16` in filtered().
    const std::size_t oct16 = b.accessor(
        bytes_of<std::int16_t>({0, -32767, 0, 32767, 32767, 0, 0, 32767, 0, 0, 32767, 32767}), 5122,
        3, "VEC4", true);
    // Each quaternion has a single component of 1 and zeros elsewhere, so rounding in the filter
    // has nothing to lose. They match `quats` in filtered().
    const std::size_t quat =
        b.accessor(bytes_of<std::int16_t>({0, 0, 0, 32767, 32767, 0, 0, 0, 0, 32767, 0, 0}), 5122,
                   3, "VEC4", true);
    Json& p = b.primitive({{"POSITION", pos}, {"_OCT8", oct8}, {"_OCT16", oct16}, {"_QUAT", quat}});
    // The indices are 16 bits wide because the meshopt index modes take strides of 2 or 4, not 1.
    // They are added last, and filtered() relies on that to find their view. The second triangle
    // is the first one with its corners reversed.
    p["indices"] = b.accessor(bytes_of<std::uint16_t>({0, 1, 2, 2, 1, 0}), 5123, 6, "SCALAR");
    auto view = [&](std::size_t a) {
        return b.doc["accessors"][a]["bufferView"].get<std::size_t>();
    };
    f.position = view(pos);
    f.oct8 = view(oct8);
    f.oct16 = view(oct16);
    f.quat = view(quat);
    return f;
}

// The bytes of view `v` of `glb` replaced by `bytes`.
void put_view(gc::Glb& glb, std::size_t v, const std::string& bytes)
{
    const Json& view = glb.doc["bufferViews"][v];
    // The bytes are replaced in place, so a different length would shift each view stored after
    // this one. A failed assertion leaves only this function; the caller carries on with the view
    // unchanged.
    ASSERT_EQ(view["byteLength"].get<std::size_t>(), bytes.size());
    glb.bin.replace(view["byteOffset"].get<std::size_t>(), bytes.size(), bytes);
}

// The filters' encoded forms of the fixture's values.
std::string filtered(const FilterFixture& f)
{
    // This works in two stages: each filter's encoded form overwrites the plain bytes of its view,
    // then meshopt_view compresses that view and names the filter. The order matters, because
    // meshopt_view is handed no data besides the file itself, so the encoded form has to be there
    // already.
    return compressed(f.plain, [&](gc::Glb& glb) {
        const std::vector<float> axes = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 1};
        // The sizes are three elements times the stride: 4 bytes for oct8, 8 for oct16 and quat,
        // 12 for the positions. They equal the plain views' lengths, as put_view demands.
        std::string oct8(12, '\0'), oct16(24, '\0'), quat(24, '\0'), exp(36, '\0');
        meshopt_encodeFilterOct(oct8.data(), 3, 4, 8, axes.data());
        const std::vector<float> axes16 = {0, -1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1};
        meshopt_encodeFilterOct(oct16.data(), 3, 8, 16, axes16.data());
        const std::vector<float> quats = {0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
        meshopt_encodeFilterQuat(quat.data(), 3, 8, 16, quats.data());
        const std::vector<float> xyz = {0, 0, 0, 1.5f, 0, 0, 0, -2, 0.25f};
        // The nine floats are encoded as nine elements of one component, so each has its own
        // exponent. The 9 * 4 = 36 bytes are the same as the 3 * 12 that the view is later
        // compressed with.
        meshopt_encodeFilterExp(exp.data(), 9, 4, 24, xyz.data());
        put_view(glb, f.oct8, oct8);
        put_view(glb, f.oct16, oct16);
        put_view(glb, f.quat, quat);
        put_view(glb, f.position, exp);
        gc::meshopt_view(glb, f.oct8, "ATTRIBUTES", 4, "OCTAHEDRAL");
        gc::meshopt_view(glb, f.oct16, "ATTRIBUTES", 8, "OCTAHEDRAL");
        gc::meshopt_view(glb, f.quat, "ATTRIBUTES", 8, "QUATERNION");
        gc::meshopt_view(glb, f.position, "ATTRIBUTES", 12, "EXPONENTIAL");
        // The last view is the index view, which filter_fixture() adds after the attributes.
        gc::meshopt_view(glb, glb.doc["bufferViews"].size() - 1, "INDICES", 2);
    });
}

TEST(GltfCompressed, DecodedPrimitivesAreTheirTwinsAtEveryCornerBeforeAndAfterACleanUp)
{
    const Builder twin = two_primitives();
    const FilterFixture filters = filter_fixture();
    const struct {
        const char* name;
        // A reference is enough here, as both builders are locals that outlive the table.
        const Builder& plain;
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"Draco, sequential", twin, compressed(twin, [](gc::Glb& g) { gc::draco(g, false); }),
         "KHR_draco_mesh_compression"},
        {"Draco, edgebreaker", twin, compressed(twin, [](gc::Glb& g) { gc::draco(g, true); }),
         "KHR_draco_mesh_compression"},
        {"meshopt, no filter", twin, compressed(twin, [](gc::Glb& g) { gc::meshopt(g); }),
         "EXT_meshopt_compression"},
        {"meshopt, every filter", filters.plain, filtered(filters), "EXT_meshopt_compression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this check, a helper that compressed nothing would let the case pass by
        // comparing plain data with itself.
        ASSERT_NE(c.bytes.find(c.extension), std::string::npos);
        Scene plain = read_ok(c.plain.glb()), decoded = read_ok(c.bytes);
        // Values are compared by corner and not by point number, because a Draco encoder may store
        // the points in another order.
        EXPECT_EQ(corner_values(decoded.current()), corner_values(plain.current()));
        // Each map in its accessor's own type, as the twin's.
        for (const ValueMap& v : plain.current().attrs.point) {
            // Maps are matched by name, so their order does not matter. The type and component
            // count are checked apart from the values: the same numbers held in another type would
            // be a change too.
            const ValueMap* d = decoded.current().attrs.find_point(v.name);
            ASSERT_TRUE(d) << v.name;
            EXPECT_EQ(d->type, v.type) << v.name;
            EXPECT_EQ(d->components, v.components) << v.name;
        }
        // Written as it was read, without a command: uncompressed, with one note.
        std::vector<std::string> notes;
        const std::string as_read = written(decoded, MeshFormat::Glb, &notes);
        // There is one note for the whole file, although several primitives or views were
        // compressed.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("compressed geometry (" + std::string(c.extension) +
                                ") decoded and written uncompressed"),
                  std::string::npos)
            << notes[0];
        const Json doc = json_of_glb(as_read);
        // The search runs over the whole document text, so it covers the extension lists as well
        // as the primitives and buffer views.
        EXPECT_EQ(doc.dump().find(c.extension), std::string::npos) << doc.dump();
        // The meshopt files have a second buffer as a fallback; a count of one shows that it does
        // not survive the writing.
        EXPECT_EQ(doc["buffers"].size(), 1u);
        EXPECT_EQ(corner_values(read_ok(as_read).current()), corner_values(plain.current()));
        // Cleaned: the same welds as the twin's.
        merge_points(plain.current(), Targets::Visible, 0.0);
        // Both scenes get the same merge at distance 0, so only coinciding points can join. In
        // two_primitives() that concerns the point (1, 0, 0), which both primitives have.
        merge_points(decoded.current(), Targets::Visible, 0.0);
        // The point count is compared as well, since corner values alone would look the same if a
        // weld had been missed.
        EXPECT_EQ(decoded.current().points.size(), plain.current().points.size());
        EXPECT_EQ(corner_values(decoded.current()), corner_values(plain.current()));
        const std::string cleaned = written(decoded, MeshFormat::Gltf, &notes);
        // The Gltf format is JSON text, so the string can be searched directly, without unpacking
        // a chunk first.
        EXPECT_EQ(cleaned.find(c.extension), std::string::npos);
        EXPECT_EQ(corner_values(read_ok(cleaned).current()), corner_values(plain.current()));
    }
}

TEST(GltfCompressed, OnlyTheExtensionsNothingUsesLeaveTheLists)
{
    // A Draco primitive of points is carried compressed: the extension stays.
    Builder b = two_primitives();
    // Six floats make two positions, enough for a primitive of points (mode 0). Its extension
    // names view 0 and attribute 0 by hand, and the test only follows that entry through reading
    // and writing; its data is not meant to be decoded.
    const std::size_t dots = b.positions({0, 0, 0, 1, 1, 1});
    b.doc["meshes"][0]["primitives"].push_back(
        {{"attributes", {{"POSITION", dots}}},
         {"mode", 0},
         {"extensions",
          {{"KHR_draco_mesh_compression",
            {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}}}}}});
    b.doc["extensionsUsed"] = {"FERROW_kept"};
    const std::string bytes = compressed(b, [](gc::Glb& g) { gc::draco(g, false); });
    std::vector<std::string> warnings;
    const Scene s = read_ok(bytes, &warnings);
    std::vector<std::string> notes;
    const Json doc = json_of_glb(written(s, MeshFormat::Glb, &notes));
    // The list keeps its order: the name that was there first stays first, and the Draco name
    // stays because primitive 2 still uses it.
    EXPECT_EQ(doc["extensionsUsed"], Json({"FERROW_kept", "KHR_draco_mesh_compression"}));
    EXPECT_EQ(doc["extensionsRequired"], Json({"KHR_draco_mesh_compression"}));
    // Primitive 0 was decoded, so its extension goes even though the file still lists the name for
    // primitive 2.
    EXPECT_FALSE(doc["meshes"][0]["primitives"][0].contains("extensions"));
    EXPECT_TRUE(
        doc["meshes"][0]["primitives"][2]["extensions"].contains("KHR_draco_mesh_compression"));
    // Decoded both ways, the Draco data itself in a meshopt view: neither is
    // listed any more, the other names stay, and the values are the twin's.
    const std::string both = compressed(b, [](gc::Glb& g) {
        // The primitive of points goes first. Left in, it would still use the Draco extension, and
        // the name could not leave the lists. The change is made to the parsed copy, so b keeps
        // its three primitives.
        g.doc["meshes"][0]["primitives"].erase(2);
        gc::draco(g, false);
        gc::meshopt(g);
        const std::size_t view = g.doc["meshes"][0]["primitives"][0]["extensions"]
                                      ["KHR_draco_mesh_compression"]["bufferView"];
        // The view is about to grow to a multiple of 4, and if it is the last one in the buffer
        // its new end must still lie inside.
        while (g.bin.size() % 4)
            g.bin += '\0';
        Json& v = g.doc["bufferViews"][view];
        // The view is compressed as ATTRIBUTES of stride 4, so its length must be a whole number
        // of 4-byte elements: 101 bytes would become (101 + 3) / 4 * 4 = 104.
        v["byteLength"] = (v["byteLength"].get<std::size_t>() + 3) / 4 * 4;
        gc::meshopt_view(g, view, "ATTRIBUTES", 4);
    });
    const Scene decoded = read_ok(both);
    // The twin is built afresh, because b still has the primitive of points that was erased from
    // this file.
    EXPECT_EQ(corner_values(decoded.current()),
              corner_values(read_ok(two_primitives().glb()).current()));
    const Json out = json_of_glb(written(decoded, MeshFormat::Glb, &notes));
    EXPECT_EQ(out["extensionsUsed"], Json({"FERROW_kept"}));
    // Once no required extension is left, the key itself is absent, not an empty list.
    EXPECT_FALSE(out.contains("extensionsRequired"));
}

TEST(GltfCompressed, BrokenCompressedDataIsRefusedWithItsPlace)
{
    // The cases address this file by number: accessor and view 0 are the first primitive's
    // positions, 1 its normals and 7 its indices, with three elements each. A change to the order
    // in two_primitives() would make them break something else.
    const Builder twin = two_primitives();
    const std::string draco_path =
        "t.glb: /meshes/0/primitives/0/extensions/KHR_draco_mesh_compression";
    // The change is made after the compression, so the file is well formed except for the one
    // thing the case breaks. The same holds for `meshopt` below.
    auto draco = [&](const std::function<void(gc::Glb&)>& change) {
        return compressed(twin, [&](gc::Glb& g) {
            gc::draco(g, false);
            change(g);
        });
    };
    auto meshopt = [&](const std::function<void(gc::Glb&)>& change) {
        return compressed(twin, [&](gc::Glb& g) {
            gc::meshopt(g);
            change(g);
        });
    };
    // The Draco view, its compressed data and the first view's extension.
    auto draco_view = [](gc::Glb& g) -> Json& {
        const std::size_t v = g.doc["meshes"][0]["primitives"][0]["extensions"]
                                   ["KHR_draco_mesh_compression"]["bufferView"];
        return g.doc["bufferViews"][v];
    };
    // View 1 holds the three normals, 36 bytes at a stride of 12. That is why a count raised to 4
    // is reported as 48 bytes against the view's 36.
    auto ext = [](gc::Glb& g) -> Json& {
        return g.doc["bufferViews"][1]["extensions"]["EXT_meshopt_compression"];
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"Draco: the wrong buffer view", draco([](gc::Glb& g) {
             g.doc["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]
                  ["bufferView"] = 1;
         }),
         draco_path + "/bufferView: the Draco data does not decode"},
        {"Draco: truncated data", draco([&](gc::Glb& g) {
             Json& v = draco_view(g);
             // Only the stated length is halved; the bytes stay in the buffer, so the decoder is
             // given the first half of its data.
             v["byteLength"] = v["byteLength"].get<std::size_t>() / 2;
         }),
         draco_path + "/bufferView: the Draco data does not decode"},
        {"Draco: a vertex count that lies",
         draco([](gc::Glb& g) { g.doc["accessors"][1]["count"] = 4; }),
         "t.glb: /accessors/1/count: 4 elements, but the Draco data holds 3"},
        {"Draco: an index count that lies",
         draco([](gc::Glb& g) { g.doc["accessors"][7]["count"] = 6; }),
         "t.glb: /accessors/7/count: 6 elements, but the Draco data holds 3"},
        {"Draco: an unknown attribute id", draco([](gc::Glb& g) {
             g.doc["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]
                  ["attributes"]["NORMAL"] = 99;
         }),
         draco_path + "/attributes/NORMAL: the Draco data has no attribute of id 99"},
        {"Draco: an id of another width", draco([](gc::Glb& g) {
             // Id 2 does exist in the Draco data but has four components, while the NORMAL
             // accessor is a VEC3. So the width is refused here, not a missing id as in the case
             // before.
             g.doc["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]
                  ["attributes"]["NORMAL"] = 2;
         }),
         draco_path + "/attributes/NORMAL: Draco attribute 2 has 4 components, but its accessor 3"},
        {"Draco: an attribute the primitive lacks", draco([](gc::Glb& g) {
             // Id 0 is a valid one; what is missing is a TANGENT among the primitive's own
             // attributes, and so an accessor to describe the values.
             g.doc["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"]
                  ["attributes"]["TANGENT"] = 0;
         }),
         draco_path + "/attributes/TANGENT: names no attribute of the primitive"},
        {"meshopt: the fallback buffer", meshopt([&](gc::Glb& g) { ext(g)["buffer"] = 1; }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression/buffer: buffer 1 is a "
         "fallback and holds no compressed data"},
        {"meshopt: truncated data", meshopt([&](gc::Glb& g) {
             ext(g)["byteLength"] = ext(g)["byteLength"].get<std::size_t>() - 8;
         }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression: the compressed data does "
         "not decode"},
        {"meshopt: a count that lies", meshopt([&](gc::Glb& g) { ext(g)["count"] = 4; }),
         "t.glb: /bufferViews/1/byteLength: 36 bytes, but the compressed data's 4 elements of "
         "12 make 48"},
        {"meshopt: data outside its buffer",
         meshopt([&](gc::Glb& g) { ext(g)["byteOffset"] = 1u << 20; }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression: bytes 1048576 to 1048576 + "},
        {"meshopt: an unknown mode", meshopt([&](gc::Glb& g) { ext(g)["mode"] = "VERTICES"; }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression/mode: must be ATTRIBUTES, "
         "TRIANGLES or INDICES"},
        {"meshopt: a filter of another stride",
         meshopt([&](gc::Glb& g) { ext(g)["filter"] = "OCTAHEDRAL"; }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression: a byteStride of 12 for the "
         "OCTAHEDRAL filter, which takes 4 or 8"},
        {"meshopt: triangles of a stride of 3", meshopt([&](gc::Glb& g) {
             // View 0 holds positions, with a stride of 12. Changing the mode alone is enough,
             // since index data may only have a stride of 2 or 4.
             Json& x = g.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"];
             x["mode"] = "TRIANGLES";
         }),
         "t.glb: /bufferViews/0/extensions/EXT_meshopt_compression: a byteStride of 12 for "
         "indices, which take 2 or 4"},
        {"meshopt: more than the codec gives", meshopt([&](gc::Glb& g) {
             ext(g)["byteLength"] = 1;
             ext(g)["count"] = 100000;
             // The view's length is raised to 100000 * 12 = 1200000 so that it agrees with the
             // count. Otherwise the mismatch of lengths could be reported instead of the
             // impossible ratio to one compressed byte.
             g.doc["bufferViews"][1]["byteLength"] = 1200000;
         }),
         "t.glb: /bufferViews/1/extensions/EXT_meshopt_compression: 1200000 bytes decoded from 1 "
         "is more than the codec can give"},
        {"a plain view of the fallback buffer", meshopt([&](gc::Glb& g) {
             // With the extension gone, the view itself still points at buffer 1, which has no
             // bytes to read.
             g.doc["bufferViews"][1]["extensions"].erase("EXT_meshopt_compression");
         }),
         "t.glb: /bufferViews/1/buffer: buffer 1 is a fallback of compressed data and holds no "
         "bytes of its own"},
    };
    for (const auto& c : cases) {
        Scene s;
        std::string error;
        EXPECT_FALSE(read_gltf(c.bytes, "t.glb", &s, &error)) << c.name;
        // The message need only occur within the error, so a case may give just its beginning, as
        // the one that ends in "1048576 + " does, leaving out the compressed length.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
} // namespace modhost
