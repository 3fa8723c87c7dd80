// What the glTF reader and writer share: the accessor types, the piece
// fingerprints that tell the writer which primitives a command changed, and
// the names of morph-target maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mesh.h"

namespace modhost::io_detail::gltf {

inline constexpr std::uint32_t mode_triangles = 4;
inline constexpr std::uint32_t target_array = 34962, target_element_array = 34963;

// The value type of an accessor componentType (5120 ... 5126); false for any other.
bool component_type(std::int64_t code, ValueType* type);
std::uint32_t component_code(ValueType type);
// The components of an accessor type ("VEC3": 3); 0 for an unknown one.
std::uint32_t type_components(std::string_view type);
std::string type_name(std::uint32_t components);

// The per-point map of morph target t's attribute NAME.
std::string target_map_name(std::size_t t, const std::string& attribute);

// One fingerprint per piece (piece_map; a mesh without one is piece 0) of
// its points in order, every bit of their positions and per-point values, and
// its polygons over them: what the reader computes right after reading and
// the writer again, so that equal means unchanged.
std::vector<std::uint64_t> piece_fingerprints(const Mesh& mesh, std::size_t pieces);
// The piece of point i (0 without a piece map).
std::uint32_t piece_of(const ValueMap* pieces, std::size_t i);

} // namespace modhost::io_detail::gltf
