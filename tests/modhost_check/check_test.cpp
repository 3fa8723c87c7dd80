// The validator catches each deliberate fault as exactly the checks it breaks,
// passes correct modules (ferrow.p, the SDK's sample, a sample that answers 0
// and one that answers 2 without the services it needs) on every check, keeps
// whatever a module starts from outliving the check, and reports its results
// as text or JSON with an exit code that says whether all passed.
#include "check/check.h"
#include "check/checks.h"
#include "sandbox/contained_run.h"
#include "sandbox/pids_cgroup.h"
#include "sandbox/process_tree.h"
#include <ferrow_module.h>
#include <module_file.h>

#include <process_limit.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

using modhost::check::CheckOptions;
using modhost::check::CheckResult;
using modhost::check::Result;

// A hanging check is stopped after this long; short, so the suite stays quick.
constexpr double hang_timeout = 3;
// The others get room for a loaded machine.
constexpr double timeout_seconds = 20;

// SAMPLE_MODULE_DIR has to be a string literal: the compiler joins it to the "/" before name is
// added.
std::string sample(const std::string& name) { return SAMPLE_MODULE_DIR "/" + name + ".p"; }

using Names = std::vector<std::string>;

// Duplicates are kept. The tests compare sorted lists for equality, so a check named in two of the
// lists being joined would make the expected list too long and fail the comparison.
Names operator+(Names a, const Names& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes out whatever also stands in b and keeps the order of the rest; names in b that a lacks
// make no difference.
Names operator-(Names a, const Names& b)
{
    std::erase_if(
        a, [&](const std::string& n) { return std::find(b.begin(), b.end(), n) != b.end(); });
    return a;
}

// The checks in the order the validator runs them.
const Names versions = {"activate.version-0",       "activate.version-1",
                        "activate.version-2",       "activate.version-4",
                        "activate.version-minus-1", "activate.version-2147483647"};
const Names withheld = {
    "activate.without-product-info",      "activate.without-system-id",
    "activate.without-locale-info",       "activate.without-hvn-dynamic-monitor",
    "activate.without-hvn-state-query-3", "activate.without-surface-functions-2",
    "activate.without-hvn-font-list",     "activate.without-host-display-info",
    "activate.without-file-request",      "activate.without-info-messages-2",
    "activate.without-directory-info",    "activate.product-info-0"};
// The first two must stay commands-fail and unknown-commands: the hang_on_failure row expects
// those to time out and takes the rest, from hosts.begin() + 2, as not run.
const Names hosts = {"activate.commands-fail", "activate.unknown-commands", "activate.no-session",
                     "activate.mode-0",        "activate.mode-1",           "activate.mode-2",
                     "activate.mode-minus-1",  "activate.file-commands",    "activate.varied-host",
                     "activate.repeat-1000"};
const Names texts = {"activate.texts"};
// Each part of the process an activation leaves, judged alone.
const Names process = {
    "process.working-directory", "process.umask",       "process.signal-dispositions",
    "process.signal-mask",       "process.descriptors", "process.environment",
    "process.resource-limits",   "process.nice",        "process.cpu-affinity",
    "process.floating-point",    "process.timers",      "process.threads"};
// The activation that the others wait on: when it crashes or times out, those in after_first are
// reported as not run. These lists are initialised from top to bottom, so a sum must stand below
// the lists it is made of.
const Names first = {"activate.complete-host"};
const Names cycles = {"load-unload-cycles"};
const Names after_first = versions + withheld + hosts + texts + process + cycles;
// No name is in two lists, so the sizes add up: 1 + 6 + 12 + 10 + 1 + 12 + 1 = 43. Without the 6
// versions, past_version has 37, and without texts and the 12 process checks, whole has 24.
const Names activations = first + after_first;
// Where the sample gets past its version test.
const Names past_version = activations - versions;
// Those of them that judge every rule, not one part alone.
const Names whole = past_version - texts - process;
// Where it sends its commands: every service there but for those it does not use.
const Names sending =
    first + Names{"activate.without-system-id", "activate.without-locale-info"} + hosts + cycles;

// The pointer goes into the caller's vector and lasts only as long as that vector is left alone.
// It is null when no check has the name, so callers either assert on it or rely on an earlier
// comparison of the names.
const CheckResult* find(const std::vector<CheckResult>& results, const std::string& name)
{
    auto it = std::find_if(results.begin(), results.end(),
                           [&](const CheckResult& r) { return r.name == name; });
    return it == results.end() ? nullptr : &*it;
}

// Failed, crashed, timed out and not run all count here, so a row in the fault table must also
// list the checks that were held back.
Names not_passed(const std::vector<CheckResult>& results)
{
    Names names;
    for (const auto& r : results)
        if (r.result != Result::Passed)
            names.push_back(r.name);
    return names;
}

std::string listing(const std::vector<CheckResult>& results)
{
    // One line per check with its result, name and reason. The tests stream it into their failure
    // messages, so that a wrong list of names comes with the reasons for it.
    std::string out;
    for (const auto& r : results)
        out += std::string(modhost::check::result_name(r.result)) + "  " + r.name + "  " +
               r.reason + "\n";
    return out;
}

// Whether this machine gives a check's child a PID namespace, which counts
// processes that ended on their own too.
bool pid_namespaces()
{
    // The answer comes from running an empty task in a contained child and asking what it got. The
    // static keeps it, so the probe runs once per test process.
    static const bool yes =
        modhost::sandbox::run_contained([] { return std::string(); }, {}).pid_namespace;
    return yes;
}

// Whether this process may run on one CPU only.
bool one_cpu()
{
    // A failed call counts as no, and the affinity test then runs instead of being skipped.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1;
}

// The faulty modules fork, kill their process group and hang; the test
// process runs under a process-count limit of its own, so that a regression
// of the containment cannot flood the machine, and each test asserts that no
// process is left behind.
class Contained : public testing::Test {
  protected:
    static void SetUpTestSuite() { guard = std::make_unique<ProcessLimit>(512); }
    static void TearDownTestSuite() { guard.reset(); }
    void TearDown() override
    {
        // TearDown runs after a failed ASSERT or a skip too, so a process left behind is reported
        // even when the body ended early.
        EXPECT_TRUE(modhost::sandbox::descendants(getpid()).empty()) << "a process was left";
    }
    // Static, because the limit has to outlast the single test: it is made before a suite's first
    // test and dropped after its last. The derived suites share this one member, which works
    // because suites run one after another.
    static inline std::unique_ptr<ProcessLimit> guard;
};

// A crash's reason: the signal, or in a sanitized build the sanitizer's report
// (SaysWhatEndedACrashedCheck looks at it).
constexpr const char* crashed = "";

// Checks that share one result. A fault that crashes one check and keeps others from running needs
// a group for each.
struct Group {
    Names names;
    Result result;
};

// One row drives one BrokenModule test. The order inside failing matters: the reason is looked for
// in the first name of the first group, so the check that explains the fault has to come first.
struct Fault {
    // The sample's file name without its folder and .p; it also becomes the name of the test.
    const char* module;
    std::vector<Group> failing; // exactly the checks that do not pass, by result
    const char* reason;         // part of the first one's reason
    // Rows for modules that hang set the shorter hang_timeout, since the test waits out the limit
    // in full.
    double timeout = timeout_seconds;
    // Failed too where a PID namespace counts every thread the module started.
    Names counted_in_a_namespace = {};
};

// GoogleTest uses this to show the parameter; without it a failure would print the bytes of the
// struct.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.module; }

class BrokenModule : public Contained, public testing::WithParamInterface<Fault> {};

TEST_P(BrokenModule, IsCaughtByExactlyTheChecksItBreaks)
{
    const Fault& f = GetParam();
    // Without a PID namespace the module's child, already gone and reaped, would not be counted,
    // so the failures expected in this row could not appear.
    if (std::string(f.module) == "fork_and_reap" && !pid_namespaces())
        GTEST_SKIP() << "a process that ended on its own is counted only in a PID namespace, "
                        "which needs root or a kernel that lets an ordinary user make a user "
                        "namespace (sysctl user.max_user_namespaces above 0)";
    if (std::string(f.module) == "change_affinity" && one_cpu())
        GTEST_SKIP() << "this process may run on one CPU only, so the module keeps its affinity";
    auto results = modhost::check::validate_module(sample(f.module), f.timeout);
    Names expected;
    for (const Group& g : f.failing)
        expected = expected + g.names;
    // For leave_thread this adds activate.texts and the process checks other than process.threads,
    // 12 names in all, which fail only where threads are counted as started processes.
    if (pid_namespaces())
        expected = expected + f.counted_in_a_namespace;
    Names got = not_passed(results);
    // Results come in the order the checks ran and the groups in whatever order suits the table,
    // so both sides are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    // Equality catches a check that failed without being expected as well as one that should have
    // failed and passed. It must be an ASSERT: the lookups below dereference what find returns,
    // and the comparison proves that the names are there.
    ASSERT_EQ(got, expected) << listing(results);
    // The names alone do not tell a crash from a failed rule or a check that was held back, so
    // each one's result is compared too.
    for (const Group& g : f.failing)
        for (const auto& name : g.names)
            EXPECT_EQ(find(results, name)->result, g.result) << name << "\n" << listing(results);
    const CheckResult* first_failing = find(results, f.failing.front().names.front());
    // An empty f.reason is found in every string, so rows whose wording depends on the build, such
    // as the crashes, pass this line with any reason.
    EXPECT_NE(first_failing->reason.find(f.reason), std::string::npos) << listing(results);
}

// One sample module per fault.
const std::vector<Fault> faults = {
    // The descriptor and the table.
    Fault{"bad_magic",
          {{{"descriptor.fixed-words"}, Result::Failed}},
          "_mod_descrip has the wrong magic word (0x04121995, expected 0x04121994)"},
    Fault{"null_shutdown",
          {{{"descriptor.pointers", "hooks.shutdown"}, Result::Failed}},
          "_mod_descrip has no shutdown hook"},
    Fault{"no_terminator",
          {{{"table.terminator"}, Result::Failed}},
          "the server table has no zero words to end it (none within the first 64 entries)"},
    Fault{"bad_name",
          {{{"table.names"}, Result::Failed}},
          "server table entry 0 server name holds a byte that is not printable ASCII (byte 3 "
          "is 0x09)"},
    Fault{"wild_name",
          {{{"table.names"}, Result::Failed}},
          "server table entry 0 server name is not readable memory (at byte 0 (address 0x10))"},
    Fault{"no_command_server",
          {{{"table.command-sequence"}, Result::Failed}},
          "no entry of class \"CommandSequence\""},
    // The hooks.
    Fault{"refused_startup",
          {{Names{"hooks.startup"} + activations, Result::Failed}},
          "the start-up hook returned null"},
    Fault{"crash_shutdown",
          {{{"hooks.shutdown"}, Result::Crashed},
           {first, Result::Crashed},
           {after_first, Result::NotRun}},
          crashed},
    // What an activation answers.
    Fault{"ignores_version", {{versions, Result::Failed}}, "returned 0, expected 1"},
    Fault{"ask_before_version",
          {{versions, Result::Failed}},
          "called the host 1 time (first lookup(\"Product Info\", 0)), expected no call"},
    Fault{"claim_missing_service",
          {{first + hosts + cycles, Result::Failed}},
          "returned 2, expected 0"},
    Fault{"ignore_missing_service",
          {{withheld, Result::Failed}},
          "the activation returned 2 (a service missing) after it had sent work to the host"},
    Fault{"crash_no_session",
          {{{"activate.no-session", "activate.varied-host"}, Result::Crashed}},
          ""},
    Fault{"hang_on_failure",
          {{{"activate.commands-fail", "activate.unknown-commands"}, Result::TimedOut},
           {Names(hosts.begin() + 2, hosts.end()) + texts + process + cycles, Result::NotRun}},
          "still running after 3 s",
          hang_timeout},
    Fault{"wait_for_known_command",
          {{{"activate.unknown-commands"}, Result::TimedOut}},
          "still running after 3 s",
          hang_timeout},
    Fault{"crash_on_odd_mode",
          {{{"activate.mode-2", "activate.mode-minus-1"}, Result::Crashed}},
          crashed},
    Fault{"trust_counts", {{{"activate.varied-host"}, Result::Crashed}}, "seed 3: "},
    Fault{"wear_out", {{{"activate.repeat-1000"}, Result::Crashed}}, crashed},
    Fault{"unknown_result",
          {{cycles, Result::Failed}},
          "cycle 2, Sample: the activation returned a result code the contract does not "
          "define (7)"},
    // What breaks a host: the first activation goes down, the rest wait on it.
    Fault{"crash_in_scan", {{first, Result::Crashed}, {after_first, Result::NotRun}}, crashed},
    Fault{"spin_on_merge",
          {{first, Result::TimedOut}, {after_first, Result::NotRun}},
          "still running after 3 s",
          hang_timeout},
    Fault{"kill_group",
          {{first, Result::Crashed}, {after_first, Result::NotRun}},
          "killed by signal 15 (SIGTERM"},
    Fault{"hang_always",
          {{first, Result::TimedOut}, {after_first, Result::NotRun}},
          "still running after 3 s",
          hang_timeout},
    // What it hands the host.
    Fault{"scribble_on_interface",
          {{whole, Result::Failed}},
          "the command interface record was written by the module; the host owns it"},
    Fault{"null_text",
          {{sending + texts, Result::Failed}},
          "run_command argument 2 text is not a readable NUL-terminated text (null)"},
    Fault{"unterminated_message",
          {{sending + texts, Result::Failed}},
          "message_2 first text is not a readable NUL-terminated text (at byte 3 (address 0x"},
    Fault{"unterminated_file_name",
          {{sending + texts, Result::Failed}},
          "file_request name is not a readable NUL-terminated text (at byte 3 (address 0x"},
    Fault{"load_device",
          {{{"activate.file-commands"}, Result::Failed}},
          "LOAD: /dev/zero is outside the run's scratch folder (LOAD and SAVE reach only files "
          "there; a relative name is taken in it)"},
    Fault{"save_outside",
          {{{"activate.file-commands"}, Result::Failed}},
          "SAVE: ../saved.obj is outside the run's scratch folder"},
    Fault{"unknown_type",
          {{sending, Result::Failed}},
          "run_command argument 2 has a DynValue type code the contract does not define (type "
          "4)"},
    // What it does to the host's process.
    Fault{"change_cwd",
          {{whole + Names{"process.working-directory"}, Result::Failed}},
          "the working directory is not as the activation found it"},
    Fault{"change_umask",
          {{whole + Names{"process.umask"}, Result::Failed}},
          "the umask is not as the activation found it"},
    Fault{"change_signals",
          {{whole + Names{"process.signal-dispositions"}, Result::Failed}},
          "the disposition of SIGPIPE is not as the activation found it"},
    Fault{"leak_descriptor",
          {{whole + Names{"process.descriptors"}, Result::Failed}},
          "the set of open descriptors is not as the activation found it"},
    Fault{"change_environment",
          {{whole + Names{"process.environment"}, Result::Failed}},
          "the environment is not as the activation found it"},
    Fault{"change_limit",
          {{whole + Names{"process.resource-limits"}, Result::Failed}},
          "the set of resource limits is not as the activation found it: a module leaves the "
          "host's process alone (was RLIMIT_NOFILE "},
    Fault{"change_nice",
          {{whole + Names{"process.nice"}, Result::Failed}},
          "the nice value is not as the activation found it"},
    Fault{"change_affinity",
          {{whole + Names{"process.cpu-affinity"}, Result::Failed}},
          "the CPU affinity is not as the activation found it"},
    Fault{"change_rounding",
          {{whole + Names{"process.floating-point"}, Result::Failed}},
          "the floating-point environment is not as the activation found it: a module leaves the "
          "host's process alone (was rounding to nearest"},
    Fault{"arm_timer",
          {{whole + Names{"process.timers"}, Result::Failed}},
          "the set of timers is not as the activation found it: a module leaves the host's "
          "process alone (was ITIMER_VIRTUAL disarmed, now ITIMER_VIRTUAL armed, every 3600 s 0 "
          "us)"},
    Fault{"block_signal",
          {{whole + Names{"process.signal-mask"}, Result::Failed}},
          "the set of blocked signals is not as the activation found it"},
    Fault{"leave_thread",
          {{whole + Names{"process.threads"}, Result::Failed}},
          "threads the module started were still running when its activation returned (1 "
          "thread)",
          timeout_seconds,
          past_version - whole - Names{"process.threads"}},
    Fault{"leave_child",
          {{past_version, Result::Failed}},
          "the module started 1 process: processes the module started were still running when it "
          "returned (1 killed)"},
    Fault{"fork_every_time", {{past_version, Result::Failed}}, "the module started 1 process"},
    Fault{"fork_and_reap", {{past_version, Result::Failed}}, "the module started 1 process"}};

// Each row of faults becomes one test, so a new faulty module needs its sample and a row, and no
// test code.
INSTANTIATE_TEST_SUITE_P(Faults, BrokenModule, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants the names unique, so a module can have one row.
                             return std::string(info.param.module);
                         });

