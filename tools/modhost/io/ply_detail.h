// What the PLY reader (ply_read.cpp) and writer (ply_write.cpp) share: the
// words of the header's format line and the names by which modhost gives a
// property a meaning. The types' names are in the table of value types
// (engine/value_types.h).
#pragma once

#include <string_view>

#include "mesh_io.h"

namespace modhost::io_detail {

// The format line of each encoding: "format ascii 1.0".
struct PlyEncoding {
    std::string_view word;
    MeshFormat format;
    SourceFormat source; // of a mesh read from it
};
inline constexpr PlyEncoding ply_encodings[] = {
    {"ascii", MeshFormat::PlyAscii, SourceFormat::PlyAscii},
    {"binary_little_endian", MeshFormat::PlyBinaryLittle, SourceFormat::PlyBinaryLittle},
    {"binary_big_endian", MeshFormat::PlyBinaryBig, SourceFormat::PlyBinaryBig},
};
inline constexpr std::string_view ply_encoding_word(MeshFormat format)
{
    for (const PlyEncoding& e : ply_encodings)
        if (e.format == format)
            return e.word;
    return ply_encodings[0].word;
}

// The face list that holds a face's point numbers.
inline constexpr bool is_ply_indices_name(std::string_view name)
{
    return name == "vertex_indices" || name == "vertex_index";
}

} // namespace modhost::io_detail
