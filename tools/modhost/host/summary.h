// The report after a run: what went in, what came out and what each host
// command did, as text for people or as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/mesh.h"
#include "host.h"

namespace modhost {

struct MeshCounts {
    std::size_t points = 0;
    std::size_t polygons = 0;
};

// Totals over every layer of the scene.
MeshCounts count_scene(const Scene& scene);

struct RunSummary {
    int exit_code = 0;
    std::string module;
    std::string command; // the server that ran
    std::string input;
    std::string output;
    int activation_code = 0;
    MeshCounts before;
    // As the output file holds them: a point split again on a seam counts once per copy.
    MeshCounts after;
    bool activated = false;               // the activation returned: what follows is its account
    std::vector<std::string> reports;     // what each host command did, in order
    std::vector<CommandOutcome> commands; // the same, as fields
    std::vector<std::string> messages;    // what the module showed the user
    std::vector<std::string> trace;       // every host call, when traced
    // How many of each were made past what is kept (engine.h, records_kept).
    struct NotLogged {
        std::size_t reports = 0, commands = 0, messages = 0, trace = 0;
        bool any() const { return reports || commands || messages || trace; }
    } not_logged;
    bool traced = false;
    std::string fault;    // the id of the contract fault (contract_faults.h), empty when none
    bool written = false; // the output file is in place
    std::uint64_t output_bytes = 0; // its size
    std::string not_written_reason;
};

void print_summary(std::ostream& out, const RunSummary& summary);
// The summary in one line, for `run --quiet`: the command, its answer, the
// counts before and after, and whether the output was written.
void print_result_line(std::ostream& out, const RunSummary& summary);
// Never throws: text that is not UTF-8 is replaced (U+FFFD) by dump_json.
nlohmann::json summary_json(const RunSummary& summary);
std::string dump_json(const nlohmann::json& j);

// The summary as the module's process hands it to the parent (CBOR, bytes kept
// as they are), and back; false when the bytes are not a summary.
std::string encode_summary(const RunSummary& summary);
bool decode_summary(const std::string& bytes, RunSummary* summary);

} // namespace modhost