// The file commands are carried out, not only answered: a SAVE in the
// scratch folder writes a mesh that the LOAD after it reads back.
TEST_F(Contained, FileCommandsAreCarriedOutInTheScratchFolder)
{
    // The selection limits the run to this one check, which makes the test quick; CorrectModule
    // runs the same sample through all of them.
    modhost::check::Selection only;
    only.only = {"activate.file-commands"};
    auto results =
        modhost::check::validate_module(sample("save_and_load"), timeout_seconds, 1, only);
    const CheckResult* r = find(results, "activate.file-commands");
    ASSERT_NE(r, nullptr) << listing(results);
    EXPECT_EQ(r->result, Result::Passed) << listing(results);
    // Passing alone would not show that the commands were carried out. The reason lists each
    // command with its result code, so the LOAD's 0 after the SAVE's shows that the file was
    // written and read back.
    EXPECT_NE(r->reason.find("SAVE kept.obj (0), LOAD kept.obj (0)"), std::string::npos)
        << listing(results);
}

class CorrectModule : public Contained, public testing::WithParamInterface<std::string> {};

TEST_P(CorrectModule, PassesEveryCheck)
{
    // The name ferrow stands for the real module, whose path the test kit knows; the others are
    // looked up in the samples' folder.
    std::string path = GetParam() == "ferrow" ? testkit::ferrow_module_path() : sample(GetParam());
    auto results = modhost::check::validate_module(path, timeout_seconds);
    EXPECT_TRUE(not_passed(results).empty()) << listing(results);
    // 8 checks before the activations and the 43 of those make 51. A check added to the validator
    // fails this test until it is listed here, and ShowsEveryCheckAbleToFail then asks for a fault
    // that breaks it.
    Names expected =
        Names{"load",        "descriptor.fixed-words", "descriptor.pointers", "table.terminator",
              "table.names", "table.command-sequence", "hooks.startup",       "hooks.shutdown"} +
        activations;
    Names got;
    for (const auto& r : results)
        got.push_back(r.name);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// sample_good answers 0 without the two services it needs, no_service_answer
// answers 2; tidy is the installed SDK's sample, on the modeler library.
INSTANTIATE_TEST_SUITE_P(Modules, CorrectModule,
                         testing::Values("sample_good", "no_service_answer", "save_and_load",
                                         "tidy", "ferrow"));

// Runs no module: it compares the table of faults with the list of checks. BrokenModule is what
// proves that the rows are true.
TEST(Validator, ShowsEveryCheckAbleToFail)
{
    std::set<std::string> shown{"load"}; // AFileThatIsNoModuleFailsToLoadAndStops
    // Not-run entries are left out because they show nothing about the check itself. If they
    // counted, the crash_in_scan row alone would mark everything in after_first as shown.
    for (const Fault& f : faults)
        for (const Group& g : f.failing)
            if (g.result != Result::NotRun)
                shown.insert(g.names.begin(), g.names.end());
    for (const std::string& name :
         Names{"descriptor.fixed-words", "descriptor.pointers", "table.terminator", "table.names",
               "table.command-sequence", "hooks.startup", "hooks.shutdown"} +
             activations)
        EXPECT_TRUE(shown.count(name)) << name << " is never shown failing";
}

// The table itself: one entry per id, each with its rule and a body, and each
// check's need given by a check before it.
TEST(CheckTable, EachCheckHasItsIdItsRuleAndWhatItNeedsBeforeIt)
{
    using modhost::check::Gives;
    using modhost::check::Needs;
    std::set<std::string> ids;
    // Nothing is given from the start, so a check without a need can come first in the table.
    std::set<Gives> given{Gives::Nothing};
    // Turns what a check needs into what an earlier one must give. Activation and Activations both
    // rest on the same gift. A new need wants a case of its own: one without it ends at
    // Gives::Nothing, which is already in the set.
    auto needed = [](Needs n) {
        switch (n) {
        case Needs::Nothing: return Gives::Nothing;
        case Needs::File: return Gives::File;
        case Needs::Table: return Gives::Table;
        case Needs::Server: return Gives::Servers;
        case Needs::Activation:
        case Needs::Activations: return Gives::Activation;
        }
        return Gives::Nothing;
    };
    for (const modhost::check::Check& c : modhost::check::all_checks(9)) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id << " twice";
        EXPECT_FALSE(c.rule.empty()) << c.id;
        EXPECT_TRUE(c.body) << c.id;
        // Tested before this check's own gift goes in, so a check cannot meet its own need.
        EXPECT_TRUE(given.count(needed(c.needs))) << c.id << " needs what no check before gives";
        given.insert(c.gives);
    }
}

