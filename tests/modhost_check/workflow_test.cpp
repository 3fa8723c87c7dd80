// The validator's workflow: the table of checks listed by the ids its results
// carry, some checks run by id (given, or those a previous JSON result did not
// pass) with what they need found unseen, and the checks run in the
// validator's own process for a debugger.
#include "check/check.h"
#include "check/checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using modhost::check::CheckOptions;
using modhost::check::CheckResult;
using modhost::check::Result;
using modhost::check::Selection;

// Goes into every run through options_for and into each direct validate_module call.
constexpr double timeout_seconds = 20;

// SAMPLE_MODULE_DIR is a string literal joined to "/" at compile time, so sample("bad_magic")
// gives that directory followed by "/bad_magic.p".
std::string sample(const std::string& name) { return SAMPLE_MODULE_DIR "/" + name + ".p"; }

// Leaves out reason, rule and fault, so that comparing two runs does not depend on the wording of
// a message.
struct Seen {
    std::string name;
    Result result;
    // Needed by EXPECT_EQ on vectors of Seen.
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Seen; without it a mismatch would print as raw bytes.
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << s.name << " " << modhost::check::result_name(s.result);
}

// Keeps the order of the results, so comparing two of these vectors checks the order of the checks
// as well.
std::vector<Seen> seen(const std::vector<CheckResult>& results)
{
    std::vector<Seen> out;
    for (const CheckResult& r : results)
        out.push_back({r.name, r.result});
    return out;
}

struct Output {
    int exit_code;
    std::string out, err;
};

// Calls run_check directly with string streams, so no modhost process is started. The tests below
// expect code 0 when all that ran passed, 1 when a check did not pass, and 2 when the options were
// refused.
Output check(const CheckOptions& options)
{
    std::ostringstream out, err;
    int code = modhost::check::run_check(options, out, err);
    return {code, out.str(), err.str()};
}

// All other options keep their defaults; the tests that look for "(seed 1)" in the summary depend
// on that.
CheckOptions options_for(const std::string& module, bool json = false)
{
    CheckOptions o;
    o.module = module;
    o.json = json;
    o.timeout_seconds = timeout_seconds;
    return o;
}

// A file of the test's own, removed with it.
class TempFile {
  public:
    // The process id keeps test processes running side by side apart, and the counter keeps
    // several files of one process apart, as in workflow_test_4242_0.json and
    // workflow_test_4242_1.json.
    explicit TempFile(const std::string& content)
        : path_(testing::TempDir() + "workflow_test_" + std::to_string(::getpid()) + "_" +
                std::to_string(count_++) + ".json")
    {
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and the file closed before anyone reads path(). Binary mode writes the newlines as
        // given.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    // A copy would name the same file, and whichever object died first would remove it under the
    // other.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    static inline int count_ = 0;
};

// The lines of the text output after the statement of what the checks cover,
// which ends at the first empty line.
std::vector<std::string> lines_after_coverage(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool past = false;
    while (std::getline(in, line)) {
        if (past)
            lines.push_back(line);
        // Tested after the push above, so the empty line itself is dropped but later empty lines
        // are kept: "a\n\nb\n\nc" gives "b", "" and "c".
        past = past || line.empty();
    }
    return lines;
}

// Only the beginning of the statement. The tests look for it with rfind(..., 0), which can match
// at position 0 alone, so 0 means the output starts with it.
const char* const coverage_start = "modhost check judges the module by the host contract";

// Compares three sources of the same table: the text of the list, the JSON result of a real run,
// and all_checks. A check added to one but not the others, or put in another order, fails here.
TEST(CheckList, NamesEveryCheckByTheIdsOfTheJsonResult)
{
    CheckOptions list;
    list.list = true;
    Output listed = check(list);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out.rfind(coverage_start, 0), 0u) << listed.out;
    std::vector<std::string> ids, rules;
    for (const std::string& line : lines_after_coverage(listed.out)) {
        // The id runs to the first space and the rule starts after the padding, so "load   the
        // file loads" splits into "load" and "the file loads". This works only because an id holds
        // no space, which the loop over all_checks below tests.
        std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        ids.push_back(line.substr(0, space));
        rules.push_back(line.substr(line.find_first_not_of(' ', space)));
    }

