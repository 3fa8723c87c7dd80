// The validator catches each deliberate fault as exactly the check it breaks,
// passes a correct module and ferrow.p on every check, and reports its results
// as text or JSON with an exit code that says whether all passed.
#include <check.h>
#include <ferrow_module.h>
#include <module_file.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using modhost::check::CheckOptions;
using modhost::check::CheckResult;
using modhost::check::Result;

// A hanging check is stopped after this long; short, so the suite stays quick.
constexpr double timeout_seconds = 3;

std::string sample(const std::string& name) { return SAMPLE_MODULE_DIR "/" + name + ".p"; }

const CheckResult* find(const std::vector<CheckResult>& results, const std::string& name)
{
    auto it = std::find_if(results.begin(), results.end(),
                           [&](const CheckResult& r) { return r.name == name; });
    return it == results.end() ? nullptr : &*it;
}

std::vector<std::string> not_passed(const std::vector<CheckResult>& results)
{
    std::vector<std::string> names;
    for (const auto& r : results)
        if (r.result != Result::Passed)
            names.push_back(r.name);
    return names;
}

std::string listing(const std::vector<CheckResult>& results)
{
    std::string out;
    for (const auto& r : results)
        out += std::string(modhost::check::result_name(r.result)) + "  " + r.name + "  " +
               r.reason + "\n";
    return out;
}

struct Fault {
    const char* module;
    std::vector<std::string> failing; // exactly the checks that do not pass
    Result result;                    // what each of them gives
    const char* reason;               // part of the first one's reason
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.module; }

class BrokenModule : public testing::TestWithParam<Fault> {};

TEST_P(BrokenModule, IsCaughtByExactlyTheChecksItBreaks)
{
    const Fault& f = GetParam();
    auto results = modhost::check::validate_module(sample(f.module), timeout_seconds);
    ASSERT_EQ(not_passed(results), f.failing) << listing(results);
    for (const auto& name : f.failing)
        EXPECT_EQ(find(results, name)->result, f.result) << name << "\n" << listing(results);
    EXPECT_NE(find(results, f.failing.front())->reason.find(f.reason), std::string::npos)
        << listing(results);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenModule,
    testing::Values(Fault{"bad_magic",
                          {"descriptor.fixed-words"},
                          Result::Failed,
                          "magic is 0x04121995, expected 0x04121994"},
                    Fault{"no_terminator",
                          {"table.terminator"},
                          Result::Failed,
                          "no terminating zero words within 64 entries"},
                    Fault{"bad_name",
                          {"table.names"},
                          Result::Failed,
                          "entry 0 server name: byte 3 is 0x09, not printable"},
                    Fault{"wild_name",
                          {"table.names"},
                          Result::Failed,
                          "entry 0 server name: unreadable at byte 0"},
                    Fault{"ignores_version",
                          {"activate.version 0", "activate.version 1", "activate.version 2",
                           "activate.version 4", "activate.version -1",
                           "activate.version 2147483647"},
                          Result::Failed,
                          "returned 0, expected 1"},
                    Fault{"crash_no_session", {"activate.no-session"}, Result::Crashed, ""},
                    Fault{"hang_on_failure",
                          {"activate.commands-fail"},
                          Result::TimedOut,
                          "still running after 3 s"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.module); });

TEST(Validator, SaysWhatEndedACrashedCheck)
{
    auto results = modhost::check::validate_module(sample("crash_no_session"), timeout_seconds);
    const CheckResult* crashed = find(results, "activate.no-session");
    ASSERT_NE(crashed, nullptr);
    // The signal; in a sanitized build the sanitizer stops the process first
    // and its report's first line is given instead.
    const std::string& why = crashed->reason;
    bool told =
        why.find("killed by signal 11 (SIGSEGV") != std::string::npos ||
        (why.find("exited with status") != std::string::npos &&
         (why.find("null pointer") != std::string::npos || why.find("SEGV") != std::string::npos));
    EXPECT_TRUE(told) << why;
}

