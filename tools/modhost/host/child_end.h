// How the module's process ended, in the words and exit code of a run: for
// `modhost run`'s one child and for each file of a batch whose worker ended
// without handing back its summary.
#pragma once

#include <string>

#include "sandbox/contained_run.h"

namespace modhost {

// The run's ExitCode for a child that did not hand back a summary, with
// *problem saying what happened to it.
int judge_end(const sandbox::Outcome& outcome, std::string* problem);

} // namespace modhost
