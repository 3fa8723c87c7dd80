// The report after a run: what went in, what came out and what each host
// command did, as text for people or as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/mesh.h"

namespace modhost {

struct MeshCounts {
    std::size_t points = 0;
    std::size_t polygons = 0;
};

// Totals over every layer of the scene.
MeshCounts count_scene(const Scene& scene);

struct RunSummary {
    std::string module;
    std::string command; // the server that ran
    std::string input;
    std::string output;
    int activation_code = 0;
    MeshCounts before;
    MeshCounts after;
    std::vector<std::string> reports;  // what each host command did, in order
    std::vector<std::string> messages; // what the module showed the user
    std::vector<std::string> trace;    // every host call, when traced
    bool traced = false;
    bool written = false; // the output file is in place
    std::string not_written_reason;
};

// 3404 -> "3,404".
std::string grouped(std::size_t n);

void print_summary(std::ostream& out, const RunSummary& summary);
nlohmann::json summary_json(const RunSummary& summary);

} // namespace modhost
