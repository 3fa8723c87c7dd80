// How the modhost program is put together: each subcommand registers itself on
// the top-level CLI11 app and hands back what to run when it was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace modhost {

// Exit codes of every subcommand.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_RUN_FAILED = 1, // the activation returned non-zero, the module broke the contract,
                         // or the output could not be written
    EXIT_USAGE = 2,      // a bad command line (including OUT equal to IN without --in-place)
    EXIT_BAD_INPUT = 3,  // the input mesh is missing or cannot be read
    EXIT_BAD_MODULE = 4, // the module cannot be loaded, checked, found or started
};

struct Subcommand {
    CLI::App* app = nullptr;
    std::function<int()> run; // returns an ExitCode
};

// `modhost run MODULE [--command NAME] IN -o OUT`.
Subcommand add_run_subcommand(CLI::App& app);

} // namespace modhost
