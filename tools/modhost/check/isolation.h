// Each check runs in a contained child process of its own (tools/modhost/sandbox):
// whatever the module does there (crash, hang, raise a signal, exit the
// process, fork), the validator only watches and reports it as that check's
// result, and nothing the module started outlives the check.
#pragma once

#include <functional>
#include <string>

#include "check.h"

namespace modhost::check {

// What a check's body concludes when it runs to its end.
struct Verdict {
    bool passed = false;
    std::string reason;
    std::string payload;
    std::string fault; // the contract fault's id, when it failed on one
};

// Runs `body` in a contained child with the given time limit. A module that
// started any process or thread fails the check ("the module started N
// processes"), even when it ended on its own. The child's standard
// output and error are captured, so a module's own output never mixes with the
// validator's; their first lines go into the reason when the check does not pass.
// A body that learns something later checks need puts it in `payload`, which
// comes back in *payload when the body ran to its end.
CheckResult run_isolated(const std::string& name, double timeout_seconds,
                         const std::function<Verdict()>& body, std::string* payload = nullptr);

} // namespace modhost::check
