// What of the host's process an activation could change behind the host's
// back: the working directory, the umask, the signal dispositions and the
// blocked signals, the open descriptors and the environment. The validator
// takes a picture before each activation and compares after it.
#pragma once

#include <sys/types.h>

#include "contract/contract_faults.h"

#include <optional>
#include <string>
#include <vector>

namespace modhost::check {

struct ProcessState {
    std::string cwd;
    mode_t umask = 0;
    std::vector<std::string> signals;     // one line per signal: "SIGPIPE default"
    std::string blocked;                  // the blocked signals, by number
    std::vector<std::string> descriptors; // "3 pipe:[1234]", in order
    std::vector<std::string> environment; // "NAME=value", in order
};

ProcessState capture_process_state();

// The first difference, as a contract fault; nothing when none.
std::optional<contract::Finding> process_state_change(const ProcessState& before,
                                                      const ProcessState& after);

} // namespace modhost::check
