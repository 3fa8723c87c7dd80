// A glTF file as it was read: its JSON and its buffers, which the writer
// carries through for everything that is not geometry (scenes, nodes,
// materials, animations, ...) and for the primitives no command changed. It
// is never changed after reading, so the layer's copies (an undo step's, a
// session's) share one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

struct GltfPrimitiveSource {
    std::uint32_t mesh = 0, primitive = 0; // its place in the JSON's meshes
    // Of the vertices and triangles as read, in the form the writer builds
    // them: equal at writing when nothing changed the primitive.
    std::uint64_t fingerprint = 0;
    friend bool operator==(const GltfPrimitiveSource&, const GltfPrimitiveSource&) = default;
};

struct GltfSource {
    std::string json; // the JSON text, as it was
    // The buffers' bytes, in the JSON's order; a GLB's binary chunk (padding
    // included) stands for the buffer without a URI.
    std::vector<std::vector<std::uint8_t>> buffers;
    bool binary_chunk = false; // buffer 0 came from a GLB's binary chunk
    // One per piece of the mesh (piece_map), in the order of the JSON.
    std::vector<GltfPrimitiveSource> primitives;
    // The compression extensions the reader decoded (json is then the decoded
    // file's, its last buffer the decoded data): written uncompressed.
    std::vector<std::string> decoded;
    friend bool operator==(const GltfSource&, const GltfSource&) = default;
};

// Shared and immutable; equal when the files are.
struct GltfFile {
    std::shared_ptr<const GltfSource> source;
    friend bool operator==(const GltfFile& a, const GltfFile& b)
    {
        return a.source == b.source || (a.source && b.source && *a.source == *b.source);
    }
};

} // namespace modhost
