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
#include "engine/progress.h"
#include "module.h"
#include "run.h"
#include "summary.h"

namespace modhost {

// Writes the first part of the report page into `fd` from the resulting scene
// and the change log. Where the output is written it runs on a thread of its
// own at the same time (both only read the scene).
using PageWriter = std::function<void(int fd, const Scene& scene, const ChangeLog& log)>;

// The page writer of --report: the report page's first part (report/report_file.h).
// Not in the Windows child, which writes no page.
void write_report_start(int fd, const Scene& scene, const ChangeLog& log);

// The summary as the plan's names give it, before anything ran.
RunSummary first_summary(const RunPlan& plan);

// Reads the plan's input into *scene and counts it in summary->before; false
// with the summary's code and reason where it cannot be read.
// `progress`, where given, is told how far the reading has come.
bool read_input(const RunPlan& plan, Scene* scene, RunSummary* summary,
                Progress* progress = nullptr);

// Gets the descriptors of the output and of the report page (-1 for none)
// once the module's code has run and was judged right, so that no code of the
// module runs while they are open in this process; false with *error where it
// cannot.
using OutputTaker = std::function<bool(int* output_fd, int* report_fd, std::string* error)>;

// One activation of `server` of a started module on `scene` (read by
// read_input into `summary`), judged, and where it was right the result
// written: to the plan's output_fd, or, where `take` is set, to the
// descriptor it gets. `last_activation`: the module's shutdown hook runs once
// the activation returned, as for a module loaded for this one run; otherwise
// the module stays started for the next. The page is written only where the
// plan names a report, `write_page` is set and there is a descriptor for it.
RunSummary activate_and_write(const RunPlan& plan, Scene& scene, Module& module,
                              const ServerInfo& server, RunSummary summary,
                              const PageWriter& write_page, const OutputTaker& take,
                              bool last_activation, Progress* progress = nullptr);

// Runs the plan in this process and returns the summary, encoded for the
// parent (encode_summary): read_input, then activate_and_write for the last
// activation of a module loaded for it.
std::string run_in_module_process(const RunPlan& plan, const PageWriter& write_page,
                                  const OutputTaker& take = {});

} // namespace modhost