    Output ran = check(options_for(sample("sample_good"), true));
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    std::vector<std::string> json_ids, json_rules;
    // Kept in a named variable because looping over parse(...)["checks"] directly would leave the
    // loop with a reference into a destroyed temporary.
    const nlohmann::json result = nlohmann::json::parse(ran.out);
    for (const nlohmann::json& c : result["checks"]) {
        // Holds for one server only; with two, the name of an activation check gets the server's
        // name in front, as in "First: activate.complete-host".
        EXPECT_EQ(c["id"], c["name"]) << "a module of one server: " << c.dump();
        json_ids.push_back(c["id"]);
        json_rules.push_back(c["rule"]);
    }
    EXPECT_EQ(ids, json_ids);
    EXPECT_EQ(rules, json_rules);

    std::vector<std::string> table;
    for (const modhost::check::Check& c : modhost::check::all_checks(1)) {
        table.push_back(c.id);
        EXPECT_EQ(c.id.find_first_of(" \"'\t"), std::string::npos)
            << c.id << ": an id is one word on a command line";
    }
    EXPECT_EQ(ids, table);
}

// Both forms are brought to "id rule" with a single space, so the padding of the text columns
// plays no part in the comparison.
TEST(CheckList, AsJsonHoldsTheSameIdsAndRules)
{
    CheckOptions list;
    list.list = true;
    Output text = check(list);
    list.json = true;
    Output json = check(list);
    ASSERT_EQ(json.exit_code, 0);
    std::vector<std::string> lines;
    const nlohmann::json listed = nlohmann::json::parse(json.out);
    for (const nlohmann::json& c : listed["checks"])
        lines.push_back(std::string(c["id"]) + " " + std::string(c["rule"]));
    std::vector<std::string> text_lines;
    for (const std::string& line : lines_after_coverage(text.out)) {
        std::size_t space = line.find(' ');
        text_lines.push_back(line.substr(0, space) + " " +
                             line.substr(line.find_first_not_of(' ', space)));
    }
    EXPECT_EQ(lines, text_lines);
}

