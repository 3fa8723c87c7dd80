// modhost: a headless Halvane host. Loads a module file and does with it what
// the modeler does, on mesh files.
#include <iostream>
#include <vector>

#include "batch/batch_command.h"
#include "convert.h"
#include "host.h"
#include "subcommand.h"

#ifdef MODHOST_WITH_CHECK
#include "check/check.h"
#endif

int main(int argc, char** argv)
{
    CLI::App app{"modhost: a headless Halvane host that runs a module's command on mesh files"};
    app.set_version_flag("--version", "modhost " + std::to_string(modhost::host_major) + "." +
                                          std::to_string(modhost::host_minor) + " build " +
                                          std::to_string(modhost::host_build));
    app.require_subcommand(1);
    app.footer(modhost::exit_codes_text());

    std::vector<modhost::Subcommand> subcommands;
    subcommands.push_back(modhost::add_run_subcommand(app));
    subcommands.push_back(modhost::add_convert_subcommand(app));
    subcommands.push_back(modhost::batch::add_batch_subcommand(app));
#ifdef MODHOST_WITH_CHECK
    // Static storage lets the lambda below name the options without a capture. The same object
    // goes to add_check_subcommand before parsing and to run_check after it.
    static modhost::check::CheckOptions check_options;
    subcommands.push_back({modhost::check::add_check_subcommand(app, check_options),
                           [] { return modhost::check::run_check(check_options); }});
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help and --version too; exit() prints their text and returns 0. Its
        // other codes are folded into EXIT_USAGE, so the library's own numbers do not become the
        // exit code.
        int rc = app.exit(e);
        return rc == 0 ? modhost::EXIT_DONE : modhost::EXIT_USAGE;
    }
    // require_subcommand(1) has made parsing fail unless exactly one subcommand was given, so the
    // order of the list does not matter here.
    for (const modhost::Subcommand& s : subcommands)
        if (s.app->parsed())
            return s.run();
    return modhost::EXIT_USAGE;
}
