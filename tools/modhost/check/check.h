// `modhost check MODULE`: validates a "CommandSequence" module file against the
// host contract before it ships. Each check loads the module in a contained
// child process of its own (tools/modhost/sandbox) and plays a host with one
// twist (a withheld service, a failing command, another interface version,
// answers drawn from a seed, ...); a crash, a hang past the time limit or a
// signal is that check's result, and the validator itself never goes down.
// Each check tests one rule of the host contract, which it states; where the
// contract allows several answers, every one of them passes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace modhost::check {

enum class Result { Passed, Failed, Crashed, TimedOut, NotRun };

// "passed", "failed", "crashed", "timed out", "not run".
const char* result_name(Result result);

struct CheckResult {
    std::string name; // e.g. "activate.without \"File Request\""
    Result result = Result::Failed;
    std::string reason; // what was seen, also for a check that passed
    std::string rule;   // the host rule the check tests
    std::string fault;  // the contract fault's id (contract_faults.h) it failed on, if any
};

struct CheckOptions {
    std::string module;          // path of the module file
    bool json = false;           // results as JSON instead of text
    double timeout_seconds = 10; // limit for each check's child process
    std::uint64_t seed = 1;      // of the varied host's answers
};

// At most this many checks wait out their time limit; after that, the checks
// that would run the module's code again are not run.
inline constexpr int timeouts_allowed = 2;

// Runs every check on the module file at `path`, in order; each check runs in a
// contained child limited to `timeout_seconds`. A check that needs a working
// activation is not run when the module's first activation crashed or timed out.
std::vector<CheckResult> validate_module(const std::string& path, double timeout_seconds,
                                         std::uint64_t seed = 1);

// {"module": path, "seed": seed, "passed": all passed,
//  "checks": [{"name", "rule", "result", "reason", "fault" (when it failed on a
//  contract fault: its id)}]}
std::string results_json(const std::string& module, std::uint64_t seed,
                         const std::vector<CheckResult>& results);

// The `check` command: validates options.module and writes the results to `out`
// (a line per check and a summary, or JSON); a module file that cannot be read
// gets a message on `err`. Returns an ExitCode (host/exit_codes.h): done when
// every check passed, run failed when any did not, usage for bad options, bad
// module when the module file cannot be read.
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err);
int run_check(const CheckOptions& options); // standard output and error

// Declares `check MODULE [--json] [--timeout S] [--seed N]` on `app`, filling `options`.
// The caller runs run_check(options) when the returned subcommand was parsed.
CLI::App* add_check_subcommand(CLI::App& app, CheckOptions& options);

} // namespace modhost::check
