// A module that is a Windows DLL, run the way the modeler runs it: under Wine,
// in the 32-bit Windows build of the module's process (tools/modhost/win32,
// modhost-win32-child.exe), inside the same sandbox as a native module. The
// sandbox's worker starts Wine's server and the child, waits for every Wine
// process to end, hands the child's summary and output on as its own, and
// where the child crashed or exited ends the way a native module's process
// ends on the same fault, so the parent judges both alike.
//
// Wine needs a prefix (its C: drive and registry). A shared one is made ready
// once, outside the sandbox, where MODHOST_WINE_PREFIX says (default
// $XDG_CACHE_HOME/modhost/wine-prefix, else ~/.cache/modhost/wine-prefix). Each
// run gets a prefix of its own in its scratch folder: copies of the registry
// files and links to the shared drive, which the sandbox leaves read-only, so
// no run can change what the next one finds. Wine's server keeps its socket in
// the scratch folder too (TMPDIR).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "module_process.h"
#include "run.h"
#include "sandbox/contained_run.h"

namespace modhost {

// Whether the file is a Windows DLL (it starts with the DOS header's "MZ").
bool is_windows_dll(const std::string& path);

// Processes and threads a DLL's run may start: a native run's and as many
// again for Wine. Wine's server and its loader take two of them (ferrow.p's
// clean-up of examples/defects.obj runs under a limit of 3 and fails at 2);
// the rest is the module's, as natively.
inline constexpr int wine_max_processes = 2 * sandbox::default_max_processes;

struct WineSetup {
    std::string wine;             // the wine program
    std::string wineserver;       // and its server
    std::string child;            // modhost-win32-child.exe
    std::filesystem::path prefix; // the shared prefix, ready
};

// Finds Wine and the Windows child and makes the shared prefix ready. False
// with *error saying what is missing and how to install it.
bool prepare_wine(WineSetup* setup, std::string* error);

// In the sandbox's worker: makes the run's own prefix in `dir` (which must
// lie in the run's scratch folder), sets Wine's environment for every program
// this process starts and starts Wine's server; returns the file to hand the
// Windows child its plan in. Throws std::runtime_error where it cannot.
std::filesystem::path start_wine(const WineSetup& setup, const std::filesystem::path& dir);
// Waits for Wine's server to end, as it does after its last program, and
// reaps the system processes it leaves to this one.
void stop_wine(const WineSetup& setup);

// Starts `argv` with standard input from /dev/null and, unless `keep_output`,
// its output there too; its pid, -1 where it did not start.
pid_t start_program(const std::vector<std::string>& argv, bool keep_output);
// Waits for it; its wait status, -1 for no such program.
int wait_program(pid_t pid);

// The signal a native module's process ends with on the fault that raised
// this Windows exception.
int signal_for_exception(std::uint32_t code);

// In the sandbox's worker: runs the plan under Wine and returns the child's
// encoded summary, its output copied into the descriptor `take` gets once
// every Wine process has ended (the Windows child writes its output into the
// scratch folder, and never holds the output's descriptor); or ends this
// process as the child's end says (a signal for a crash, the exit status for
// an exit). Throws std::runtime_error where Wine cannot be set up.
std::string run_under_wine(const RunPlan& plan, const WineSetup& setup, const OutputTaker& take);

} // namespace modhost
