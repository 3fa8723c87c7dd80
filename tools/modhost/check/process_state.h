// What of the host's process an activation could change behind the host's
// back: the working directory, the umask, the signal dispositions and the
// blocked signals, the open descriptors, the environment, the resource limits,
// the nice value, the CPU affinity, the floating-point environment and the
// timers. The validator takes a picture before each activation and compares
// after it.
#pragma once

#include <sys/types.h>

#include "contract/contract_faults.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace modhost::check {

struct ProcessState {
    std::string cwd;
    mode_t umask = 0;
    std::vector<std::string> signals;     // one line per signal: "SIGPIPE default"
    std::string blocked;                  // the blocked signals, by name
    std::vector<std::string> descriptors; // "3 pipe:[1234]", in order
    std::vector<std::string> environment; // "NAME=value", in order
    std::vector<std::string> limits;      // one line per resource: "RLIMIT_NOFILE 1024 4096"
    std::string nice;                     // "0"
    std::string affinity;                 // the CPUs the process may run on: "0-3 6"
    std::string floating_point;           // rounding mode, enabled traps, control bits
    std::vector<std::string> timers;      // "ITIMER_REAL disarmed", then each POSIX timer
};

ProcessState capture_process_state();

// One part of the picture, compared on its own.
enum class Part {
    WorkingDirectory,
    Umask,
    SignalDispositions,
    BlockedSignals,
    Descriptors,
    Environment,
    ResourceLimits,
    Nice,
    CpuAffinity,
    FloatingPoint,
    Timers,
};

struct PartInfo {
    Part part;
    const char* id;   // for a check's id: "resource-limits"
    const char* what; // for its rule: "the resource limits (every RLIMIT_ of getrlimit)"
};

// Whether the part has a meaning in this process: every one on POSIX; a
// Windows DLL's process has a working directory, an environment and a
// floating-point environment alone.
bool part_applies(Part part);

// Every part, in the order process_state_change() compares them.
std::span<const PartInfo> process_parts();

// The first difference, as a contract fault; nothing when none.
std::optional<contract::Finding> process_state_change(const ProcessState& before,
                                                      const ProcessState& after);
// The difference in `part` alone.
std::optional<contract::Finding> part_change(Part part, const ProcessState& before,
                                             const ProcessState& after);

} // namespace modhost::check