TEST_F(Contained, AModuleHangingInEveryActivationWaitsOutOneTimeLimit)
{
    // Waiting in each of the 43 activations would take 43 x 3 = 129 s. With the first one timed
    // out and the rest not run, one limit of 3 s is spent.
    auto results = modhost::check::validate_module(sample("hang_always"), hang_timeout);
    int timed_out = 0;
    for (const auto& r : results)
        timed_out += r.result == Result::TimedOut;
    EXPECT_EQ(timed_out, 1) << listing(results);
    // The reason of a check that was held back must name the one it waited on and say how that
    // ended, so that a reader knows where to look.
    EXPECT_NE(find(results, "activate.repeat-1000")
                  ->reason.find("not run: the first activation (activate.complete-host) timed out"),
              std::string::npos)
        << listing(results);
}

TEST(Validator, SaysWhatEndedACrashedCheck)
{
    auto results = modhost::check::validate_module(sample("crash_no_session"), timeout_seconds);
    // This local hides the namespace's constant of the same name.
    const CheckResult* crashed = find(results, "activate.no-session");
    ASSERT_NE(crashed, nullptr);
    // The signal; in a sanitized build the sanitizer stops the process first
    // and its report's first line is given instead.
    const std::string& why = crashed->reason;
    // An exit status is not enough by itself: the reason must also speak of a null pointer or
    // SEGV, or the line would not tell what went wrong.
    bool told =
        why.find("killed by signal 11 (SIGSEGV") != std::string::npos ||
        (why.find("exited with status") != std::string::npos &&
         (why.find("null pointer") != std::string::npos || why.find("SEGV") != std::string::npos));
    EXPECT_TRUE(told) << why;
}

