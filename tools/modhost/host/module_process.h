// What the module's process does in `modhost run`: reads the input, loads the
// module, activates its command on the mesh, judges what it did and, when
// that was right, writes the result into the plan's output file. The same on
// every side that runs a module: the native child of run.cpp and the 32-bit
// Windows child that runs a DLL under Wine (tools/modhost/win32).
#pragma once

#include <functional>
#include <string>

#include "engine/change_log.h"
#include "engine/mesh.h"
#include "run.h"
#include "summary.h"

namespace modhost {

// Writes the first part of the report page into `fd` from the resulting scene
// and the change log. Where the output is written it runs on a thread of its
// own at the same time (both only read the scene).
using PageWriter = std::function<void(int fd, const Scene& scene, const ChangeLog& log)>;

// Gets the descriptors of the output and of the report page (-1 for none)
// once the module's code has run; false with *error where it cannot.
using OutputTaker = std::function<bool(int* output_fd, int* report_fd, std::string* error)>;

// The summary as the plan's names give it, before anything ran.
RunSummary first_summary(const RunPlan& plan);

// Runs the plan in this process and returns the summary, encoded for the
// parent (encode_summary). The output goes to the plan's output_fd, or,
// where `take` is set, to the descriptor it gets after the activation and
// the shutdown hook returned. The page is written only where the plan names
// a report, `write_page` is set and there is a descriptor for it.
std::string run_in_module_process(const RunPlan& plan, const PageWriter& write_page,
                                  const OutputTaker& take = {});

} // namespace modhost
