// Runs modhost as a user does: a child process with its own standard output
// and error, both captured.
#pragma once

#include <string>
#include <vector>

namespace modhost_test {

struct ProcessResult {
    int exit_code = -1; // 128 + signal number when the child was killed
    std::string out;
    std::string err;
};

// Runs `program` with `args` in directory `cwd`, standard input from /dev/null.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd);

} // namespace modhost_test
