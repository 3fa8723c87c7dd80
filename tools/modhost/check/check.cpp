#include "check.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "checks.h"
#include "host/exit_codes.h"
#include "isolation.h"

namespace modhost::check {

namespace {

// Runs the table of checks on one module: each in a child of its own, in
// order, each once its needs are met.
class Validator {
  public:
    Validator(std::string path, double timeout, std::uint64_t seed)
        : path_(std::move(path)), timeout_(timeout), seed_(seed)
    {
    }

    std::vector<CheckResult> run()
    {
        const std::vector<Check> checks = all_checks(seed_);
        Subject subject{path_, {}, {}, seed_};
        bool file = false, table = false;
        for (const Check& c : checks) {
            bool met = c.needs == Needs::Nothing || (c.needs == Needs::File && file) ||
                       (c.needs == Needs::Table && file && table);
            if (!met)
                continue;
            std::string payload;
            bool passed = check(
                c.id, c.rule, [&] { return c.body(subject); }, &payload);
            if (c.gives == Gives::File && !passed)
                return std::move(results_); // nothing else can run
            file = file || c.gives == Gives::File;
            table = table || (c.gives == Gives::Table && passed);
            if (c.gives == Gives::Servers && passed)
                subject.servers = parse_servers(payload);
        }
        bool all_working = !subject.servers.empty();
        for (const Server& server : subject.servers) {
            subject.server = server;
            all_working = server_checks(checks, subject) && all_working;
        }
        if (subject.servers.empty())
            return std::move(results_);
        for (const Check& c : checks) {
            if (c.needs != Needs::Activations)
                continue;
            if (!all_working)
                not_run(c.id, c.rule, first_activation_failed_);
            else
                check(c.id, c.rule, [&] { return c.body(subject); });
        }
        return std::move(results_);
    }

  private:
    // The checks of one server; false when its first activation crashed or
    // timed out, so that the others were not run.
    bool server_checks(const std::vector<Check>& checks, const Subject& subject)
    {
        const std::string prefix = subject.servers.size() > 1 ? subject.server.name + ": " : "";
        bool working = true;
        for (const Check& c : checks) {
            if (c.needs != Needs::Server && c.needs != Needs::Activation)
                continue;
            const std::string name = prefix + c.id;
            if (c.needs == Needs::Activation && !working) {
                not_run(name, c.rule, first_activation_failed_);
                continue;
            }
            if (c.seeds > 0)
                seeded_check(name, c, subject);
            else
                check(name, c.rule, [&] { return c.body(subject); });
            const CheckResult& r = results_.back();
            if (c.gives == Gives::Activation &&
                (r.result == Result::Crashed || r.result == Result::TimedOut)) {
                working = false;
                first_activation_failed_ = "the first activation (" + name + ") " +
                                           result_name(r.result) +
                                           "; every other activation waits on the same fault";
            }
        }
        return working;
    }

    // Runs a check in its child, or reports it not run once too many checks
    // ran out of time.
    bool check(const std::string& name, const std::string& rule,
               const std::function<Verdict()>& body, std::string* payload = nullptr)
    {
        if (timeouts_ >= timeouts_allowed) {
            not_run(name, rule, too_many_timeouts());
            return false;
        }
        CheckResult r = run_isolated(name, timeout_, body, payload);
        r.rule = rule;
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
        return results_.back().result == Result::Passed;
    }

    // One child per seed, so that a crash or a hang names the seed that brought
    // it, and `--seed` with that seed meets it again in the first activation.
    void seeded_check(const std::string& name, const Check& c, Subject subject)
    {
        if (timeouts_ >= timeouts_allowed)
            return not_run(name, c.rule, too_many_timeouts());
        CheckResult r;
        for (int i = 0; i < c.seeds && (i == 0 || r.result == Result::Passed); ++i) {
            subject.seed = seed_ + static_cast<std::uint64_t>(i);
            r = run_isolated(name, timeout_, [&] { return c.body(subject); });
            if (r.result != Result::Passed)
                r.reason = "seed " + std::to_string(subject.seed) + ": " + r.reason;
        }
        r.rule = c.rule;
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
    }

    void not_run(const std::string& name, const std::string& rule, const std::string& why)
    {
        results_.push_back({name, Result::NotRun, "not run: " + why, rule, {}});
    }

    std::string too_many_timeouts() const
    {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout_);
        return std::to_string(timeouts_) + " checks already ran out of time (" + seconds +
               " s each)";
    }

