/*
 * Holds the table of mesh formats and the lookups that go through it. A MeshFormat value names
 * either a whole format, as Ply, or one encoding of it, as PlyAscii. format_family reduces an
 * encoding to its format, format_entry uses that to find the row, and format_encoding goes the
 * other way, choosing the encoding to write from the one that was read. The lookups are linear
 * scans, and the table does not change once built.
 */
#include "formats.h"

#include <cstdlib>

#include "gltf_io.h"
#include "off_io.h"
#include "stl_io.h"

namespace modhost::io_detail {

namespace {

// The line end is part of the match, so a word that merely begins with "ply" is refused. substr
// stops at the end of a short head, which then compares unequal.
bool sniff_ply(std::string_view head, std::uint64_t)
{
    return head.substr(0, 4) == "ply\n" || head.substr(0, 5) == "ply\r\n";
}

// Fits write_obj to the FormatWriter signature; the format is dropped, as OBJ has no encodings to
// choose from.
bool write_obj_entry(Sink& sink, const Scene& scene, MeshFormat, std::string* error, Notes& notes)
{
    return write_obj(sink, scene, error, notes);
}

} // namespace

const std::vector<FormatEntry>& formats()
{
    // Built on the first call and shared afterwards, so references to its rows stay valid. Rows
    // are filled by position: encoding_rule and recognised are both strings side by side, and
    // swapping them would still compile.
    static const std::vector<FormatEntry> table = {
        {"OBJ",
         {".obj"},
         MeshFormat::Obj,
         {},
         {},
         "its extension only",
         nullptr,
         true,
         read_obj,
         write_obj_entry,
         "polygons of any size, lines and point sets; texture coordinates and normals per "
         "corner; groups, objects, materials, smoothing groups and the state statements"},
        {"PLY",
         {".ply"},
         MeshFormat::Ply,
         {{MeshFormat::PlyAscii, SourceFormat::PlyAscii},
          {MeshFormat::PlyBinaryLittle, SourceFormat::PlyBinaryLittle},
          {MeshFormat::PlyBinaryBig, SourceFormat::PlyBinaryBig}},
         "the input's encoding when the input is PLY, else ASCII, unless a flag chooses",
         "a first line 'ply'",
         sniff_ply,
         true,
         read_ply,
         write_ply,
         "ASCII or binary of either byte order; polygons of any size; any per-point and "
         "per-polygon values in their own types, and any other element"},
        {"STL",
         {".stl"},
         MeshFormat::Stl,
         {{MeshFormat::StlBinary, SourceFormat::StlBinary},
          {MeshFormat::StlAscii, SourceFormat::StlAscii}},
         "the input's encoding when the input is STL, else binary",
         "a size of 84 + 50 x the count in bytes 80-83 (binary), else a first word 'solid' "
         "(ASCII)",
         sniff_stl,
         false,
         read_stl,
         write_stl,
         "binary or ASCII; triangles, each with its normal and (binary) its 16-bit attribute "
         "word; the header or solid name"},
        {"OFF",
         {".off"},
         MeshFormat::Off,
         {},
         {},
         "a first word OFF, COFF, NOFF, CNOFF, STOFF, 4OFF or the like",
         sniff_off,
         true,
         read_off,
         write_off,
         "faces of any size; per point a normal, a colour and texture coordinates (and a "
         "fourth coordinate, 4OFF); per face a colour; its comment lines, where they stood, and "
         "the text of its numbers"},
        {"glTF",
         {".gltf"},
         MeshFormat::Gltf,
         {},
         {},
         "its extension only",
         nullptr,
         false,
         read_gltf,
         write_gltf,
         "JSON with its buffers in files beside it or in data: URIs; triangle primitives, each "
         "cleaned on its own, every vertex attribute and morph target in its own type; scenes, "
         "nodes, materials, animations, extensions and the rest carried as they were"},
        {"GLB",
         {".glb"},
         MeshFormat::Glb,
         {},
         {},
         "a first word 'glTF' (binary glTF)",
         sniff_glb,
         false,
         read_gltf,
         write_gltf,
         "binary glTF: what .gltf carries, its buffer in the file's binary chunk"},
    };
    return table;
}

MeshFormat format_family(MeshFormat format)
{
    // PlyBinaryBig gives Ply; Ply itself and Obj are in no encodings list and come back unchanged.
    for (const FormatEntry& e : formats())
        for (const auto& [encoding, source] : e.encodings)
            if (encoding == format)
                return e.format;
    return format;
}

MeshFormat format_encoding(MeshFormat format, SourceFormat source)
{
    const FormatEntry& e = format_entry(format);
    // An explicit encoding wins over the source: StlAscii stays StlAscii even when the input was
    // binary STL.
    if (format != e.format || e.encodings.empty())
        return format; // an encoding already, or a format of one
    for (const auto& [encoding, read_from] : e.encodings)
        if (read_from == source)
            return encoding;
    // The order of a row's encodings matters here: Ply asked for from an STL source gives
    // PlyAscii, and Stl from a PLY source gives StlBinary.
    return e.encodings.front().first;
}

const FormatEntry& format_entry(MeshFormat format)
{
    const MeshFormat family = format_family(format);
    for (const FormatEntry& e : formats())
        if (e.format == family)
            return e;
    std::abort(); // every format has its entry
}

} // namespace modhost::io_detail
