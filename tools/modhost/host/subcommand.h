// How the modhost program is put together: each subcommand registers itself on
// the top-level CLI11 app and hands back what to run when it was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace modhost {

// Exit codes of every subcommand. A run that modhost itself was interrupted in
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends with that signal instead, 128 + N
// for the shell.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_RUN_FAILED = 1,     // the activation returned non-zero, or the module broke the host
                             // contract (modhost check fails it too)
    EXIT_USAGE = 2,          // a bad command line (including OUT equal to IN without --in-place)
    EXIT_BAD_INPUT = 3,      // the input mesh is missing or cannot be read
    EXIT_BAD_MODULE = 4,     // the module cannot be loaded, checked, found or started
    EXIT_MODULE_CRASHED = 5, // a signal ended the module's process
    EXIT_MODULE_EXITED = 6,  // the module ended its process itself (exit, _exit, ...)
    EXIT_TIMED_OUT = 7,      // the module's command did not return within --timeout
    EXIT_WRITE_FAILED = 8,   // the output could not be written
};

struct Subcommand {
    CLI::App* app = nullptr;
    std::function<int()> run; // returns an ExitCode
};

// `modhost run MODULE [--command NAME] IN -o OUT`.
Subcommand add_run_subcommand(CLI::App& app);

} // namespace modhost