TEST(CheckCommand, SaysFirstWhatItCoversAndWhatItLeavesToTheHostKit)
{
    Output r = check(options_for(sample("bad_magic")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind(coverage_start, 0), 0u) << r.out;
    // Cuts at the first empty line, the same border lines_after_coverage uses, so the phrases
    // looked for next must stand in the statement and not in a check's own line.
    std::string statement = r.out.substr(0, r.out.find("\n\n"));
    EXPECT_NE(statement.find("does not judge what its commands do to a"), std::string::npos)
        << statement;
    EXPECT_NE(statement.find("host kit"), std::string::npos) << statement;
    // The result word is padded to a column of eleven characters: "passed" is followed by five
    // spaces here, "crashed" by four in a later test.
    EXPECT_EQ(lines_after_coverage(r.out).front().rfind("passed     load ", 0), 0u) << r.out;
    Output json = check(options_for(sample("bad_magic"), true));
    // accept is false if anything but white space stands before or after the JSON value, so the
    // coverage statement must be absent in this mode.
    EXPECT_TRUE(nlohmann::json::accept(json.out)) << "the JSON holds nothing else: " << json.out;
}

struct Chosen {
    const char* module;
    // A set has already lost the order in which the ids were written, so the order of the results
    // has to come from the validator.
    std::set<std::string> only;
    std::vector<Seen> expected;
};

// Names a parameter in GoogleTest's messages by its module instead of by its bytes.
void PrintTo(const Chosen& c, std::ostream* os) { *os << c.module; }

class OnlyChosen : public testing::TestWithParam<Chosen> {};

// The checks that find what a chosen one needs run unseen, and are shown
// only when they keep it from running.
TEST_P(OnlyChosen, RunsTheChosenChecksAndShowsANeedThatFailed)
{
    const Chosen& c = GetParam();
    // Converted to std::string so that == compares the text and not two pointers. The special name
    // stands for a path outside the sample directory that the load check has to fail.
    std::string path = std::string(c.module) == "not a module" ? SAMPLE_MODULE_DIR "/../CMakeFiles"
                                                               : sample(c.module);
    // The selection is the set of ids followed by the in-process flag; false keeps the module out
    // of the test's own process.
    auto results = modhost::check::validate_module(path, timeout_seconds, 1, {c.only, false});
    EXPECT_EQ(seen(results), c.expected);
}

// In crash_on_odd_mode a mode of 0 or 1 picks a line from a table of two and any other mode reads
// through a null pointer, so mode-1 passes and mode-2 crashes. In the no_terminator case
// table.terminator was not chosen, but shows up because the chosen activation needs it, while
// table.names runs and passes without it.
INSTANTIATE_TEST_SUITE_P(
    Selections, OnlyChosen,
    testing::Values(
        // In the validator's order, whatever the order asked.
        Chosen{"crash_on_odd_mode",
               {"activate.mode-2", "hooks.startup", "activate.mode-1"},
               {{"hooks.startup", Result::Passed},
                {"activate.mode-1", Result::Passed},
                {"activate.mode-2", Result::Crashed}}},
        Chosen{"sample_good", {"load"}, {{"load", Result::Passed}}},
        Chosen{"sample_good", {"load-unload-cycles"}, {{"load-unload-cycles", Result::Passed}}},
        // A chosen activation runs on its own, or waits on a chosen first one.
        Chosen{"crash_in_scan", {"activate.mode-0"}, {{"activate.mode-0", Result::Crashed}}},
        Chosen{"crash_in_scan",
               {"activate.complete-host", "activate.mode-0"},
               {{"activate.complete-host", Result::Crashed}, {"activate.mode-0", Result::NotRun}}},
        // The needs that failed.
        Chosen{"not a module", {"hooks.startup"}, {{"load", Result::Failed}}},
        Chosen{
            "no_command_server", {"activate.mode-0"}, {{"table.command-sequence", Result::Failed}}},
        Chosen{"no_terminator",
               {"activate.complete-host", "table.names"},
               {{"table.terminator", Result::Failed}, {"table.names", Result::Passed}}}),
    [](const testing::TestParamInfo<Chosen>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // unique. The index tells apart the cases that share a module, and the sixth case becomes
        // "5_not_a_module".
        std::string name = std::to_string(info.index) + "_" + info.param.module;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A check of the table runs once for the module, an activation check once per server. The id
// carries no server name, so one chosen id picks the check for both servers.
TEST(CheckCommand, OnlyRunsAChosenCheckOfEachServer)
{
    CheckOptions o = options_for(sample("two_servers"), true);
    o.only = {"activate.complete-host", "table.names"};
    Output r = check(o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::pair<std::string, std::string>> got;
    const nlohmann::json result = nlohmann::json::parse(r.out);
    for (const nlohmann::json& c : result["checks"])
        got.emplace_back(c["name"], c["id"]);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"table.names", "table.names"},
                       {"First: activate.complete-host", "activate.complete-host"},
                       {"Second: activate.complete-host", "activate.complete-host"}}));
}

// Mode -1 is neither 0 nor 1, so this module reads its command line through a null pointer and the
// check crashes.
TEST(CheckCommand, OnlyWithACheckThatFailsFailsTheRun)
{
    CheckOptions o = options_for(sample("crash_on_odd_mode"));
    o.only = {"activate.mode-minus-1"};
    Output r = check(o);
    EXPECT_EQ(r.exit_code, 1);
    // One line for the check and one for the summary: the checks it needs passed, so they get no
    // line.
    EXPECT_EQ(lines_after_coverage(r.out).size(), 2u) << r.out;
    EXPECT_EQ(lines_after_coverage(r.out).front().rfind("crashed    activate.mode-minus-1 ", 0), 0u)
        << r.out;
    // The count covers the chosen check alone, not those run unseen on its behalf.
    EXPECT_NE(r.out.find("\n0 of 1 checks passed (seed 1)\n"), std::string::npos) << r.out;
}

