// Compressed twins of uncompressed GLB files, for the tests of the glTF
// reader: each primitive as KHR_draco_mesh_compression (lossless, no
// quantization) or each buffer view as EXT_meshopt_compression, encoded with
// the same libraries modhost decodes with.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace gltf_compress {

using Json = nlohmann::ordered_json;

struct Glb {
    Json doc;
    std::string bin;
};

Glb parse_glb(const std::string& bytes);
std::string glb_bytes(const Glb& glb);

// Draco: every triangle primitive's attributes and indices become one Draco
// buffer view; their accessors lose their views (their old bytes stay in the
// buffer, named by nothing). `edgebreaker` picks Draco's connectivity coder
// (which renumbers the points) over the sequential one.
void draco(Glb& glb, bool edgebreaker);

// meshopt: buffer view `view` becomes compressed in `mode` (ATTRIBUTES,
// TRIANGLES, INDICES) with `filter` named (its bytes must already be in the
// filter's encoded form), its data in a compressed view at the end of the
// binary chunk and the view itself in the fallback buffer 1.
void meshopt_view(Glb& glb, std::size_t view, const std::string& mode, std::uint64_t stride,
                  const std::string& filter = "NONE");
// Every view: those of indices (target 34963, or named as indices) as
// TRIANGLES, the rest as ATTRIBUTES of their accessors' element size.
void meshopt(Glb& glb);

} // namespace gltf_compress