TEST(Validator, PassesACorrectModuleOnEveryCheck)
{
    auto results = modhost::check::validate_module(sample("sample_good"), timeout_seconds);
    EXPECT_TRUE(not_passed(results).empty()) << listing(results);
}

TEST(Validator, PassesFerrowOnEveryCheck)
{
    auto results = modhost::check::validate_module(testkit::ferrow_module_path(), 30);
    EXPECT_TRUE(not_passed(results).empty()) << listing(results);
    // The host contract's cases are all there.
    for (const char* name : {"load",
                             "descriptor.fixed-words",
                             "descriptor.pointers",
                             "table.terminator",
                             "table.names",
                             "table.command-sequence",
                             "hooks.startup",
                             "hooks.shutdown",
                             "activate.complete-host",
                             "activate.version 2",
                             "activate.version 4",
                             "activate.without \"Product Info\"",
                             "activate.without \"System ID\"",
                             "activate.without \"Locale Info\"",
                             "activate.without \"HVN: Dynamic Monitor\"",
                             "activate.without \"HVN: State Query 3\"",
                             "activate.without \"Surface Functions 2\"",
                             "activate.without \"HVN: Font List\"",
                             "activate.without \"Host Display Info\"",
                             "activate.without \"File Request\"",
                             "activate.without \"Info Messages 2\"",
                             "activate.without \"Directory Info\"",
                             "activate.product-info 0",
                             "activate.commands-fail",
                             "activate.unknown-commands",
                             "activate.no-session",
                             "activate.mode 0",
                             "activate.mode 1",
                             "activate.mode 2",
                             "activate.mode -1",
                             "activate.repeat 1000",
                             "load-unload-cycles"})
        EXPECT_NE(find(results, name), nullptr) << name;
}

TEST(Validator, AFileThatIsNoModuleFailsToLoadAndStops)
{
    auto results = modhost::check::validate_module(SAMPLE_MODULE_DIR "/../CMakeFiles", 3);
    ASSERT_EQ(results.size(), 1u) << listing(results);
    EXPECT_EQ(results[0].name, "load");
    EXPECT_EQ(results[0].result, Result::Failed);
    EXPECT_NE(results[0].reason.find("cannot load the module"), std::string::npos);
}

TEST(CheckCommand, GivesJsonAndExitCodeZeroWhenAllPass)
{
    std::ostringstream out, err;
    CheckOptions options{sample("sample_good"), true, timeout_seconds};
    EXPECT_EQ(modhost::check::run_check(options, out, err), 0);
    EXPECT_EQ(err.str(), "");
    auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["module"], sample("sample_good"));
    EXPECT_EQ(json["passed"], true);
    ASSERT_TRUE(json["checks"].is_array());
    ASSERT_FALSE(json["checks"].empty());
    for (const auto& c : json["checks"]) {
        EXPECT_EQ(c["result"], "passed") << c.dump();
        EXPECT_TRUE(c["name"].is_string() && c["reason"].is_string()) << c.dump();
    }
}

TEST(CheckCommand, GivesTextAndExitCodeOneWhenACheckFails)
{
    std::ostringstream out, err;
    CheckOptions options{sample("bad_magic"), false, timeout_seconds};
    EXPECT_EQ(modhost::check::run_check(options, out, err), 1);
    EXPECT_NE(out.str().find("failed     descriptor.fixed-words"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("checks passed"), std::string::npos) << out.str();
}

TEST(CheckCommand, RefusesBadInputWithAMessageAndNoResults)
{
    struct Case {
        CheckOptions options;
        int exit_code;
        const char* message;
    };
    for (const Case& c : {
             Case{{SAMPLE_MODULE_DIR "/missing.p", false, 3}, 4, "cannot read module file"},
             Case{{"", false, 3}, 2, "no module file given"},
             Case{{sample("sample_good"), true, 0}, 2, "timeout must be a positive number"},
         }) {
        std::ostringstream out, err;
        EXPECT_EQ(modhost::check::run_check(c.options, out, err), c.exit_code) << c.message;
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

} // namespace