TEST(CheckCommand, OnlyFailedRunsAgainWhatTheResultDidNotPass)
{
    Output first = check(options_for(sample("crash_on_odd_mode"), true));
    ASSERT_EQ(first.exit_code, 1);
    TempFile result(first.out);
    CheckOptions o = options_for(sample("crash_on_odd_mode"), true);
    // Takes the path of the earlier JSON result, not ids.
    o.only_failed = result.path();
    Output again = check(o);
    EXPECT_EQ(again.exit_code, 1) << again.err;
    std::vector<Seen> got;
    const nlohmann::json ran = nlohmann::json::parse(again.out);
    for (const nlohmann::json& c : ran["checks"])
        got.push_back({c["name"], c["result"] == "crashed" ? Result::Crashed : Result::Failed});
    EXPECT_EQ(got, (std::vector<Seen>{{"activate.mode-2", Result::Crashed},
                                      {"activate.mode-minus-1", Result::Crashed}}));

    // Once fixed (here: a module without that fault), they pass.
    o.module = sample("sample_good");
    // only_failed still names the result of the faulty module, so the same two ids now run against
    // sample_good: hence 2 of 2, not the whole table.
    o.json = false;
    Output fixed = check(o);
    EXPECT_EQ(fixed.exit_code, 0) << fixed.out << fixed.err;
    EXPECT_NE(fixed.out.find("\n2 of 2 checks passed (seed 1)\n"), std::string::npos) << fixed.out;
}

// A check not run is no check passed: once its cause is fixed it runs.
TEST(CheckCommand, OnlyFailedRunsAgainTheChecksThatWereNotRun)
{
    Output first = check(options_for(sample("crash_in_scan"), true));
    ASSERT_EQ(first.exit_code, 1);
    TempFile result(first.out);
    std::set<std::string> not_passed;
    // Guards against an empty proof: if the first run had no check marked "not run", the
    // comparison at the end would say nothing about them.
    bool some_not_run = false;
    const nlohmann::json before = nlohmann::json::parse(first.out);
    for (const nlohmann::json& c : before["checks"]) {
        if (c["result"] != "passed")
            not_passed.insert(c["id"].get<std::string>());
        some_not_run = some_not_run || c["result"] == "not run";
    }
    ASSERT_TRUE(some_not_run) << first.out;
    // A module without the fault, so the checks that waited on the crashed activation can run this
    // time.
    CheckOptions o = options_for(sample("sample_good"), true);
    o.only_failed = result.path();
    Output again = check(o);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    std::set<std::string> ran;
    const nlohmann::json after = nlohmann::json::parse(again.out);
    for (const nlohmann::json& c : after["checks"])
        ran.insert(c["id"].get<std::string>());
    // Equal sets mean that nothing was left out and that no passed check was run again or shown.
    EXPECT_EQ(ran, not_passed);
}

// The whole text output is this one sentence, without the coverage statement. The JSON form still
// has its usual shape, with passed true and an empty checks list, so a script can read it like any
// other result.
TEST(CheckCommand, OnlyFailedOfAResultThatPassedRunsNothing)
{
    Output first = check(options_for(sample("sample_good"), true));
    ASSERT_EQ(first.exit_code, 0);
    TempFile result(first.out);
    CheckOptions o = options_for(sample("sample_good"));
    o.only_failed = result.path();
    Output again = check(o);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "every check in " + result.path() + " passed: none to run again\n");
    o.json = true;
    Output json = check(o);
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out)["passed"], true);
    EXPECT_TRUE(nlohmann::json::parse(json.out)["checks"].empty());
}

