// Each check runs in a contained child process of its own (tools/modhost/sandbox):
// whatever the module does there (crash, hang, raise a signal, exit the
// process, fork), the validator only watches and reports it as that check's
// result, and nothing the module started outlives the check.
#pragma once

#include <cstdint>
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

// What holds each check's child besides the sandbox's own limits.
struct ChildLimits {
    double timeout_seconds = 10;
    std::uint64_t memory_bytes = 0; // 0: none
    std::string scratch_dir;        // the one folder it may write in; empty: any
};

// Runs `body` in a contained child under `limits`. A module that
// started any process or thread fails the check ("the module started N
// processes"), even when it ended on its own. The child's standard
// output and error are captured, so a module's own output never mixes with the
// validator's; their first lines go into the reason when the check does not pass.
// A body that learns something later checks need puts it in `payload`, which
// comes back in *payload when the body ran to its end.
CheckResult run_isolated(const std::string& name, const ChildLimits& limits,
                         const std::function<Verdict()>& body, std::string* payload = nullptr);

} // namespace modhost::check
