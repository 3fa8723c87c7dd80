// Runs modhost as a user does: a child process with its own standard output
// and error, both captured, in a process group of its own, under a time limit
// (and, for hostile modules, a process-count limit), so that a regression
// cannot hang the suite or fill the machine.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace modhost_test {

struct ProcessResult {
    int exit_code = -1;     // 128 + signal number when the child was killed
    bool timed_out = false; // killed at the time limit (exit_code is then 128 + SIGKILL)
    std::string out;
    std::string err;
    // The peak resident size of the process and of every process below it
    // that was waited for (the kernel's count at wait4), KiB.
    long peak_kib = 0;
};

struct ProcessLimits {
    double timeout_seconds = 120;
    // RLIMIT_NPROC through prlimit(1); 0 leaves it alone. It counts what the
    // suite's process count counts (process_limit.h): the suite's own
    // processes where it has a user namespace of its own, else every process
    // of the user.
    int max_processes = 0;
    // RLIMIT_AS through prlimit(1), bytes; 0 leaves it alone. A backstop for
    // a module that allocates without bound, should modhost's own limit fail.
    unsigned long long address_space = 0;
};

// A started process, until wait_process.
struct Running {
    pid_t pid = -1;
    std::string out_name, err_name;
    ProcessLimits limits;
};

// Starts `program` with `args` in directory `cwd`, standard input from /dev/null.
Running start_process(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const ProcessLimits& limits = {});
// Waits for it (killing its process group at the time limit) and collects its output.
ProcessResult wait_process(Running& running);

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const ProcessLimits& limits = {});

} // namespace modhost_test
