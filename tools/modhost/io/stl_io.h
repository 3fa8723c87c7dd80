// STL, binary and ASCII: each facet a triangle over three points of its own
// (the file is a triangle soup; merging points is the clean-up's work), its
// normal and 16-bit attribute word per-polygon values kept bit for bit, and
// the 80-byte header or the `solid` name kept with the mesh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "attribute_forms.h"
#include "io_detail.h"

namespace modhost::io_detail {

// The per-polygon maps the reader makes: the facet normal's components (float
// for a binary file, double for ASCII text) and, when a facet's is not zero,
// the attribute word.
inline constexpr const char* stl_normal_maps[3] = {"nx", "ny", "nz"};
inline constexpr const char* stl_attribute_map = "attribute";
// And stl_corners_map (attribute_forms.h), which the other writers never see.

// Binary when the size is 84 + 50 x the count in bytes 80-83, whatever the
// header says; otherwise ASCII when it starts with the word `solid`.
bool sniff_stl(std::string_view head, std::uint64_t size);
bool read_stl(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings);
// `format` is StlBinary or StlAscii.
bool write_stl(Sink& sink, const Scene& scene, MeshFormat format, std::string* error, Notes& notes);
// The triangles write_stl writes for the mesh.
std::uint64_t stl_facet_count(const Mesh& mesh);

} // namespace modhost::io_detail
