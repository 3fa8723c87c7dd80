// The part of a RunPlan that the module's process needs, as text, for a module
// process that is a program of its own (the Windows child, which runs a DLL
// under Wine) rather than a fork that has the plan in its memory. Its files
// are named, not handed open: the output, the report and the limits stay with
// the parent.
#pragma once

#include <string>

#include "run.h"

namespace modhost {

std::string plan_text(const RunPlan& plan);

// Fills the named fields of *plan from plan_text's text; false with *why when
// the text is not such a plan.
bool read_plan_text(const std::string& text, RunPlan* plan, std::string* why);

} // namespace modhost
