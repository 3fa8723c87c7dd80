/*
 * Turns an uncompressed GLB into a compressed twin, in memory. A caller parses the bytes into a
 * JSON document and a binary chunk, applies one of the coders, and writes the result back. Both
 * coders read old data through the document's accessors or views, append what they encode to the
 * binary chunk and point the JSON at it. Old bytes are left where they were, so offsets not yet
 * converted stay valid. Buffer lengths are settled only when the GLB is written.
 */
#include "compress.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

namespace gltf_compress {

namespace {

// Copies the bytes instead of casting the pointer, so `at` need not be aligned; four bytes must
// remain from there. The value is read in the machine's own byte order, which has to be
// little-endian as GLB is.
std::uint32_t u32_at(const std::string& s, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

void add_u32(std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Relies on the order of the glTF codes: 5125 and 5126 are picked out first, then 5122 and 5123
// give 2, and 5120 and 5121 give 1.
std::size_t component_size(int code)
{
    return code == 5126 || code == 5125 ? 4 : code >= 5122 ? 2 : 1;
}

std::size_t components(const std::string& type)
{
    return type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
}

draco::DataType draco_type(int code)
{
    switch (code) {
    case 5120: return draco::DT_INT8;
    case 5121: return draco::DT_UINT8;
    case 5122: return draco::DT_INT16;
    case 5123: return draco::DT_UINT16;
    case 5125: return draco::DT_UINT32;
    default: return draco::DT_FLOAT32;
    }
}

// The kind need not be unique or exact: a reader finds an attribute by the id stored under its
// name, so names such as TANGENT can share GENERIC.
draco::GeometryAttribute::Type draco_kind(const std::string& name)
{
    if (name == "POSITION")
        return draco::GeometryAttribute::POSITION;
    if (name == "NORMAL")
        return draco::GeometryAttribute::NORMAL;
    if (name.rfind("TEXCOORD_", 0) == 0)
        return draco::GeometryAttribute::TEX_COORD;
    if (name.rfind("COLOR_", 0) == 0)
        return draco::GeometryAttribute::COLOR;
    return draco::GeometryAttribute::GENERIC;
}

// The bytes of accessor `a`'s elements, packed.
std::string elements(const Glb& glb, const Json& a)
{
    const Json& v = glb.doc["bufferViews"][a["bufferView"].get<std::size_t>()];
    // An absent byteStride means the elements are packed tight. For float VEC3 at stride 16, 12
    // bytes are taken from every 16 and the other 4 dropped.
    const std::size_t element =
        component_size(a["componentType"]) * components(a["type"].get<std::string>());
    const std::size_t stride = v.value("byteStride", element);
    const std::size_t at =
        v.value("byteOffset", std::size_t{0}) + a.value("byteOffset", std::size_t{0});
    std::string out;
    for (std::size_t i = 0; i < a["count"].get<std::size_t>(); ++i)
        out += glb.bin.substr(at + i * stride, element);
    return out;
}

// Pads to a multiple of 4 before appending and returns the offset after the padding: with 10 bytes
// held, two zeros go in and the new data starts at 12.
std::size_t append(Glb& glb, const std::string& bytes)
{
    while (glb.bin.size() % 4)
        glb.bin += '\0';
    const std::size_t at = glb.bin.size();
    glb.bin += bytes;
    return at;
}

} // namespace

Glb parse_glb(const std::string& bytes)
{
    // The least a GLB can hold here is 20 bytes: a 12-byte header and the 8-byte length and type
    // of the JSON chunk.
    if (bytes.size() < 20 || bytes.substr(0, 4) != "glTF")
        throw std::runtime_error("not a GLB");
    const std::uint32_t json = u32_at(bytes, 12);
    Glb out{Json::parse(bytes.substr(20, json)), {}};
    // A file that ends with its JSON, or has an empty binary chunk, leaves `bin` empty.
    if (bytes.size() > 20 + json + 8)
        out.bin = bytes.substr(20 + json + 8, u32_at(bytes, 20 + json));
    return out;
}

std::string glb_bytes(const Glb& glb)
{
    // Works on a copy, so the caller's document keeps its own byteLength.
    Json doc = glb.doc;
    doc["buffers"][0]["byteLength"] = glb.bin.size();
    std::string json = doc.dump();
    // Chunks must end on a 4-byte boundary; spaces are harmless after JSON, where zeros would not
    // be. The chunk length counts this padding, while byteLength above does not.
    while (json.size() % 4)
        json += ' ';
    std::string bin = glb.bin;
    while (bin.size() % 4)
        bin += '\0';
    std::string out = "glTF";
    add_u32(out, 2);
    // The total counts both chunk headers: 100 bytes of JSON and 64 of binary give 12 + 8 + 100 +
    // 8 + 64 = 192.
    add_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    add_u32(out, static_cast<std::uint32_t>(json.size()));
    add_u32(out, 0x4e4f534a);
    out += json;
    add_u32(out, static_cast<std::uint32_t>(bin.size()));
    add_u32(out, 0x004e4942);
    return out + bin;
}

void draco(Glb& glb, bool edgebreaker)
{
    Json& doc = glb.doc;
    for (Json& mesh : doc["meshes"])
        for (Json& p : mesh["primitives"]) {
            // A missing mode means 4, triangles. Other modes and primitives without indices stay
            // uncompressed.
            if (p.value("mode", 4) != 4 || !p.contains("indices"))
                continue;
            const std::size_t n =
                doc["accessors"][p["attributes"]["POSITION"].get<std::size_t>()]["count"];
            // A name before `::` is looked up among namespaces and types, so this is the library
            // although the enclosing function is also called draco.
            draco::Mesh m;
            m.set_num_points(static_cast<std::uint32_t>(n));
            // Added last first, so that no id is its attribute's place in the JSON.
            std::vector<std::string> names;
            for (auto it = p["attributes"].begin(); it != p["attributes"].end(); ++it)
                names.insert(names.begin(), it.key());
            Json ids = Json::object();
            for (const std::string& name : names) {
                Json& a = doc["accessors"][p["attributes"][name].get<std::size_t>()];
                const int code = a["componentType"];
                const std::size_t k = components(a["type"].get<std::string>());
                draco::GeometryAttribute ga;
                ga.Init(draco_kind(name), nullptr, static_cast<std::uint8_t>(k), draco_type(code),
                        a.value("normalized", false),
                        static_cast<std::int64_t>(k * component_size(code)), 0);
                // `true` asks for the identity mapping: point i uses value i, which is why the
                // loop below can fill values by point number.
                const int id = m.AddAttribute(ga, true, static_cast<std::uint32_t>(n));
                const std::string bytes = elements(glb, a);
                for (std::size_t i = 0; i < n; ++i)
                    m.attribute(id)->SetAttributeValue(
                        draco::AttributeValueIndex(static_cast<std::uint32_t>(i)),
                        bytes.data() + i * k * component_size(code));
                // The extension names attributes by Draco's unique id, which stays with the
                // attribute through encoding, not by its position in the mesh.
                ids[name] = m.attribute(id)->unique_id();
            }
            Json& ia = doc["accessors"][p["indices"].get<std::size_t>()];
            const std::string ib = elements(glb, ia);
            const std::size_t is = component_size(ia["componentType"]);
            // Widens 8-bit and 16-bit indices by copying their bytes into the low end of a zeroed
            // 32-bit value.
            auto index = [&](std::size_t c) {
                std::uint32_t v = 0;
                std::memcpy(&v, ib.data() + c * is, is);
                return draco::PointIndex(v);
            };
            // Testing c + 2 ignores an incomplete last triangle without underflow on a short list:
            // 7 indices give faces at 0 and 3.
            for (std::size_t c = 0; c + 2 < ia["count"].get<std::size_t>(); c += 3)
                m.AddFace({index(c), index(c + 1), index(c + 2)});
            draco::Encoder encoder;
            encoder.SetEncodingMethod(edgebreaker ? draco::MESH_EDGEBREAKER_ENCODING
                                                  : draco::MESH_SEQUENTIAL_ENCODING);
            draco::EncoderBuffer out;
            if (!encoder.EncodeMeshToBuffer(m, &out).ok())
                throw std::runtime_error("Draco encoding failed");
            const std::string bytes(out.data(), out.size());
            // The decoded mesh may hold the points in another order or count:
            // the accessors give what it holds, as an encoder's file does.
            draco::DecoderBuffer in;
            in.Init(bytes.data(), bytes.size());
            auto decoded = draco::Decoder().DecodeMeshFromBuffer(&in);
            if (!decoded.ok())
                throw std::runtime_error("Draco round trip failed");
            for (auto it = p["attributes"].begin(); it != p["attributes"].end(); ++it) {
                Json& a = doc["accessors"][it.value().get<std::size_t>()];
                // An accessor without a view takes its values from the extension; its byteOffset
                // would then have nothing to refer to.
                a.erase("bufferView");
                a.erase("byteOffset");
                a["count"] = decoded.value()->num_points();
            }
            ia.erase("bufferView");
            ia.erase("byteOffset");
            ia["count"] = 3 * decoded.value()->num_faces();
            doc["bufferViews"].push_back(
                {{"buffer", 0}, {"byteOffset", append(glb, bytes)}, {"byteLength", bytes.size()}});
            // The view just pushed is the last one, hence size() - 1.
            p["extensions"]["KHR_draco_mesh_compression"] = {
                {"bufferView", doc["bufferViews"].size() - 1}, {"attributes", ids}};
        }
    for (const char* list : {"extensionsUsed", "extensionsRequired"})
        doc[list].push_back("KHR_draco_mesh_compression");
}

void meshopt_view(Glb& glb, std::size_t view, const std::string& mode, std::uint64_t stride,
                  const std::string& filter)
{
    Json& doc = glb.doc;
    Json& v = doc["bufferViews"][view];
    // The whole view is coded as length / stride elements, so `stride` must not be zero, and for
    // index modes it must be at most 4, the size of the copy target below.
    const std::size_t length = v["byteLength"];
    const std::string raw = glb.bin.substr(v.value("byteOffset", std::size_t{0}), length);
    const std::size_t count = length / stride;
    std::vector<unsigned char> out;
    if (mode == "ATTRIBUTES") {
        out.resize(meshopt_encodeVertexBufferBound(count, stride));
        // The buffer is first sized to the worst case, then cut to the length the encoder returns;
        // the encoder runs before the outer resize takes effect.
        out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), raw.data(), count, stride));
    } else {
        std::vector<unsigned int> indices(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t x = 0;
            std::memcpy(&x, raw.data() + i * stride, stride);
            indices[i] = x;
        }
        const std::size_t vertices = count + 1; // a bound is all the encoder needs
        if (mode == "TRIANGLES") {
            // The vertex count serves only to size the buffer. The indices are not searched for
            // their largest value, so the added amount leaves room for values well above count +
            // 1.
            out.resize(meshopt_encodeIndexBufferBound(count, vertices + 0xffffff));
            out.resize(meshopt_encodeIndexBuffer(out.data(), out.size(), indices.data(), count));
        } else {
            out.resize(meshopt_encodeIndexSequenceBound(count, vertices + 0xffffff));
            out.resize(meshopt_encodeIndexSequence(out.data(), out.size(), indices.data(), count));
        }
    }
    // Done once, on the first view converted, and before anything is appended: buffer 1 gets the
    // length of the uncompressed data, so every original view offset still fits inside it.
    if (!doc["buffers"].is_array() || doc["buffers"].size() < 2) {
        doc["buffers"][1] = {{"byteLength", glb.bin.size()},
                             {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
        for (const char* list : {"extensionsUsed", "extensionsRequired"})
            doc[list].push_back("EXT_meshopt_compression");
    }
    const std::size_t at = append(glb, std::string(out.begin(), out.end()));
    // The view keeps its offset and length but now lies in the fallback buffer, which has no bytes
    // of its own; the extension object points to the coded data in buffer 0.
    v["buffer"] = 1;
    Json x = {{"buffer", 0},          {"byteOffset", at}, {"byteLength", out.size()},
              {"byteStride", stride}, {"count", count},   {"mode", mode}};
    if (filter != "NONE")
        x["filter"] = filter;
    v["extensions"]["EXT_meshopt_compression"] = x;
}

void meshopt(Glb& glb)
{
    Json& doc = glb.doc;
    // This count stays right during the conversion, since meshopt_view changes views in place and
    // adds none.
    const std::size_t views = doc["bufferViews"].size();
    std::vector<std::uint64_t> stride(views, 0);
    std::vector<bool> indices(views, false);
    for (const Json& mesh : doc["meshes"])
        for (const Json& p : mesh["primitives"])
            if (p.contains("indices") &&
                doc["accessors"][p["indices"].get<std::size_t>()].contains("bufferView"))
                indices[doc["accessors"][p["indices"].get<std::size_t>()]["bufferView"]
                            .get<std::size_t>()] = true;
    // A view that no accessor uses, such as one holding an image, keeps stride 0 and is skipped
    // below.
    for (const Json& a : doc["accessors"])
        if (a.contains("bufferView"))
            stride[a["bufferView"].get<std::size_t>()] =
                component_size(a["componentType"]) * components(a["type"].get<std::string>());
    // Views the modes cannot take as they are laid out (8-bit indices,
    // elements of 2 or 6 bytes packed tight) stay as they are.
    for (std::size_t i = 0; i < views; ++i) {
        if (stride[i] == 0)
            continue;
        // An explicit byteStride wins over the element size: 16-bit VEC3 is 6 bytes and skipped
        // when tight, but at stride 8 it is coded, padding included.
        const std::uint64_t s = doc["bufferViews"][i].value("byteStride", stride[i]);
        if (indices[i] && (s == 2 || s == 4))
            meshopt_view(glb, i, "TRIANGLES", s);
        else if (!indices[i] && s % 4 == 0)
            meshopt_view(glb, i, "ATTRIBUTES", s);
    }
}

} // namespace gltf_compress
