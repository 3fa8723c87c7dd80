// MERGEPOINTS on one mesh file with each thread count: the best of a few runs
// of the automatic (distance) merge and the exact one, on a fresh copy of the
// mesh each time, one JSON line per count (scripts/bench.sh collects them).
//   merge_bench MESH [--threads 1,2,4,8] [--runs 3]
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "engine/parallel.h"
#include "io/mesh_io.h"

using namespace modhost;

namespace {

double best_seconds(const Mesh& input, double distance, unsigned threads, int runs,
                    std::size_t* merged)
{
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < runs; ++r) {
        Mesh m = input;
        const auto start = std::chrono::steady_clock::now();
        *merged = merge_points(m, Targets::Visible, distance, {}, nullptr, threads).points_merged;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("MERGEPOINTS with each thread count");
    std::string path;
    std::vector<unsigned> counts{1, 2, 4, 8, available_cores()};
    int runs = 3;
    app.add_option("MESH", path)->required();
    app.add_option("--threads", counts)->delimiter(',');
    app.add_option("--runs", runs)->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    Scene scene;
    std::string error;
    if (!read_mesh(path, &scene, &error)) {
        std::cerr << "merge_bench: " << error << "\n";
        return 1;
    }
    const Mesh& mesh = scene.current();
    const double automatic = merge_auto_distance(mesh, Targets::Visible);
    for (unsigned threads : counts) {
        std::size_t merged_auto = 0, merged_exact = 0;
        nlohmann::json row{
            {"mesh", path},
            {"points", mesh.point_count()},
            {"threads", threads},
            {"automatic_seconds", best_seconds(mesh, automatic, threads, runs, &merged_auto)},
            {"exact_seconds", best_seconds(mesh, 0.0, threads, runs, &merged_exact)},
        };
        row["merged_automatic"] = merged_auto;
        row["merged_exact"] = merged_exact;
        std::cout << row.dump() << std::endl;
    }
    return 0;
}
