// `modhost check --in-process`: a check's body run in the validator's own
// process, with no child, so that a debugger attached to modhost stops in the
// module's code. Nothing is contained: a crash or a hang of the module takes
// the validator down with it, no time limit holds, the module's output goes
// straight to the validator's, and the processes it starts are not counted.
#pragma once

#include <functional>
#include <string>

#include "isolation.h"

namespace modhost::check {

// Runs `body` here and now; its verdict is the check's result. An exception
// the body lets out is the check's crash. The `timeout_seconds` is unused: it
// is there so that run_in_process and run_isolated are one kind of runner.
CheckResult run_in_process(const std::string& name, const ChildLimits& limits,
                           const std::function<Verdict()>& body, std::string* payload = nullptr);

} // namespace modhost::check
