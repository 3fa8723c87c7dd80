// `modhost run`: one activation of a module's command on a mesh file, the way
// the modeler runs it when the user picks the command, with the result written
// to a new file and a summary of what happened.
//
// modhost's own process settles the whole run into one plan (RunPlan) before
// any code of the module runs: the paths, the formats, the mode, the command,
// the limits, and the temporary files of the output and the report page. The
// module's process (sandbox/contained_run.h) is handed the plan and nothing
// else: it reads the input, loads the module, activates its command, and only
// once the activation and the shutdown hook have returned asks the parent for
// the descriptors of the output's and the report's temporary files
// (output_handover.h), writes the result into them and hands the summary
// back. The parent alone decides the result, from how the child ended and
// what it handed back, and takes none of it on trust: the output is read
// back and held to the summary's size and counts (output_check.h) before it
// is renamed into place. So nothing the module does to its process (exit, a
// crash, a signal to its group, chdir, umask, signal dispositions, the
// environment, a process it leaves running, writes into the descriptors it
// finds) can fake the result or move or damage the output; the threat model
// in docs/modhost-run.md says what a module written to deceive can still do.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "host.h"
#include "io/mesh_io.h"

namespace modhost {

struct ProgressBoard;

// The default --timeout: far beyond what the clean-up of the largest meshes
// takes (10 million polygons: about 10 s end to end on one core), yet an
// unattended script whose module hangs gets its answer within minutes.
inline constexpr double default_timeout_seconds = 300;

// The command line of `modhost run`, as the user gave it.
struct RunOptions {
    std::string module;
    std::string command; // empty: the module's only CommandSequence server
    std::string input;
    std::string output;
    bool in_place = false;
    bool output_to_special = false; // OUT may be a device or a FIFO, written into directly
    SelectMode mode = SelectMode::Polygons;
    std::optional<std::string> file_answer;
    std::string dir_answer; // empty: the current directory
    bool trace = false;
    bool json = false;
    bool quiet = false; // only warnings, errors and the one-line result
    bool ply_binary = false;
    bool ply_ascii = false;
    std::string report;        // the report page to write (.html), empty for none
    bool progress_bar = false; // standard error is a terminal
    bool progress = false;     // --progress: the progress line wherever standard error goes
    double timeout_seconds = default_timeout_seconds;      // 0: no limit
    std::uint64_t input_limit = ReadOptions{}.input_limit; // for an IN that is a pipe or device
    // Bytes the module's process may use; none given: default_memory_limit, 0: no limit.
    std::optional<std::uint64_t> memory_limit;
    unsigned threads = 1; // for the host's own work; the command line's default is every core
};

// The module's memory limit when none is given: 1 GiB for the process itself
// (the C++ runtime, the module's own code, the allocator's arenas) and 16
// times the input's size (a regular file's, else --input-limit) for the mesh,
// its UNDO copies and the commands' working arrays; the clean-up of a
// million polygons peaks at about 140 MB, 3.7 times its binary PLY's size.
std::uint64_t default_memory_limit(std::uint64_t input_bytes);

// The run as the parent settled it, all the module's process is handed.
struct RunPlan {
    std::string module;  // the module file, as the user named it
    std::string command; // the server to run; empty: the module's only one
    // IN and OUT as the user named them, for reading and for messages; IN is
    // the file start_dir / input. OUT is written into a descriptor alone.
    std::string input, output;
    std::uint64_t input_limit = 0;  // for an IN that is a pipe or device
    int input_fd = -1;              // such an IN, opened and waited on; -1: IN is opened by name
    MeshFormat format{};            // OUT's
    bool in_place = false;          // OUT may be IN
    bool output_to_special = false; // OUT may be a device or a FIFO
    SelectMode mode = SelectMode::Polygons;
    std::filesystem::path start_dir; // where modhost started
    // The only folder the module's process may write in, where LOAD and SAVE
    // reach (relative names are taken in it); made for the run, removed after.
    std::filesystem::path scratch_dir;
    std::uint64_t memory_limit = 0; // for the module's process; 0: none
    HostOptions host;               // the services' answers, the progress bar
    bool trace = false;
    bool json = false;
    bool quiet = false;         // the one-line result in place of the summary
    double timeout_seconds = 0; // for the module's process; 0: none
    unsigned threads = 1;       // for the engine's own work
    // OUT's temporary file, written from its start, where the module's
    // process is handed it with the plan (the Windows child); natively -1:
    // the descriptor comes over the handover socket after the activation.
    int output_fd = -1;
    std::string report; // the report page, as named; empty for none
    int report_fd = -1; // its temporary file, as output_fd
    // Where the module's process tells its progress, in memory the parent
    // shares (run_progress.h); null when no progress line is drawn.
    ProgressBoard* progress_board = nullptr;
};

// Settles what the command line asks for, before any file is touched: the
// plan's paths, formats and answers (its files are opened by run_module). On a
// bad command line or a missing input, returns its ExitCode with *error.
int plan_run(const RunOptions& options, RunPlan* plan, std::string* error);

// The options of `run` that apply to each file (the command, the mode, the
// services' answers, the limits, the encoding, the threads), for `run` and
// for `batch`, which passes them on to every file; --mode goes to *mode.
// --threads defaults to every core with `threads_per_core`, else to 1.
void add_file_options(CLI::App* app, RunOptions* options, std::string* mode, bool threads_per_core);

// Runs it all; prints the summary on standard output and errors on standard
// error. Returns an ExitCode.
int run_module(const RunOptions& options);

} // namespace modhost
