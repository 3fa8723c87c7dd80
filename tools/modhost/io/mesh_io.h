// Reading and writing the reference host's meshes: OBJ, PLY (ASCII and
// binary, either byte order), STL (binary and ASCII), OFF and glTF 2.0 (.gltf
// and .glb); formats.h holds the
// table of them. Coordinates stay double precision; one- and two-point
// polygons survive a round trip where the format holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mesh.h"
#include "engine/progress.h"

namespace modhost {

// Ply is PLY in the encoding the scene was read in (its first layer's), ASCII
// for a scene from anywhere else; Stl the same, binary for a scene from
// anywhere else; the others choose.
enum class MeshFormat {
    Obj,
    Ply,
    PlyBinaryLittle,
    PlyBinaryBig,
    PlyAscii,
    Stl,
    StlBinary,
    StlAscii,
    Off,
    Gltf,
    Glb
};

struct WriteOptions {
    // One line for each kind of value the format cannot hold ("<file>: ...
    // not carried: ..."); null sends them to standard error.
    std::vector<std::string>* notes = nullptr;
    // Told "writing" and each piece of bytes written, when set.
    Progress* progress = nullptr;
};

// The format a file name asks for by its extension (".obj", ".ply", ...,
// any case); false for any other.
bool format_from_path(const std::string& path, MeshFormat* format);
// The extensions of the formats, for messages: ".obj, .ply, .stl, .off, .gltf or .glb".
std::string mesh_extensions_text();
// One line per format for help texts: its name, extensions, how a file of it
// is recognised and what it carries.
std::string mesh_formats_help();

struct ReadOptions {
    // A stream (a pipe, a device) is read to at most this many bytes; a
    // regular file is read to the size it has when it is opened.
    std::uint64_t input_limit = std::uint64_t{1} << 30;
    // Warnings about unusual input that was read all the same, one line each
    // ("<file>:<line>: warning: <what>"); null sends them to standard error.
    std::vector<std::string>* warnings = nullptr;
    // For read_obj and read_ply: 0 reads the bytes as one piece; n hands them
    // over n at a time, as a slow pipe does (tests run every reader at every
    // chunk boundary that way).
    std::size_t piece_size = 0;
    // For read_mesh: a descriptor of `path` already open (a stream the caller
    // waited on), read from where it stands instead of opening the path; it
    // stays open. -1: the path is opened.
    int fd = -1;
    // Told "reading", the input's size and each piece of bytes read, when set.
    Progress* progress = nullptr;
};

// Reads `path` into a fresh scene (geometry in layer 1). On failure returns
// false and sets *error to "<file>:<line>: <what>" (or "<file>: byte <n>: ..."
// for binary PLY and STL); *scene is then unspecified. A name of no known
// extension is read in the format its content shows (PLY, STL), if any.
bool read_mesh(const std::string& path, Scene* scene, std::string* error,
               const ReadOptions& options = {});

// Writes the scene's layers (all into one file) to `path` in `format`. Returns
// false with *error on failure; the caller handles temporary files and renames.
bool write_mesh(const std::string& path, const Scene& scene, MeshFormat format, std::string* error,
                const WriteOptions& options = {});
// How many points write_mesh writes for the scene in `format`, over all its
// layers. A point whose corners carry different values where the format holds
// one value per point (a seam that MERGEPOINTS kept as corner values; OBJ's
// texture coordinates and normals written to PLY) is written once per
// distinct set of values, so this can be more than the scene's points.
std::size_t written_point_count(const Scene& scene, MeshFormat format);
// How many polygons write_mesh writes for the scene in `format`: OFF holds
// faces alone (no lines or point sets), OBJ no polygon of no points. STL and
// glTF, which hold each polygon as its triangles, count the scene's polygons.
std::size_t written_polygon_count(const Scene& scene, MeshFormat format);

// The same through an open descriptor, from its current offset; `name` stands
// for the file in messages. The descriptor stays open.
bool write_mesh_to_fd(int fd, const std::string& name, const Scene& scene, MeshFormat format,
                      std::string* error, const WriteOptions& options = {});

// The same from and to memory; `name` stands for the file in messages. The
// bytes need not be NUL-terminated, and any bytes at all are safe to pass.
// write_mesh_to_string replaces *out.
bool read_obj(std::string_view text, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options = {});
bool read_ply(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options = {});
bool read_stl(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options = {});
bool read_off(std::string_view text, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options = {});
// A .gltf or .glb (told by its bytes); buffer URIs are resolved against `name`.
bool read_gltf(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
               const ReadOptions& options = {});
bool write_mesh_to_string(const Scene& scene, MeshFormat format, std::string* out,
                          std::string* error, const WriteOptions& options = {});

} // namespace modhost
