// The figures behind NONPLANAR's default limit: for each mesh file given, how
// many of its faces of four or more points the default selects, how many the
// former default (1e-6 of the bounding-box diagonal) would have selected, and
// the largest ratio of a face's distance from its plane to the default limit
// (below 1: the default leaves every face alone; the smaller, the more room).
// Prints one Markdown table row per file; scripts/planarity-table.sh makes the
// meshes and the table around the rows.
//
//   planarity_table LABEL=FILE ...
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/operations.h"
#include "io/mesh_io.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: planarity_table LABEL=FILE ...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "planarity_table: '%s' is not LABEL=FILE\n", argv[i]);
            return 2;
        }
        modhost::Scene scene;
        std::string error;
        if (!modhost::read_mesh(arg.substr(eq + 1), &scene, &error)) {
            std::fprintf(stderr, "planarity_table: %s\n", error.c_str());
            return 3;
        }
        modhost::Mesh& m = scene.current();
        std::size_t faces = 0, former = 0;
        double worst = 0.0;
        for (std::size_t p = 0; p < m.polygon_count(); ++p) {
            if (m.poly_kind[p] != modhost::PolyKind::Face || m.polygon_size(p) < 4)
                continue;
            ++faces;
            const double d = modhost::polygon_nonplanarity(m, p);
            if (d > 1e-6 * modhost::polygon_extent(m, p))
                ++former;
            worst = std::max(worst, d / modhost::nonplanar_default_limit(m, p));
        }
        const std::size_t now =
            modhost::select_nonplanar_polygons(m, std::nullopt, modhost::SelectAction::Set);
        std::printf("| %s | %zu | %zu | %zu | %.3g |\n", arg.substr(0, eq).c_str(), faces, former,
                    now, worst);
    }
    return 0;
}
