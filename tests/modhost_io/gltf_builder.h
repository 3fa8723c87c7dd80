// A glTF file made a buffer view and an accessor at a time, and what the glTF
// tests read and compare with: shared by the reader's tests and those of its
// compressed primitives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/mesh_io.h"

namespace modhost::gltf_test {

using Json = nlohmann::ordered_json;

// The values are copied as they lie in memory, so the bytes have the host's order. T has to be
// named where the literals are ints: bytes_of<std::uint16_t>({1, 2}) gives 4 bytes, while a
// deduced int would usually give 8.
template <class T> std::string bytes_of(std::initializer_list<T> values)
{
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// A glTF file made a buffer view and an accessor at a time.
struct Builder {
    Json doc = Json::parse(R"({"asset": {"version": "2.0"}, "scene": 0,
        "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "extras": {"kept": true}}],
        "materials": [{"name": "m", "extensions": {"VENDOR_unknown": {"x": 1}}}],
        "meshes": [{"primitives": []}], "accessors": [], "bufferViews": []})");
    std::string bin;

    std::size_t view(const std::string& bytes)
    {
        // The padding goes in before the offset is read, so each view starts at a multiple of 4
        // and the gap belongs to no view. In two_primitives() the six bytes of _TEMPERATURE end at
        // 162, and the index view after them starts at 164.
        while (bin.size() % 4)
            bin += '\0';
        doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin += bytes;
        return doc["bufferViews"].size() - 1;
    }
    // Each accessor gets a new view, so accessor and view numbers agree as long as view() is not
    // also called by itself. The count is taken from the caller and not checked against the bytes.
    std::size_t accessor(const std::string& bytes, int component, std::size_t count,
                         const char* type, bool normalized = false)
    {
        Json a = {{"bufferView", view(bytes)},
                  {"componentType", component},
                  {"count", count},
                  {"type", type}};
        if (normalized)
            a["normalized"] = true;
        doc["accessors"].push_back(a);
        return doc["accessors"].size() - 1;
    }
    std::size_t positions(std::initializer_list<float> xyz)
    {
        return accessor(bytes_of(xyz), 5126, xyz.size() / 3, "VEC3");
    }
    // The reference points into the primitives array, whose elements may move at the next call, so
    // finish with it before adding another primitive.
    Json& primitive(Json attributes)
    {
        doc["meshes"][0]["primitives"].push_back({{"attributes", attributes}});
        return doc["meshes"][0]["primitives"].back();
    }
    std::string glb() const
    {
        // The buffers entry goes into a copy, so the builder can still grow after a call. It gives
        // the length of bin without the padding added below.
        Json d = doc;
        d["buffers"] = Json::array({{{"byteLength", bin.size()}}});
        std::string json = d.dump();
        // Spaces pad the JSON because it must still parse; the binary chunk takes zeros. Both
        // chunk lengths and the total count the padding.
        while (json.size() % 4)
            json += ' ';
        std::string b = bin;
        while (b.size() % 4)
            b += '\0';
        std::string out = "glTF";
        auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        u32(2);
        u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + b.size()));
        u32(static_cast<std::uint32_t>(json.size()));
        u32(0x4e4f534a);
        out += json;
        u32(static_cast<std::uint32_t>(b.size()));
        u32(0x004e4942);
        return out + b;
    }
};

inline Scene read_ok(const std::string& bytes, std::vector<std::string>* warnings = nullptr)
{
    Scene s;
    std::string error;
    ReadOptions options;
    options.warnings = warnings;
    // A failed read is recorded without ending the test, so the caller goes on with whatever s
    // holds.
    EXPECT_TRUE(read_gltf(bytes, "t.glb", &s, &error, options)) << error;
    return s;
}

inline std::string written(const Scene& s, MeshFormat f, std::vector<std::string>* notes = nullptr)
{
    std::string out, error;
    WriteOptions options;
    options.notes = notes;
    EXPECT_TRUE(write_mesh_to_string(s, f, &out, &error, options)) << error;
    return out;
}

inline Json json_of_glb(const std::string& bytes)
{
    std::uint32_t length;
    // The file header takes 12 bytes, then come the JSON chunk's length at 12 and its type at 16,
    // so the text starts at 20.
    std::memcpy(&length, bytes.data() + 12, 4);
    return Json::parse(bytes.substr(20, length));
}

inline std::vector<double> column(const ValueMap& m, std::uint32_t c)
{
    std::vector<double> out;
    for (std::size_t r = 0; r < m.rows(); ++r)
        out.push_back(m.get(r, c));
    return out;
}

// Two triangles in two primitives, the second one's first corner where the
// first one's second is; the first with a value of every kind.
inline Builder two_primitives()
{
    // Braced lists are evaluated left to right, so accessors are numbered as written: 0 to 6 for
    // these attributes, 7 for the indices, 8 and 9 for the second primitive.
    Builder b;
    Json& p0 = b.primitive(
        {{"POSITION", b.positions({0, 0, 0, 1, 0, 0, 0, 1, 0})},
         {"NORMAL", b.accessor(bytes_of<float>({0, 0, 1, 0, 0, 1, 0, 0, -1}), 5126, 3, "VEC3")},
         {"TEXCOORD_0",
          b.accessor(bytes_of<std::uint16_t>({0, 65535, 32768, 1, 2, 3}), 5123, 3, "VEC2", true)},
         {"COLOR_0",
          b.accessor(bytes_of<std::uint8_t>({255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 4}), 5121, 3,
                     "VEC4", true)},
         {"JOINTS_0", b.accessor(bytes_of<std::uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                 5121, 3, "VEC4")},
         {"WEIGHTS_0",
          b.accessor(bytes_of<float>({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f}),
                     5126, 3, "VEC4")},
         {"_TEMPERATURE", b.accessor(bytes_of<std::int16_t>({-5, 0, 300}), 5122, 3, "SCALAR")}});
    p0["indices"] = b.accessor(bytes_of<std::uint8_t>({0, 1, 2}), 5121, 3, "SCALAR");
    p0["material"] = 0;
    // No indices; its TEXCOORD_0 in floats.
    b.primitive({{"POSITION", b.positions({1, 0, 0, 2, 0, 0, 1, 1, 0})},
                 {"TEXCOORD_0",
                  b.accessor(bytes_of<float>({0.5f, 0.25f, 1, 1, 0.1f, 0.2f}), 5126, 3, "VEC2")}});
    return b;
}

} // namespace modhost::gltf_test
