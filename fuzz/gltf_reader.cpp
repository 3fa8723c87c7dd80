// Harness 3b: the reference host's glTF reader on any bytes (a .gltf's JSON or
// a GLB; the seeds include Draco and meshopt compressed ones, which reach the
// decoders). A file that reads is written as GLB and as .gltf and read again:
// its points and triangles must come back, and a GLB written with nothing
// changed must read back to the same file bytes when written again.
#include "io/mesh_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check_again(const modhost::Scene& scene, modhost::MeshFormat format, const char* name)
{
    std::string written, error, again_written;
    std::vector<std::string> notes; // kept off standard error
    modhost::WriteOptions write_options;
    write_options.notes = &notes;
    if (!modhost::write_mesh_to_string(scene, format, &written, &error, write_options))
        return; // e.g. a mesh of no triangles: the writer says so
    modhost::Scene again;
    std::vector<std::string> warnings;
    modhost::ReadOptions options;
    options.warnings = &warnings;
    if (!modhost::read_gltf(written, "again", &again, &error, options)) {
        std::fprintf(stderr, "%s round trip: the written file does not read: %s\n", name,
                     error.c_str());
        std::abort();
    }
    const modhost::Mesh &a = scene.current(), &b = again.current();
    if (a.polygon_count() != b.polygon_count() || a.points.size() < b.points.size()) {
        std::fprintf(stderr, "%s round trip: %zu points, %zu triangles became %zu, %zu\n", name,
                     a.points.size(), a.polygon_count(), b.points.size(), b.polygon_count());
        std::abort();
    }
    if (!modhost::write_mesh_to_string(again, format, &again_written, &error, write_options) ||
        again_written != written) {
        std::fprintf(stderr, "%s round trip: written again, the bytes differ\n", name);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    modhost::Scene scene;
    std::string error;
    std::vector<std::string> warnings; // kept off standard error
    modhost::ReadOptions options;
    options.warnings = &warnings;
    // No file beside it: a buffer URI names nothing that exists.
    if (!modhost::read_gltf(bytes, "/nonexistent-folder/input.gltf", &scene, &error, options)) {
        if (error.empty()) {
            std::fprintf(stderr, "a failed read gave no message\n");
            std::abort();
        }
        return 0;
    }
    check_again(scene, modhost::MeshFormat::Glb, "GLB");
    check_again(scene, modhost::MeshFormat::Gltf, ".gltf");
    return 0;
}
