// `modhost check MODULE`: validates a "CommandSequence" module file against the
// host contract before it ships. Each check loads the module in a contained
// child process of its own (tools/modhost/sandbox) and plays a host with one
// twist (a withheld service, a failing command, another interface version,
// answers drawn from a seed, ...); a crash, a hang past the time limit or a
// signal is that check's result, and the validator itself never goes down.
// Each check tests one rule of the host contract, which it states; where the
// contract allows several answers, every one of them passes. What the module's
// commands do to a mesh is no rule of the contract and no check's: that is for
// the author's own tests on the host kit.
//
// The checks form one table (checks.h), each with an id of its own: the
// validator can list them, run some of them (--only, or those a previous JSON
// result did not pass) and run them without a child, under a debugger.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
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
    std::string name; // the id, after "SERVER: " when the module has several servers
    Result result = Result::Failed;
    std::string reason; // what was seen, also for a check that passed
    std::string rule;   // the host rule the check tests
    std::string fault;  // the contract fault's id (contract_faults.h) it failed on, if any
    std::string id;     // the check's id in the table, e.g. "activate.without-file-request"
};

struct CheckOptions {
    std::string module;              // path of the module file
    bool json = false;               // results as JSON instead of text
    double timeout_seconds = 10;     // limit for each check's child process
    std::uint64_t seed = 1;          // of the varied host's answers
    bool list = false;               // list the checks' ids and rules; no module is needed
    std::vector<std::string> only{}; // ids of the checks to run; empty: every one
    std::string only_failed{};       // a previous --json result: run the checks it did not pass
    bool in_process = false;         // run the checks in this process, with no sandbox
    // Bytes each check's child may use; 0: no limit.
    std::uint64_t memory_limit = std::uint64_t{1} << 30;
};

// Which checks run, and how.
struct Selection {
    std::set<std::string> only; // ids; empty: every check
    bool in_process = false;    // in the validator's own process (in_process.h)
    // Bytes each check's child may use; 0: no limit.
    std::uint64_t memory_bytes = std::uint64_t{1} << 30;
};

// At most this many checks wait out their time limit; after that, the checks
// that would run the module's code again are not run.
inline constexpr int timeouts_allowed = 2;

// Runs the selected checks (every one by default) on the module file at
// `path`, in order; each check runs in a contained child limited to
// `timeout_seconds` and the selection's memory_bytes, which may write in the
// validation's scratch folder alone. A check that needs a working activation is not run when
// the module's first activation crashed or timed out. A check that finds what
// a selected one needs (that the file loads, the server table, its servers)
// runs for it when it is not selected itself, and is reported only when it did
// not pass, since then the checks that need it cannot run.
std::vector<CheckResult> validate_module(const std::string& path, double timeout_seconds,
                                         std::uint64_t seed = 1, const Selection& selection = {});

// {"module": path, "seed": seed, "passed": all passed,
//  "checks": [{"name", "id", "rule", "result", "reason", "fault" (when it failed
//  on a contract fault: its id)}]}
std::string results_json(const std::string& module, std::uint64_t seed,
                         const std::vector<CheckResult>& results);

// The `check` command: validates options.module and writes the results to `out`
// (what the checks cover, a line per check and a summary; or JSON), or with
// options.list the table of checks; a module file that cannot be read, an
// unknown id or a file that is no JSON result gets a message on `err`. Returns
// an ExitCode (host/exit_codes.h): done when every check passed, run failed
// when any did not, usage for bad options (an unknown id, a bad --only-failed
// file), bad module when the module file cannot be read.
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err);
int run_check(const CheckOptions& options); // standard output and error

// Declares `check MODULE [--json] [--timeout S] [--seed N] [--memory-limit SIZE]
// [--only ID...] [--only-failed FILE] [--in-process]` and `check --list` on `app`,
// filling `options`.
// The caller runs run_check(options) when the returned subcommand was parsed.
CLI::App* add_check_subcommand(CLI::App& app, CheckOptions& options);

} // namespace modhost::check
