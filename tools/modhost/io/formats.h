// The one table of the mesh formats the host reads and writes: each format's
// name, the file extensions that ask for it, how its content is recognised,
// its reader and writer, and what it can carry. format_from_path, read_mesh,
// write_mesh and the host's messages and help all read from it, so a new
// format is a new file pair and one entry here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io_detail.h"

namespace modhost::io_detail {

struct Notes;

using FormatReader = bool (*)(Input& in, const char* p, const std::string& name, Scene* scene,
                              std::string* error, Warnings& warnings);
// `format` is the entry's own, already resolved to an encoding.
using FormatWriter = bool (*)(Sink& sink, const Scene& scene, MeshFormat format, std::string* error,
                              Notes& notes);
// Whether the first bytes of a file (`head`, at least what the format needs
// to tell) are of the format; `size` is the file's whole size, or 0 when it is
// not known (a stream).
using FormatSniffer = bool (*)(std::string_view head, std::uint64_t size);

struct FormatEntry {
    std::string_view name;                    // "STL"
    std::vector<std::string_view> extensions; // lower case, with the dot
    MeshFormat format;                        // what its extensions ask for
    // Its encodings, when it has more than one (PLY's three, STL's two); a
    // scene is written in the one its first layer was read in, else in the
    // first.
    std::vector<std::pair<MeshFormat, SourceFormat>> encodings;
    std::string_view encoding_rule; // for --help: how the encoding of an output is chosen
    // How a file of it is told by its bytes, for --help; what a file of an
    // unknown extension is tried with, in the table's order (null: never
    // guessed, as OBJ, which has no mark of its own).
    std::string_view recognised;
    FormatSniffer sniff;
    // Whether the reader takes text, and so the encoding check comes first.
    bool text;
    FormatReader read;
    FormatWriter write;
    std::string_view carries; // for --help
};

const std::vector<FormatEntry>& formats();
// The format an encoding belongs to (PlyAscii: Ply), the one its entry names.
MeshFormat format_family(MeshFormat format);
// The encoding a scene is written in when its format is asked for without one
// (Ply: the encoding it was read in, else ASCII).
MeshFormat format_encoding(MeshFormat format, SourceFormat source);
// The entry that reads and writes `format` (any of its encodings).
const FormatEntry& format_entry(MeshFormat format);
// The bytes a sniffer is given at most.
inline constexpr std::size_t sniff_size = 96;

} // namespace modhost::io_detail