TEST(Validator, StatesTheRuleOfEveryCheckAndTheSeedsItDrewFrom)
{
    auto results = modhost::check::validate_module(sample("sample_good"), timeout_seconds, 77);
    for (const auto& r : results)
        EXPECT_FALSE(r.rule.empty()) << r.name;
    // The rule is made from the seed of the run: starting at 77, 32 seeds end at 77 + 31 = 108. A
    // failure can then be repeated with the same seeds.
    EXPECT_NE(find(results, "activate.varied-host")->rule.find("seeds 77 to 108"),
              std::string::npos);
    EXPECT_NE(find(results, "activate.without-info-messages-2")->rule.find("returns 0, or 2"),
              std::string::npos);
}

TEST(Validator, AFileThatIsNoModuleFailsToLoadAndStops)
{
    // CMake keeps this folder in its build tree, so the path exists but is a directory and no
    // module.
    auto results = modhost::check::validate_module(SAMPLE_MODULE_DIR "/../CMakeFiles", 3);
    // A failed load gives one result and no list of not-run checks, unlike a failed first
    // activation. The ASSERT also guards the indexing below.
    ASSERT_EQ(results.size(), 1u) << listing(results);
    EXPECT_EQ(results[0].name, "load");
    EXPECT_EQ(results[0].result, Result::Failed);
    EXPECT_NE(results[0].reason.find("cannot load the module"), std::string::npos);
}

