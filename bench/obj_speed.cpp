// Reading speed of modhost's OBJ reader beside tinyobjloader (double build),
// on one file already in the page cache: best of a few runs, in MB/s. With
// --modhost-only, any mesh file, and then the writers' speed, writing beside
// FILE (the files are removed again).
//   modhost_io_speed FILE.obj [RUNS] [--modhost-only]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <tiny_obj_loader.h>

#include "io/mesh_io.h"

namespace {

// Times run() on its own for each pass and keeps the shortest time, since other load on the
// machine can only lengthen a pass. runs must be at least 1: with 0 nothing is called and the
// starting 1e300 comes back.
template <class F> double best_seconds(int runs, F&& run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

struct Counts {
    std::size_t points = 0, faces = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: modhost_io_speed FILE.obj [RUNS]\n");
        return 2;
    }
    std::string path = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Reading the whole file here gives its size and also brings it into the page cache, so the
    // first timed pass does not pay for the disk.
    text << in.rdbuf();
    double mb = static_cast<double>(text.str().size()) / 1e6;
    std::printf("%s: %.1f MB\n", path.c_str(), mb);

    std::size_t points = 0, polygons = 0;
    bool ok = true;
    // Each pass fills a fresh Scene, and the lambda's end destroys it, so the time covers building
    // and freeing the mesh as well as parsing.
    double own = best_seconds(runs, [&] {
        modhost::Scene scene;
        std::string error;
        ok = modhost::read_mesh(path, &scene, &error);
        if (!ok)
            std::fprintf(stderr, "%s\n", error.c_str());
        points = scene.current().point_count();
        polygons = scene.current().polygon_count();
    });
    if (!ok)
        return 1;
    std::printf("modhost read_mesh          %8.3f s  %7.1f MB/s  %zu points, %zu polygons\n", own,
                mb / own, points, polygons);
    // The flag is looked for in the third argument alone, so RUNS has to be given before it.
    if (argc > 3 && std::string(argv[3]) == "--modhost-only") {
        // The timed scenes died with their passes; this untimed read gives the writers a mesh to
        // write.
        modhost::Scene scene;
        std::string error;
        modhost::read_mesh(path, &scene, &error);
        const struct {
            modhost::MeshFormat format;
            const char* suffix;
            const char* name;
        } writers[] = {{modhost::MeshFormat::Obj, ".speed.obj", "OBJ"},
                       {modhost::MeshFormat::Ply, ".speed.ply", "ASCII PLY"},
                       {modhost::MeshFormat::PlyBinaryLittle, ".speed.bin.ply", "binary PLY"}};
        for (const auto& w : writers) {
            std::string out = path + w.suffix;
            double seconds = best_seconds(runs, [&] {
                if (!modhost::write_mesh(out, scene, w.format, &error))
                    std::fprintf(stderr, "%s\n", error.c_str());
            });
            // Opened at its end, so tellg() is the file's size. The rate uses the bytes written,
            // not those read: 50 MB in 0.5 s gives 100 MB/s.
            std::ifstream written(out, std::ios::binary | std::ios::ate);
            double out_mb = static_cast<double>(written.tellg()) / 1e6;
            std::printf("modhost write_mesh %-10s%8.3f s  %7.1f MB/s  %.1f MB\n", w.name, seconds,
                        out_mb / seconds, out_mb);
            std::remove(out.c_str());
        }
        return 0;
    }

    std::size_t faces = 0;
    double tiny = best_seconds(runs, [&] {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The last argument turns triangulation off, so a quad counts as one face, as it does
        // among the polygons above.
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false);
        points = attrib.vertices.size() / 3;
        // Reset on each pass, because the loop below adds up over the shapes: three passes would
        // otherwise triple the count.
        faces = 0;
        for (const auto& s : shapes)
            faces += s.mesh.num_face_vertices.size();
    });
    std::printf("tinyobj LoadObj            %8.3f s  %7.1f MB/s  %zu points, %zu faces\n", tiny,
                mb / tiny, points, faces);

    Counts counts;
    // This variant stores no mesh: the two callbacks only count, reaching counts through the user
    // pointer because plain function pointers cannot capture. Opening the file is part of the
    // timed work.
    double callback = best_seconds(runs, [&] {
        counts = Counts{};
        tinyobj::callback_t cb;
        cb.vertex_cb = [](void* user, tinyobj::real_t, tinyobj::real_t, tinyobj::real_t,
                          tinyobj::real_t) { ++static_cast<Counts*>(user)->points; };
        cb.index_cb = [](void* user, tinyobj::index_t*, int) {
            ++static_cast<Counts*>(user)->faces;
        };
        std::ifstream file(path, std::ios::binary);
        std::string warn, err;
        tinyobj::LoadObjWithCallback(file, cb, &counts, nullptr, &warn, &err);
    });
    std::printf("tinyobj LoadObjWithCallback%8.3f s  %7.1f MB/s  %zu points, %zu faces\n", callback,
                mb / callback, counts.points, counts.faces);
    return 0;
}