    // The command servers, from the payload of the check that found them.
    static std::vector<Server> parse_servers(const std::string& found)
    {
        std::vector<Server> servers;
        std::istringstream lines(found);
        std::string line;
        while (std::getline(lines, line)) {
            auto tab = line.find('\t');
            std::size_t index = 0;
            if (tab == std::string::npos ||
                std::from_chars(line.data(), line.data() + tab, index).ec != std::errc{})
                continue;
            servers.push_back({index, line.substr(tab + 1)});
        }
        return servers;
    }

    std::string path_;
    double timeout_;
    std::uint64_t seed_;
    int timeouts_ = 0;
    std::string first_activation_failed_;
    std::vector<CheckResult> results_;
};

} // namespace

std::vector<Check> all_checks(std::uint64_t seed)
{
    std::vector<Check> all;
    for (std::vector<Check> part :
         {module_file_checks(), hook_checks(), activation_checks(seed), lifecycle_checks()})
        for (Check& c : part)
            all.push_back(std::move(c));
    return all;
}

const char* result_name(Result result)
{
    switch (result) {
    case Result::Passed: return "passed";
    case Result::Failed: return "failed";
    case Result::Crashed: return "crashed";
    case Result::TimedOut: return "timed out";
    case Result::NotRun: return "not run";
    }
    return "?";
}

std::vector<CheckResult> validate_module(const std::string& path, double timeout_seconds,
                                         std::uint64_t seed)
{
    // The loader searches the library path for a bare file name; the module
    // meant is the file named, wherever the validator runs.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    return Validator(ec ? path : file.string(), timeout_seconds, seed).run();
}

std::string results_json(const std::string& module, std::uint64_t seed,
                         const std::vector<CheckResult>& results)
{
    // In the order a reader wants: the module, the verdict, then each check.
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    bool all = !results.empty();
    for (const auto& r : results) {
        nlohmann::ordered_json check = {{"name", r.name},
                                        {"rule", r.rule},
                                        {"result", result_name(r.result)},
                                        {"reason", r.reason}};
        if (!r.fault.empty())
            check["fault"] = r.fault;
        checks.push_back(std::move(check));
        all = all && r.result == Result::Passed;
    }
    nlohmann::ordered_json out = {
        {"module", module}, {"seed", seed}, {"passed", all}, {"checks", checks}};
    // Module texts are not ours: replace bytes that are not UTF-8 rather than throw.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    if (options.module.empty()) {
        err << "modhost check: no module file given\n";
        return EXIT_USAGE;
    }
    if (!(options.timeout_seconds > 0)) {
        err << "modhost check: the timeout must be a positive number of seconds\n";
        return EXIT_USAGE;
    }
    if (access(options.module.c_str(), R_OK) != 0) {
        err << "modhost check: cannot read module file '" << options.module
            << "': " << std::strerror(errno) << "\n";
        return EXIT_BAD_MODULE;
    }
    std::vector<CheckResult> results =
        validate_module(options.module, options.timeout_seconds, options.seed);
    std::size_t passed = 0;
    for (const auto& r : results)
        passed += r.result == Result::Passed ? 1 : 0;
    if (options.json) {
        out << results_json(options.module, options.seed, results) << "\n";
    } else {
        for (const auto& r : results)
            out << std::left << std::setw(10) << result_name(r.result) << " " << std::setw(40)
                << r.name << " rule: " << r.rule << "; seen: " << r.reason << "\n";
        out << passed << " of " << results.size() << " checks passed (seed " << options.seed
            << ")\n";
    }
    out.flush();
    return passed == results.size() && !results.empty() ? EXIT_DONE : EXIT_RUN_FAILED;
}

int run_check(const CheckOptions& options) { return run_check(options, std::cout, std::cerr); }

CLI::App* add_check_subcommand(CLI::App& app, CheckOptions& options)
{
    CLI::App* sub =
        app.add_subcommand("check", "Validate a CommandSequence module against the host contract");
    sub->add_option("MODULE", options.module, "The module file to validate")->required();
    sub->add_flag("--json", options.json, "Give the results as JSON");
    sub->add_option("--timeout", options.timeout_seconds, "Seconds each check may run")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_option("--seed", options.seed,
                    "First seed of the varied host's answers; the same seed gives the same run")
        ->capture_default_str();
    return sub;
}

} // namespace modhost::check
