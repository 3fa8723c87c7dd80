// glTF 2.0, as JSON (.gltf, buffers in files beside it or in data: URIs) and
// as GLB: each triangle primitive read as a piece of the mesh (piece_map) whose
// points its vertices are, every vertex attribute a per-point map of its own
// name in its own component type; everything else in the file carried from the
// JSON and buffers as they were (GltfSource).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io_detail.h"

namespace modhost::io_detail {

struct Notes;

// A GLB by its magic; a .gltf is told by its extension alone.
bool sniff_glb(std::string_view head, std::uint64_t size);
// Reads a .gltf or a .glb (told apart by the GLB magic); `name` is the file's
// path, against which buffer URIs are resolved.
bool read_gltf(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
               Warnings& warnings);
// `format` is Gltf or Glb.
bool write_gltf(Sink& sink, const Scene& scene, MeshFormat format, std::string* error,
                Notes& notes);

} // namespace modhost::io_detail