TEST(CheckCommand, RefusesAnIdOrAPreviousResultItCannotUse)
{
    TempFile not_json("{\"checks\": [\n  {\"id\": \"load\", \"result\": passed}\n]}\n");
    TempFile no_checks("{\"module\": \"x.p\", \"passed\": true}\n");
    TempFile no_ids("{\"checks\": [{\"name\": \"load\", \"result\": \"failed\"}]}\n");
    TempFile odd_result("{\"checks\": [{\"id\": \"load\", \"result\": \"fine\"}]}\n");
    // Well formed, but the id has a space where the table has a hyphen or none, so it gets past
    // the shape test and fails on the lookup.
    TempFile unknown("{\"checks\": [{\"id\": \"activate.version 0\", \"result\": \"failed\"}]}\n");
    struct Case {
        std::vector<std::string> only;
        std::string only_failed;
        std::string message;
    };
    for (const Case& c : {
             Case{{"load", "activate.mode-7"}, {}, "--only: no check has the id 'activate.mode-7'"},
             Case{{},
                  SAMPLE_MODULE_DIR "/missing.json",
                  "--only-failed: cannot read the previous "
                  "result '" SAMPLE_MODULE_DIR "/missing.json'"},
             Case{{},
                  not_json.path(),
                  "--only-failed: " + not_json.path() +
                      ":2:28: not a result of `modhost check --json` (not JSON)"},
             Case{{},
                  no_checks.path(),
                  "--only-failed: " + no_checks.path() +
                      ": not a result of `modhost check --json` (it has no \"checks\" list)"},
             Case{{},
                  no_ids.path(),
                  no_ids.path() + ": not a result of `modhost check --json` (its check 1 has no "
                                  "\"id\" text, or a \"result\" no check has)"},
             Case{{},
                  odd_result.path(),
                  odd_result.path() + ": not a result of `modhost check --json` (its check 1 has "
                                      "no \"id\" text, or a \"result\" no check has)"},
             Case{{},
                  unknown.path(),
                  unknown.path() + " names the check 'activate.version 0', which this modhost "
                                   "does not have"},
         }) {
        // The module has no fault, so exit code 2 can come only from the options.
        CheckOptions o = options_for(sample("sample_good"));
        o.only = c.only;
        o.only_failed = c.only_failed;
        Output r = check(o);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        // Empty output shows that the refusal comes before the coverage statement and before any
        // result.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("modhost check: ", 0), 0u) << r.err;
        // Searched for anywhere in the text, because some of the expected messages leave out the
        // option name that precedes the path.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err << "\nexpected: " << c.message;
    }
}

// What the module writes reaches the test's own standard error, not a
// child's pipe: the checks ran here.
TEST(CheckCommand, InProcessRunsEveryCheckHereAndWarnsFirst)
{
    CheckOptions o = options_for(sample("library_report"));
    o.in_process = true;
    // Captures the standard error of this process. GoogleTest allows one capture at a time, so
    // each must be ended by GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    Output r = check(o);
    std::string module_output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err.rfind("modhost check: warning: --in-process runs the module in modhost's own "
                          "process, with no sandbox: a crash or hang of the module takes modhost "
                          "down with it",
                          0),
              0u)
        << r.err;
    EXPECT_NE(module_output.find("mod_polygon: assertion failed"), std::string::npos)
        << module_output;
    EXPECT_EQ(r.out.find("output:"), std::string::npos) << r.out;

    // The same module is run both ways, contained and in this process. Only the second is
    // captured, and that text is thrown away to keep the module's messages out of the test log.
    auto contained = modhost::check::validate_module(sample("library_report"), timeout_seconds);
    testing::internal::CaptureStderr();
    auto here =
        modhost::check::validate_module(sample("library_report"), timeout_seconds, 1, {{}, true});
    testing::internal::GetCapturedStderr();
    // Running in process may change where the module's output goes, but not which checks run,
    // their order or their results.
    EXPECT_EQ(seen(here), seen(contained));
}

} // namespace
