/*
 * Runs the table of checks on one module and reports the results as text or JSON. The subcommand
 * fills a CheckOptions; run_check tests it, narrows the selection and hands a module either to
 * validate_dll or to validate_module, which uses a Validator. That works in three passes: the
 * checks of the file, which also find the command servers, then each server's checks, then those
 * that need every server's activation to work. Later passes rest on what earlier ones found, so
 * the order of the table matters.
 */
#include "check.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "checks.h"
#include "host/exit_codes.h"
#include "host/signal_cleanup.h"
#include "in_process.h"
#include "isolation.h"
#include "previous_result.h"
#include "result_record.h"
#include "sandbox/scratch_folder.h"
#include "wine_check.h"

namespace modhost::check {

namespace {

// Runs the table of checks on one module: each in a child of its own (or,
// --in-process, here), in order, each once its needs are met.
class Validator {
  public:
    // Keeps a reference to selection.only, so the selection must outlive the validator. Members
    // are set up in the order they are declared: the scratch folder exists before its guard takes
    // its path and before the limits name it here.
    Validator(std::string path, double timeout, std::uint64_t seed, const Selection& selection)
        : path_(std::move(path)), timeout_(timeout), seed_(seed), only_(selection.only),
          runner_(selection.in_process ? run_in_process : run_isolated)
    {
        limits_.timeout_seconds = timeout;
        limits_.memory_bytes = selection.memory_bytes;
        limits_.scratch_dir = scratch_.path().string();
    }

    // Hands its results out by moving them, so a validator runs once.
    std::vector<CheckResult> run()
    {
        const std::vector<Check> checks = all_checks(seed_);
        const std::set<Gives> needed = needed_by_selection(checks);
        Subject subject{path_, {}, {}, seed_, limits_.scratch_dir};
        bool file = false, table = false;
        for (const Check& c : checks) {
            // Needs on a server or an activation are not met in this pass; the loops below take
            // those checks. A check whose file or table was not found is passed over without a
            // result.
            bool met = c.needs == Needs::Nothing || (c.needs == Needs::File && file) ||
                       (c.needs == Needs::Table && file && table);
            const bool chosen = selected(c);
            // A check that was not chosen still runs when a chosen one needs what it gives.
            if (!met || (!chosen && !needed.count(c.gives)))
                continue;
            // Filled by the check's body through the runner; only the check that gives the servers
            // has it read.
            std::string payload;
            bool passed = check(
                c, c.id, [&] { return c.body(subject); }, &payload);
            // Run only for what it finds: its result matters when it keeps the
            // selected checks from running.
            if (!chosen && passed)
                results_.pop_back();
            if (c.gives == Gives::File && !passed)
                return std::move(results_); // nothing else can run
            // Needs no test of passed, as a file check that failed has already returned. A failed
            // table check does not end the run, so the next line has to ask.
            file = file || c.gives == Gives::File;
            table = table || (c.gives == Gives::Table && passed);
            if (c.gives == Gives::Servers && passed)
                subject.servers = parse_servers(payload);
        }
        bool all_working = !subject.servers.empty();
        for (const Server& server : subject.servers) {
            subject.server = server;
            // The call stands first in the && so that every server gets its checks, even after an
            // earlier one turned out not to work.
            all_working = server_checks(checks, subject) && all_working;
        }
        if (subject.servers.empty())
            return std::move(results_);
        // These run once for the module, not once per server. If the first activation of several
        // servers failed, the reason given is that of the last one.
        for (const Check& c : checks) {
            if (c.needs != Needs::Activations || !selected(c))
                continue;
            if (!all_working)
                not_run(c, c.id, first_activation_failed_);
            else
                check(c, c.id, [&] { return c.body(subject); });
        }
        return std::move(results_);
    }

  private:
    // An empty set chooses every check, so a caller who wants none must not come this far.
    bool selected(const Check& c) const { return only_.empty() || only_.count(c.id) > 0; }

    // What the selected checks need found first: the file that loads, the
    // table, the servers. A server's first activation is no such need: a check
    // chosen without it runs on its own.
    std::set<Gives> needed_by_selection(const std::vector<Check>& checks) const
    {
        // Each need takes in the ones below it, hence the fall-through: choosing activate.texts
        // alone asks for the servers, the table and the file.
        std::set<Gives> needed;
        for (const Check& c : checks) {
            if (!selected(c))
                continue;
            switch (c.needs) {
            case Needs::Server:
            case Needs::Activation:
            case Needs::Activations: needed.insert(Gives::Servers); [[fallthrough]];
            case Needs::Table: needed.insert(Gives::Table); [[fallthrough]];
            case Needs::File: needed.insert(Gives::File); break;
            case Needs::Nothing: break;
            }
        }
        return needed;
    }