// The cross-built DLL is the file an author has at hand after the Windows
// build; its load failure says what it is and which build loads here.
TEST(Validator, AWindowsDllIsNamedAsOneWithTheBuildThatLoads)
{
    const std::string path = testing::TempDir() + "check_test_windows.p";
    // The length is given because the bytes hold NULs, at which a plain literal would be cut
    // short. The stream is a temporary, so the file is written out and closed before the validator
    // opens it.
    std::ofstream(path, std::ios::binary) << std::string("MZ\x90\0\3\0\0\0", 8);
    auto results = modhost::check::validate_module(path, 3);
    // Removed before the assertions, so that a failed ASSERT does not leave the file behind.
    std::remove(path.c_str());
    ASSERT_EQ(results.size(), 1u) << listing(results);
    EXPECT_EQ(results[0].result, Result::Failed);
    EXPECT_NE(results[0].reason.find(path + ": a Windows DLL, which loads only on Windows"),
              std::string::npos)
        << results[0].reason;
    EXPECT_NE(results[0].reason.find("build the module for this machine"), std::string::npos)
        << results[0].reason;
}

// The host contract passes a module that misuses the library; the library's
// report of it still reaches the author, in the lines of the checks it ran in.
TEST(Validator, ShowsWhatAPassingModuleWrote)
{
    // The module breaks a rule of the library and not of the host contract, so the checks must
    // pass and the library's message must appear in the reason, after "; output: ".
    auto results = modhost::check::validate_module(sample("library_report"), timeout_seconds);
    for (const auto& r : results)
        EXPECT_EQ(r.result, Result::Passed) << r.name << ": " << r.reason;
    const CheckResult* complete = find(results, "activate.complete-host");
    const CheckResult* version = find(results, "activate.version-0");
    ASSERT_TRUE(complete && version) << listing(results);
    EXPECT_NE(complete->reason.find("; output: mod_polygon: assertion failed: md->opsel == "
                                    "OPSEL_USER || md->opsel == OPSEL_DIRECT"),
              std::string::npos)
        << complete->reason;
    // An activation refused for its version never gets as far as the library call, so a clean
    // reason here shows that output is tied to the check in which it was written.
    EXPECT_EQ(version->reason.find("output:"), std::string::npos)
        << "a check in which the module wrote nothing shows no output";
}

