// `modhost run`: one activation of a module's command on a mesh file, the way
// the modeler runs it when the user picks the command, with the result written
// to a new file and a summary of what happened.
//
// The module runs in a child process (child_process.h): the parent reads the
// input, settles the output's path, directory and mode, and opens its
// temporary file before any code of the module runs; the child loads the
// module, activates its command, writes the result into that temporary file
// and hands the summary back. The parent alone decides the result: from how
// the child ended and what it handed back; only then is the output renamed
// into place. So nothing the module does to its process (exit, a crash, a
// signal to its group, chdir, umask, signal dispositions, the environment, a
// process it leaves running) can fake the result or move or damage the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "io/mesh_io.h"

namespace modhost {

// The default --timeout: far beyond what the clean-up of the largest meshes
// takes (10 million polygons: about 10 s end to end on one core), yet an
// unattended script whose module hangs gets its answer within minutes.
inline constexpr double default_timeout_seconds = 300;

struct RunOptions {
    std::string module;
    std::string command; // empty: the module's only CommandSequence server
    std::string input;
    std::string output;
    bool in_place = false;
    SelectMode mode = SelectMode::Polygons;
    std::optional<std::string> file_answer;
    std::string dir_answer; // empty: the current directory
    bool trace = false;
    bool json = false;
    bool ply_binary = false;
    bool ply_ascii = false;
    std::string report; // the report page to write (.html), empty for none
    bool progress_bar = false;
    double timeout_seconds = default_timeout_seconds;      // 0: no limit
    std::uint64_t input_limit = ReadOptions{}.input_limit; // for an IN that is a pipe or device
};

// Runs it all; prints the summary on standard output and errors on standard
// error. Returns an ExitCode.
int run_module(const RunOptions& options);

} // namespace modhost
