// How the modhost program is put together: each subcommand registers itself on
// the top-level CLI11 app and hands back what to run when it was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

#include "exit_codes.h"

namespace modhost {

struct Subcommand {
    CLI::App* app = nullptr;
    std::function<int()> run; // returns an ExitCode (exit_codes.h)
};

// `modhost run MODULE [--command NAME] IN -o OUT`.
Subcommand add_run_subcommand(CLI::App& app);

} // namespace modhost
