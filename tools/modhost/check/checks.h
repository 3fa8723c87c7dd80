// The validator's checks as a table: each entry an id, the rule of the host
// contract it tests, what it needs before it can run, and its body, which runs
// in a contained child of its own (isolation.h). The entries are split by
// subject (the module file, its hooks, an activation, what an activation
// leaves of the process, the module's life cycle), and the validator
// (check.cpp) runs them in the order of all_checks(); a new check is one entry
// in the file of its subject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "isolation.h"

namespace modhost::check {

// A command server of the module: its place in the table and its name.
struct Server {
    std::size_t index = 0;
    std::string name;
};

// What a check's body runs on.
struct Subject {
    std::string path;            // the module file
    Server server;               // a check of one server: that server
    std::vector<Server> servers; // every command server
    std::uint64_t seed = 1;      // a check of several seeds: the one of this child
    std::string scratch_dir;     // the validation's scratch folder, where LOAD and SAVE reach
};

// What a check needs before it runs. A check of one server runs once for each;
// one whose need is not met is left out, but for the activations, which are
// reported not run when the first activation they wait on crashed or hung.
enum class Needs {
    Nothing,
    File,        // a file that loads (the check that Gives::File passed)
    Table,       // a server table with its end (Gives::Table passed)
    Server,      // a command server (Gives::Servers passed): runs for each
    Activation,  // a server whose first activation (Gives::Activation) returned
    Activations, // every server's first activation returned
};

// What a check's passing tells the checks after it.
enum class Gives {
    Nothing,
    File,
    Table,
    Servers,    // its payload: one line per command server, "INDEX\tNAME"
    Activation, // for its server
};

struct Check {
    std::string id; // e.g. "activate.complete-host"; a server's checks are "NAME: ID" when
                    // the module has more than one
    std::string rule;
    Needs needs = Needs::File;
    std::function<Verdict(const Subject&)> body;
    Gives gives = Gives::Nothing;
    int seeds = 0; // > 0: the body runs once per seed, each in a child, from the run's seed on
};

std::vector<Check> module_file_checks();
std::vector<Check> hook_checks();
// `seed`: the first of the varied host's seeds, which the rule names.
std::vector<Check> activation_checks(std::uint64_t seed);
// What an activation leaves of the host's process, one part a check.
std::vector<Check> process_checks();
std::vector<Check> lifecycle_checks();

// Every check, in the order the validator runs them.
std::vector<Check> all_checks(std::uint64_t seed);

} // namespace modhost::check
