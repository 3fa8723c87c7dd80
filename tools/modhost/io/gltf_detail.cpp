/*
 * Translates between glTF's numeric and textual type codes and the mesh's value types, and
 * computes a fingerprint of each piece of a mesh. A piece is the set of points with the same
 * number in the map named piece_map, together with the polygons that start at them. The
 * fingerprints cover coordinates, point values and connectivity, so a piece can be compared
 * without regard to its place in the mesh.
 */
#include "gltf_detail.h"

#include <bit>
#include <cstring>

#include "engine/hashing.h"

namespace modhost::io_detail::gltf {

bool component_type(std::int64_t code, ValueType* type)
{
    switch (code) {
    case 5120: *type = ValueType::Int8; return true;
    case 5121: *type = ValueType::UInt8; return true;
    case 5122: *type = ValueType::Int16; return true;
    case 5123: *type = ValueType::UInt16; return true;
    case 5125: *type = ValueType::UInt32; return true;
    case 5126: *type = ValueType::Float32; return true;
    // Other codes, 5124 (a signed 32-bit integer in OpenGL) among them, leave *type untouched.
    default: return false;
    }
}

std::uint32_t component_code(ValueType type)
{
    switch (type) {
    case ValueType::Int8: return 5120;
    case ValueType::UInt8: return 5121;
    case ValueType::Int16: return 5122;
    case ValueType::UInt16: return 5123;
    case ValueType::UInt32: return 5125;
    // Types without a code, Float64 for one, are given as 5126, so their values must be written as
    // 32-bit floats to match.
    default: return 5126;
    }
}

std::uint32_t type_components(std::string_view type)
{
    if (type == "SCALAR")
        return 1;
    if (type == "VEC2")
        return 2;
    if (type == "VEC3")
        return 3;
    if (type == "VEC4")
        return 4;
    if (type == "MAT2")
        return 4;
    if (type == "MAT3")
        return 9;
    if (type == "MAT4")
        return 16;
    // Zero marks an unknown name, as no real type has zero components.
    return 0;
}

std::string type_name(std::uint32_t components)
{
    // Meant for 1 to 4 components. It does not undo type_components for matrices: MAT2 has 4,
    // which comes back as VEC4.
    return components == 1 ? "SCALAR" : "VEC" + std::to_string(components);
}

std::string target_map_name(std::size_t t, const std::string& attribute)
{
    // Target 2 of POSITION is "target2:POSITION", apart from the base attribute's own name.
    return "target" + std::to_string(t) + ":" + attribute;
}

std::uint32_t piece_of(const ValueMap* pieces, std::size_t i)
{
    // A mesh without the map is one piece, number 0.
    if (!pieces)
        return 0;
    std::uint32_t v;
    std::memcpy(&v, pieces->row(i), sizeof v);
    return v;
}

std::vector<std::uint64_t> piece_fingerprints(const Mesh& m, std::size_t pieces)
{
    using detail::mix64;
    const ValueMap* piece = m.attrs.find_point(piece_map);
    std::vector<std::uint64_t> h(pieces, 0x6a09e667f3bcc909ull);
    // Point numbers within their piece: mesh points 10, 11, 12 forming piece 1 count as 0, 1, 2,
    // so pieces before it do not alter its fingerprint.
    std::vector<std::uint32_t> local(m.point_count());
    std::vector<std::uint32_t> count(pieces, 0);
    std::vector<const ValueMap*> maps;
    for (const ValueMap& v : m.attrs.point)
        if (&v != piece)
            maps.push_back(&v);
    // Each value is mixed into the running hash, so the order of points, maps and corners counts.
    auto add = [&](std::uint32_t k, std::uint64_t v) { h[k] = mix64(h[k] ^ v); };
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        const std::uint32_t k = piece_of(piece, i);
        if (k >= pieces)
            continue;
        local[i] = count[k]++;
        const Vec3& v = m.points[i];
        add(k, std::bit_cast<std::uint64_t>(v.x));
        add(k, std::bit_cast<std::uint64_t>(v.y));
        add(k, std::bit_cast<std::uint64_t>(v.z));
        for (const ValueMap* map : maps) {
            const std::uint8_t* row = map->row(i);
            const std::size_t bytes = map->row_bytes();
            for (std::size_t b = 0; b < bytes; b += 8) {
                // Starts at zero so that a short tail is padded: a 12-byte row goes in as 8 bytes,
                // then 4 bytes and zeros.
                std::uint64_t w = 0;
                std::memcpy(&w, row + b, std::min<std::size_t>(8, bytes - b));
                add(k, w);
            }
        }
    }
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        const std::uint32_t n = m.polygon_size(p);
        if (n == 0)
            continue;
        const std::uint32_t* q = m.polygon(p);
        // The first corner decides the piece; `local` is meaningful only if the other corners are
        // in it too.
        const std::uint32_t k = piece_of(piece, q[0]);
        if (k >= pieces)
            continue;
        // Size and kind share one word: a triangle of kind 0 gives 3 << 8 = 768.
        add(k, (std::uint64_t{n} << 8) | static_cast<std::uint64_t>(m.poly_kind[p]));
        for (std::uint32_t c = 0; c < n; ++c)
            add(k, local[q[c]]);
    }
    for (std::size_t k = 0; k < pieces; ++k)
        add(static_cast<std::uint32_t>(k), count[k]);
    return h;
}

} // namespace modhost::io_detail::gltf