TEST(CheckCommand, GivesJsonAndExitCodeZeroWhenAllPass)
{
    std::ostringstream out, err;
    // The values go by position: the module, JSON or text, the time limit and the seed. The seed
    // comes back in the JSON below.
    CheckOptions options{sample("sample_good"), true, timeout_seconds, 5};
    EXPECT_EQ(modhost::check::run_check(options, out, err), 0);
    EXPECT_EQ(err.str(), "");
    auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["module"], sample("sample_good"));
    EXPECT_EQ(json["seed"], 5);
    EXPECT_EQ(json["passed"], true);
    ASSERT_TRUE(json["checks"].is_array());
    // Without this an empty list would pass, since the loop below would have nothing to test.
    ASSERT_FALSE(json["checks"].empty());
    for (const auto& c : json["checks"]) {
        EXPECT_EQ(c["result"], "passed") << c.dump();
        EXPECT_TRUE(c["name"].is_string() && c["reason"].is_string() && c["rule"].is_string())
            << c.dump();
    }
}

TEST(CheckCommand, GivesTextAndExitCodeOneWhenACheckFails)
{
    std::ostringstream out, err;
    // The seed is left out here, and the summary line is expected to show the default of 1.
    CheckOptions options{sample("bad_magic"), false, timeout_seconds};
    EXPECT_EQ(modhost::check::run_check(options, out, err), 1);
    EXPECT_NE(out.str().find("failed     descriptor.fixed-words"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("rule: _mod_descrip starts with magic 0x04121994"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("checks passed (seed 1)"), std::string::npos) << out.str();
}

TEST(CheckCommand, RefusesBadInputWithAMessageAndNoResults)
{
    struct Case {
        CheckOptions options;
        int exit_code;
        const char* message;
    };
    // A file that cannot be read gives 4 and a wrong argument gives 2. The last row names a good
    // module, so the zero timeout is the one thing left to refuse.
    for (const Case& c : {
             Case{{SAMPLE_MODULE_DIR "/missing.p", false, 3}, 4, "cannot read module file"},
             Case{{"", false, 3}, 2, "no module file given"},
             Case{{sample("sample_good"), true, 0}, 2, "timeout must be a positive number"},
         }) {
        std::ostringstream out, err;
        EXPECT_EQ(modhost::check::run_check(c.options, out, err), c.exit_code) << c.message;
        // Nothing may reach the output stream, not even an empty JSON object in the row that asks
        // for JSON, so a caller reading it cannot take a refusal for a result.
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

} // namespace
