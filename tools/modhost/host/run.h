// `modhost run`: one activation of a module's command on a mesh file, the way
// the modeler runs it when the user picks the command, with the result written
// to a new file and a summary of what happened.
#pragma once

#include <optional>
#include <string>

#include "engine/engine.h"

namespace modhost {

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
    bool progress_bar = false;
};

// Runs it all; prints the summary on standard output and errors on standard
// error. Returns an ExitCode.
int run_module(const RunOptions& options);

} // namespace modhost