    // The checks of one server; false when its first activation crashed or
    // timed out, so that the others were not run.
    bool server_checks(const std::vector<Check>& checks, const Subject& subject)
    {
        // Only several servers need telling apart by name. The prefix goes into the result's name
        // alone; its id stays the check's own, which is what --only takes.
        const std::string prefix = subject.servers.size() > 1 ? subject.server.name + ": " : "";
        bool working = true;
        for (const Check& c : checks) {
            if ((c.needs != Needs::Server && c.needs != Needs::Activation) || !selected(c))
                continue;
            const std::string name = prefix + c.id;
            if (c.needs == Needs::Activation && !working) {
                not_run(c, name, first_activation_failed_);
                continue;
            }
            if (c.seeds > 0)
                seeded_check(name, c, subject);
            else
                check(c, name, [&] { return c.body(subject); });
            // check, seeded_check and not_run each add exactly one result, so the last one belongs
            // to this check.
            const CheckResult& r = results_.back();
            // Only a crash or a hang holds back the rest. An activation that returned a wrong
            // value still lets the other cases run, and so does one that was itself not run.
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
    bool check(const Check& c, const std::string& name, const std::function<Verdict()>& body,
               std::string* payload = nullptr)
    {
        // Bounds how long a module that hangs can hold up the run. The check still gets a result,
        // because callers read or remove the last entry after this call.
        if (timeouts_ >= timeouts_allowed) {
            not_run(c, name, too_many_timeouts());
            return false;
        }
        CheckResult r = runner_(name, limits_, body, payload);
        // The runner knows only the name; the rule and the id come from the table.
        r.rule = c.rule;
        r.id = c.id;
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
        return results_.back().result == Result::Passed;
    }

    // One child per seed, so that a crash or a hang names the seed that brought
    // it, and `--seed` with that seed meets it again in the first activation.
    void seeded_check(const std::string& name, const Check& c, Subject subject)
    {
        // Asked once before the first seed, not between seeds: the loop ends at the first time-out
        // anyway, so this check adds at most one to the count.
        if (timeouts_ >= timeouts_allowed)
            return not_run(c, name, too_many_timeouts());
        CheckResult r;
        // The first seed runs whatever r holds, as there is no result yet. From seed 7 a failure
        // at i = 3 is reported as seed 10, and --seed 10 meets it at i = 0. Each seed has the full
        // time limit to itself.
        for (int i = 0; i < c.seeds && (i == 0 || r.result == Result::Passed); ++i) {
            // The subject was passed by value, so the changed seed does not reach the checks that
            // follow.
            subject.seed = seed_ + static_cast<std::uint64_t>(i);
            r = runner_(
                name, limits_, [&] { return c.body(subject); }, nullptr);
            if (r.result != Result::Passed)
                r.reason = "seed " + std::to_string(subject.seed) + ": " + r.reason;
        }
        r.rule = c.rule;
        r.id = c.id;
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
    }

    void not_run(const Check& c, const std::string& name, const std::string& why)
    {
        results_.push_back({name, Result::NotRun, "not run: " + why, c.rule, {}, c.id});
    }

    std::string too_many_timeouts() const
    {
        // %g writes a limit of 10 as "10" and 0.5 as "0.5", where std::to_string would add six
        // decimals.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout_);
        return std::to_string(timeouts_) + " checks already ran out of time (" + seconds +
               " s each)";
    }

    // The command servers, from the payload of the check that found them.
    static std::vector<Server> parse_servers(const std::string& found)
    {
        // Each line is an index, a tab and a name. Only the first tab divides, so a name may hold
        // tabs itself. A line without a tab or without a leading number is skipped.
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

    using Runner = CheckResult (*)(const std::string& name, const ChildLimits& limits,
                                   const std::function<Verdict()>& body, std::string* payload);

    std::string path_;
    // Every check's child may write in this folder alone.
    sandbox::ScratchFolder scratch_;
    // Removed, as the checks' processes are killed, when modhost is interrupted.
    GuardedFolder scratch_guard_{scratch_.path(), scratch_.lock_file()};
    ChildLimits limits_;
    double timeout_;
    std::uint64_t seed_;
    // Belongs to the caller's Selection; see the constructor.
    const std::set<std::string>& only_;
    Runner runner_;
    // Counts over the whole run, through all servers.
    int timeouts_ = 0;
    std::string first_activation_failed_;
    std::vector<CheckResult> results_;
};

} // namespace

std::vector<Check> all_checks(std::uint64_t seed)
{
    // The run goes through this list once and in order, so the checks that find the file, the
    // table and the servers must stand before those that need them. Each part is a copy, as the
    // elements of an initializer list are const and could not be moved from.
    std::vector<Check> all;
    for (std::vector<Check> part : {module_file_checks(), hook_checks(), activation_checks(seed),
                                    process_checks(), lifecycle_checks()})
        for (Check& c : part)
            all.push_back(std::move(c));
    return all;
}

const char* result_name(Result result)
{
    // Has no default, so that a compiler can warn when a new result gets no name here.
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
                                         std::uint64_t seed, const Selection& selection)
{
    // The loader searches the library path for a bare file name; the module
    // meant is the file named, wherever the validator runs.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    // Where no absolute path can be made, the path is used as it was given. The validator lives
    // for this one expression, within the life of the selection it refers to.
    return Validator(ec ? path : file.string(), timeout_seconds, seed, selection).run();
}

std::string results_json(const std::string& module, std::uint64_t seed,
                         const std::vector<CheckResult>& results)
{
    // In the order a reader wants: the module, the verdict, then each check.
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    // Stays true for an empty list, which is what run_check reports when an earlier result leaves
    // nothing to run again.
    bool all = true;
    for (const auto& r : results) {
        checks.push_back(result_record(r));
        all = all && r.result == Result::Passed;
    }
    nlohmann::ordered_json out = {
        {"module", module}, {"seed", seed}, {"passed", all}, {"checks", checks}};
    // Module texts are not ours: replace bytes that are not UTF-8 rather than throw.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// At the top of the text output: what a passing run says, and what it does not.
constexpr const char* coverage =
    "modhost check judges the module by the host contract: how it loads, starts and shuts down,\n"
    "what it answers a host and what it sends one. It does not judge what its commands do to a\n"
    "mesh: test that with the host kit (docs/writing-a-plugin.md, \"Testing with the host "
    "kit\").\n";

int list_checks(const CheckOptions& options, std::ostream& out)
{
    // The seed is needed even for a list, since the rule of the varied host names its range of
    // seeds.
    const std::vector<Check> checks = all_checks(options.seed);
    if (options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Check& c : checks)
            list.push_back({{"id", c.id}, {"rule", c.rule}});
        out << nlohmann::ordered_json{{"seed", options.seed}, {"checks", list}}.dump(2) << "\n";
    } else {
        out << coverage << "\n";
        for (const Check& c : checks)
            out << std::left << std::setw(40) << c.id << " " << c.rule << "\n";
    }
    out.flush();
    return EXIT_DONE;
}

// The first of `ids` that names no check, if any.
std::optional<std::string> unknown_id(const std::vector<Check>& checks,
                                      const std::set<std::string>& ids)
{
    // Goes through the set in sorted order, so with several unknown ids the one named is the first
    // by spelling, not the first typed.
    for (const std::string& id : ids)
        if (std::none_of(checks.begin(), checks.end(), [&](const Check& c) { return c.id == id; }))
            return id;
    return std::nullopt;
}

} // namespace

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err)
{
    // Comes before the tests of the other options, because a list needs no module.
    if (options.list)
        return list_checks(options, out);
    if (options.module.empty()) {
        err << "modhost check: no module file given"
            << (options.only.empty() ? "" : " (name it before --only, which takes what follows)")
            << "\n";
        return EXIT_USAGE;
    }
    // Written as a negation so that NaN is refused too; timeout_seconds <= 0 would let it through.
    if (!(options.timeout_seconds > 0)) {
        err << "modhost check: the timeout must be a positive number of seconds\n";
        return EXIT_USAGE;
    }
    const std::vector<Check> checks = all_checks(options.seed);
    Selection selection{
        {options.only.begin(), options.only.end()}, options.in_process, options.memory_limit};
    // An unknown id would match no check and end in a run without results, so it is refused before
    // the module is touched.
    if (auto id = unknown_id(checks, selection.only)) {
        err << "modhost check: --only: no check has the id '" << *id
            << "' (`modhost check --list` lists them)\n";
        return EXIT_USAGE;
    }
    // Takes the ids from a saved result. They are looked up on their own, so that the message can
    // name the file they came from.
    if (!options.only_failed.empty()) {
        std::string why;
        std::optional<std::set<std::string>> ids = ids_not_passed(options.only_failed, &why);
        if (!ids) {
            err << "modhost check: --only-failed: " << why << "\n";
            return EXIT_USAGE;
        }
        if (auto id = unknown_id(checks, *ids)) {
            err << "modhost check: --only-failed: " << options.only_failed << " names the check '"
                << *id << "', which this modhost does not have (`modhost check --list` lists "
                << "them)\n";
            return EXIT_USAGE;
        }
        // Has to return here: an empty selection means every check, so going on would run the
        // whole table instead of nothing.
        if (ids->empty()) {
            if (options.json)
                out << results_json(options.module, options.seed, {}) << "\n";
            else
                out << "every check in " << options.only_failed << " passed: none to run again\n";
            out.flush();
            return EXIT_DONE;
        }
        selection.only = std::move(*ids);
    }
    if (access(options.module.c_str(), R_OK) != 0) {
        err << "modhost check: cannot read module file '" << options.module
            << "': " << std::strerror(errno) << "\n";
        return EXIT_BAD_MODULE;
    }
    // Goes to err, as out may be carrying JSON that a program reads.
    if (options.in_process)
        err << "modhost check: warning: --in-process runs the module in modhost's own process, "
               "with no sandbox: a crash or hang of the module takes modhost down with it, no "
               "time limit holds and the processes it starts are not counted\n";
    if (!options.json)
        out << coverage << "\n";
    // Puts the text out before the checks start, so that it is seen however long they take and is
    // not lost in a buffer if a module run in process brings modhost down.
    out.flush();
    std::vector<CheckResult> results;
    // Asked only without --in-process, which stays with validate_module whatever the kind of
    // module.
    if (!options.in_process && checked_under_wine(options.module)) {
        std::string why;
        auto found =
            validate_dll(options.module, options.timeout_seconds, options.seed, selection, &why);
        // Nothing here means the checks could not be run at all, which is told apart from checks
        // that failed by its own exit code.
        if (!found) {
            err << "modhost check: " << options.module << ": " << why << "\n";
            return EXIT_BAD_MODULE;
        }
        results = std::move(*found);
    } else {
        results = validate_module(options.module, options.timeout_seconds, options.seed, selection);
    }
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
    err.flush();
    // No results counts as a failure, since 0 of 0 would otherwise look like success without a
    // single check having reported.
    return passed == results.size() && !results.empty() ? EXIT_DONE : EXIT_RUN_FAILED;
}

int run_check(const CheckOptions& options)
{
    // SIGINT, SIGTERM and SIGHUP end the check's processes and the scratch folder too.
    install_signal_cleanup();
    // Only this form sets up signal handling; the one that takes streams leaves it to its caller.
    return run_check(options, std::cout, std::cerr);
}

CLI::App* add_check_subcommand(CLI::App& app, CheckOptions& options)
{
    // The options are bound by reference and filled when the command line is parsed, so they must
    // live until then.
    CLI::App* sub = app.add_subcommand(
        "check", "Validate a CommandSequence module against the host contract (not what its "
                 "commands do to a mesh: that is for the plug-in's tests on the host kit)");
    sub->add_option("MODULE", options.module, "The module file to validate (none with --list)");
    sub->add_flag("--json", options.json, "Give the results as JSON");
    sub->add_option("--timeout", options.timeout_seconds, "Seconds each check may run")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_option("--seed", options.seed,
                    "First seed of the varied host's answers; the same seed gives the same run")
        ->capture_default_str();
    CLI::Option* list =
        sub->add_flag("--list", options.list, "List every check, its id and its rule; run none");
    // Takes all the values that follow it, so a module named after it would be read as one more
    // id.
    CLI::Option* only = sub->add_option("--only", options.only,
                                        "Run only the checks of these ids (after MODULE; "
                                        "repeated or comma-separated)")
                            ->type_name("ID")
                            ->delimiter(',');
    CLI::Option* failed =
        sub->add_option("--only-failed", options.only_failed,
                        "Run only the checks that did not pass in FILE, a result of --json")
            ->type_name("FILE");
    CLI::Option* in_process = sub->add_flag(
        "--in-process", options.in_process,
        "Run the checks in modhost's own process, with no sandbox, for a debugger: a crash or "
        "hang of the module takes modhost down with it");
    // Both would fill the same selection, and the ids from the file would replace those given by
    // hand.
    only->excludes(failed);
    // A list runs nothing, so a choice of checks or of how to run them has no meaning beside it.
    list->excludes(only)->excludes(failed)->excludes(in_process);
    // With false, K, M and G count in steps of 1024, so 512M becomes 536870912 bytes. default_str
    // sets only what the help shows; the value itself comes from CheckOptions, and the two have to
    // be changed together.
    sub->add_option("--memory-limit", options.memory_limit,
                    "The most memory each check's process may use, e.g. 512M; 0 for no limit")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("1G");
    return sub;
}

} // namespace modhost::check
