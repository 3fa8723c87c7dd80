#include "check.h"

#include <contract/module_rules.h>
#include <host_double.h>
#include <module_file.h>
#include <safe_read.h>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "isolation.h"
#include "process_state.h"

namespace modhost::check {

namespace {

using contract::Fault;

constexpr int repeated_activations = 1000;
constexpr int varied_activations = 32;
constexpr int load_cycles = 100;

// The elements of the test host's mesh-edit sessions.
constexpr int session_points = 6;
constexpr int session_polygons = 4;

const char* const services[] = {
    SVC_PRODUCT_INFO, SVC_SYSTEM_ID,     SVC_LOCALE_INFO,    SVC_DYNAMIC_MONITOR,
    SVC_STATE_QUERY,  SVC_SURFACE_FUNCS, SVC_FONT_LIST,      SVC_DISPLAY_INFO,
    SVC_FILE_REQUEST, SVC_INFO_MESSAGES, SVC_DIRECTORY_INFO,
};

std::string hex(std::uintptr_t word)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%08jx", static_cast<std::uintmax_t>(word));
    return buffer;
}

Verdict pass(std::string reason) { return {true, std::move(reason), {}, {}}; }
Verdict fail(std::string reason, std::string fault = {})
{
    return {false, std::move(reason), {}, std::move(fault)};
}
Verdict fault(Fault f, std::string_view where = {}, std::string_view detail = {})
{
    return fail(contract::describe(f, where, detail), contract::info(f).id);
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- Reading the module, inside a check's child ---------------------------------

// Every word and text of the module through the kernel.
const contract::MemoryReader kernel(sandbox::read_memory);

Verdict found(const contract::Finding& f) { return fail(f.text(), f.id()); }

struct Module {
    testkit::ModuleFile file;
    ModDescriptor descriptor{};
    explicit Module(const std::string& path) : file(path) {}
    contract::ServerTable table() const
    {
        return contract::read_server_table(descriptor.servers, kernel);
    }
};

// Loads the module and copies its descriptor; nothing when either fails.
std::optional<Verdict> open_module(Module& module)
{
    if (!module.file.ok())
        return fail("cannot load the module: " + module.file.error());
    if (auto f = contract::read_descriptor(module.file.symbol(MOD_DESCRIPTOR_SYMBOL), kernel,
                                           &module.descriptor))
        return found(*f);
    return std::nullopt;
}

// ---- A host for one activation ---------------------------------------------------

using Setup = std::function<void(testkit::HostDouble&)>;

// What the contract lets an activation answer in a check's case.
enum class Answer {
    Ok,          // 0
    BadVersion,  // 1, and no call to the host
    OkOrMissing, // 0, or 2 when nothing was sent to the host
};

struct Activation {
    int version = MOD_INTERFACE_VERSION;
    Setup setup;
    Answer answer = Answer::Ok;
};

// The test host as a modeler: sessions over a few elements with scan
// callbacks called, a result for every command, the module's memory read
// through the kernel.
void play_a_modeler(testkit::HostDouble& host)
{
    host.scan_elements(session_points, session_polygons)
        .real_results()
        .memory_reader([](const void* address, void* out, std::size_t size) {
            return sandbox::read_memory(address, out, size);
        });
}

// Why an activation broke its case: the reason, and the contract fault's id
// when it broke the contract.
struct Problem {
    std::string reason;
    std::string fault;
};

// Judges one activation against its case; nothing when it met it. The host
// contract first, as every host judges it, then what the case asks.
std::optional<Problem> judge(const Activation& a, int result, const testkit::HostDouble& host,
                             const ProcessState& before)
{
    if (testkit::ContractFault f = host.activation_fault(result))
        return Problem{f.text, f.id};
    if (auto change = process_state_change(before, capture_process_state()))
        return Problem{change->text(), change->id()};
    switch (a.answer) {
    case Answer::BadVersion:
        if (result != ACTIVATE_BAD_VERSION)
            return Problem{"returned " + std::to_string(result) + ", expected 1", {}};
        if (!host.calls().empty())
            return Problem{"called the host " + plural(host.calls().size(), "time", "times") +
                               " (first " + host.calls().front() + "), expected no call",
                           {}};
        break;
    case Answer::OkOrMissing:
        if (result != ACTIVATE_OK && result != ACTIVATE_NO_SERVICE)
            return Problem{"returned " + std::to_string(result) + ", expected 0 or 2", {}};
        break;
    case Answer::Ok:
        if (result != ACTIVATE_OK)
            return Problem{"returned " + std::to_string(result) + ", expected 0", {}};
        break;
    }
    return std::nullopt;
}

std::string summary(int result, const testkit::HostDouble& host)
{
    return "returned " + std::to_string(result) + " after " +
           plural(host.calls().size(), "host call", "host calls") + ", " +
           plural(static_cast<std::size_t>(host.work_sent()), "command or session",
                  "commands and sessions");
}

// Runs one activation on a fresh host prepared by `setup`; why when it broke
// its case, else nothing, with *said set to what it did.
std::optional<Problem> activate_on(ActivateFn activate, const Activation& a,
                                   const Setup& extra = {}, std::string* said = nullptr)
{
    testkit::HostDouble host;
    play_a_modeler(host);
    if (a.setup)
        a.setup(host);
    if (extra)
        extra(host);
    ProcessState before = capture_process_state();
    int result = activate(a.version, host.lookup(), host.iface());
    if (auto problem = judge(a, result, host, before))
        return problem;
    if (said)
        *said = summary(result, host);
    return std::nullopt;
}

// Runs `body` between the start-up and shutdown hooks of a freshly loaded module,
// with the activation of server `index`.
Verdict with_server(const std::string& path, std::size_t index,
                    const std::function<Verdict(ActivateFn)>& body)
{
    Module module(path);
    if (auto problem = open_module(module))
        return *problem;
    contract::ServerTable table = module.table();
    if (index >= table.entries.size())
        return fail("server " + std::to_string(index) + " is not in the table");
    if (module.descriptor.startup && module.descriptor.startup() == nullptr)
        return fault(Fault::StartupRefused);
    Verdict verdict = body(table.entries[index].entry.activate);
    if (module.descriptor.shutdown)
        module.descriptor.shutdown();
    return verdict;
}

Verdict activate_once(const std::string& path, std::size_t index, const Activation& a)
{
    return with_server(path, index, [&](ActivateFn activate) {
        std::string said;
        if (auto problem = activate_on(activate, a, {}, &said))
            return fail(problem->reason, problem->fault);
        return pass(said);
    });
}

// ---- The checks -------------------------------------------------------------------

struct Server {
    std::size_t index;
    std::string name;
};

class Validator {
  public:
    Validator(std::string path, double timeout, std::uint64_t seed)
        : path_(std::move(path)), timeout_(timeout), seed_(seed)
    {
    }

    std::vector<CheckResult> run()
    {
        if (!check("load", "the file loads and exports " MOD_DESCRIPTOR_SYMBOL,
                   [this] { return load(); }))
            return std::move(results_);
        check("descriptor.fixed-words",
              MOD_DESCRIPTOR_SYMBOL " starts with magic 0x04121994, format version 3 and format "
                                    "code 0x300",
              [this] { return fixed_words(); });
        check("descriptor.pointers",
              "the descriptor's start-up hook, shutdown hook and server table are set",
              [this] { return pointers(); });
        bool table_ok = check("table.terminator",
                              "the server table ends with zero words within 64 entries, and no "
                              "entry is half filled",
                              [this] { return terminator(); });
        check("table.names",
              "class and server names are printable texts, NUL-terminated within 256 bytes",
              [this] { return names(); });
        std::string found;
        bool servers_ok =
            table_ok && check(
                            "table.command-sequence",
                            "the table has an entry of class \"" MOD_CLASS_COMMAND_SEQUENCE "\"",
                            [this] { return classes(); }, &found);
        check("hooks.startup", "the start-up hook returns a non-null word",
              [this] { return startup(); });
        check("hooks.shutdown", "after start-up, the shutdown hook returns",
              [this] { return shutdown(); });
        if (!servers_ok)
            return std::move(results_);
        parse_servers(found);
        bool all_working = true;
        for (const Server& server : servers_)
            all_working = activation_checks(server) && all_working;
        std::string cycles_rule = std::to_string(load_cycles) +
                                  " rounds of load, start-up, activation, shutdown and unload "
                                  "all keep the contract";
        if (!all_working)
            not_run("load-unload-cycles", cycles_rule, first_activation_failed_);
        else
            check("load-unload-cycles", cycles_rule, [this] { return cycles(); });
        return std::move(results_);
    }

  private:
    // Runs a check in its child, or reports it not run once too many checks
    // ran out of time.
    bool check(const std::string& name, const std::string& rule,
               const std::function<Verdict()>& body, std::string* payload = nullptr)
    {
        if (timeouts_ >= timeouts_allowed) {
            not_run(name, rule,
                    std::to_string(timeouts_) + " checks already ran out of time (" +
                        seconds(timeout_) + " s each)");
            return false;
        }
        CheckResult r = run_isolated(name, timeout_, body, payload);
        r.rule = rule;
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
        return results_.back().result == Result::Passed;
    }

    void not_run(const std::string& name, const std::string& rule, const std::string& why)
    {
        results_.push_back({name, Result::NotRun, "not run: " + why, rule, {}});
    }

    static std::string seconds(double s)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", s);
        return buffer;
    }

    Verdict load() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        return pass("loaded; it exports " MOD_DESCRIPTOR_SYMBOL);
    }

    Verdict fixed_words() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        const ModDescriptor& d = module.descriptor;
        if (auto f = contract::check_descriptor_words(d))
            return found(*f);
        return pass("magic " + hex(d.magic) + ", format_version " +
                    std::to_string(d.format_version) + ", format_code " + hex(d.format_code));
    }

    Verdict pointers() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        if (auto f = contract::check_descriptor_pointers(module.descriptor))
            return found(*f);
        return pass("start-up hook, shutdown hook and server table are set");
    }

    Verdict terminator() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        contract::ServerTable table = module.table();
        if (table.problem)
            return found(*table.problem);
        return pass(plural(table.entries.size(), "entry", "entries") + ", then zero words");
    }

    Verdict names() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        contract::ServerTable table = module.table();
        if (table.name_problem)
            return found(*table.name_problem);
        std::string seen;
        for (const contract::TableEntry& e : table.entries)
            for (const auto* name : {&e.class_name, &e.name})
                seen += (seen.empty() ? "\"" : ", \"") + **name + "\"";
        if (table.entries.empty())
            return pass("the table has no entry");
        return pass("printable, NUL-terminated: " + seen);
    }

    Verdict classes() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        Verdict v = fail("no entry of class \"" MOD_CLASS_COMMAND_SEQUENCE "\"");
        std::size_t count = 0;
        for (const contract::TableEntry& e : module.table().entries) {
            if (e.class_name != MOD_CLASS_COMMAND_SEQUENCE)
                continue;
            std::string shown = e.name ? *e.name : "#" + std::to_string(e.index);
            for (char& c : shown) // one line per server, whatever the name holds
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    c = '?';
            v.payload += std::to_string(e.index) + "\t" + shown + "\n";
            ++count;
        }
        if (count > 0) {
            v.passed = true;
            v.reason = plural(count, "command server", "command servers");
        }
        return v;
    }

    Verdict startup() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        if (!module.descriptor.startup)
            return fault(Fault::NoStartupHook);
        void* word = module.descriptor.startup();
        if (word == nullptr)
            return fault(Fault::StartupRefused);
        return pass("returned " + hex(reinterpret_cast<std::uintptr_t>(word)));
    }

    Verdict shutdown() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        if (!module.descriptor.startup)
            return fault(Fault::NoStartupHook);
        if (!module.descriptor.shutdown)
            return fault(Fault::NoShutdownHook);
        module.descriptor.startup();
        module.descriptor.shutdown();
        return pass("start-up then shutdown returned");
    }

    void parse_servers(const std::string& found)
    {
        std::istringstream lines(found);
        std::string line;
        while (std::getline(lines, line)) {
            auto tab = line.find('\t');
            std::size_t index = 0;
            if (tab == std::string::npos ||
                std::from_chars(line.data(), line.data() + tab, index).ec != std::errc{})
                continue;
            servers_.push_back({index, line.substr(tab + 1)});
        }
    }

    // The activation checks of one server; false when its first activation
    // crashed or timed out, so that the others were not run.
    bool activation_checks(const Server& server)
    {
        std::string prefix = servers_.size() > 1 ? server.name + ": activate" : "activate";
        bool working = true;
        std::string first = prefix + ".complete-host";
        auto activation = [&](const std::string& name, const std::string& rule, Activation a) {
            if (!working)
                return not_run(prefix + name, rule, first_activation_failed_);
            check(prefix + name, rule, [&] { return activate_once(path_, server.index, a); });
        };

        activation(".complete-host", "with every service offered, the activation returns 0", {});
        const CheckResult& r = results_.back();
        if (r.result == Result::Crashed || r.result == Result::TimedOut) {
            working = false;
            first_activation_failed_ = "the first activation (" + first + ") " +
                                       result_name(r.result) +
                                       "; every other activation waits "
                                       "on the same fault";
        }
        for (int version : {0, 1, 2, 4, -1, INT_MAX})
            activation(".version " + std::to_string(version),
                       "for an interface version other than 3 the activation returns 1 without "
                       "calling the host",
                       {version, nullptr, Answer::BadVersion});
        for (const char* service : services) {
            std::string s = service;
            activation(".without \"" + s + "\"",
                       "with \"" + s +
                           "\" withheld the activation returns 0, or 2 before it sends the host "
                           "any work; it calls nothing through the missing service",
                       {MOD_INTERFACE_VERSION, [s](testkit::HostDouble& h) { h.withhold(s); },
                        Answer::OkOrMissing});
        }
        activation(".product-info 0",
                   "a \"Product Info\" of 0 (not offered): the activation returns 0, or 2 before "
                   "it sends the host any work",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.product_info(0); },
                    Answer::OkOrMissing});
        activation(".commands-fail",
                   "when every command and command line fails, the activation still returns 0",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.command_status(1); }});
        activation(".unknown-commands",
                   "when find_command knows no name (gives 0) and such commands fail, the "
                   "activation returns 0",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.unknown_commands(); }});
        activation(".no-session",
                   "when begin_edit gives no session, the activation touches no session slot "
                   "and returns 0",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.refuse_sessions(); }});
        for (int mode : {0, 1, 2, -1})
            activation(
                ".mode " + std::to_string(mode),
                "whatever the state query's mode answers (here " + std::to_string(mode) +
                    "), the activation returns 0",
                {MOD_INTERFACE_VERSION, [mode](testkit::HostDouble& h) { h.mode_answer(mode); }});
        std::string varied_rule =
            "whatever a host answers within the contract (refusals now and then, odd counts, "
            "results and words; seeds " +
            std::to_string(seed_) + " to " + std::to_string(seed_ + varied_activations - 1) +
            "), the activation returns 0";
        if (!working)
            not_run(prefix + ".varied-host", varied_rule, first_activation_failed_);
        else
            varied_check(prefix + ".varied-host", varied_rule, server.index);
        std::string repeat_rule = "the activation can run " + std::to_string(repeated_activations) +
                                  " times in one loaded module";
        if (!working)
            not_run(prefix + ".repeat " + std::to_string(repeated_activations), repeat_rule,
                    first_activation_failed_);
        else
            check(prefix + ".repeat " + std::to_string(repeated_activations), repeat_rule,
                  [&] { return repeat(server.index); });
        return working;
    }

    // One child per seed, so that a crash or a hang names the seed that brought
    // it, and `--seed` with that seed meets it again in the first activation.
    void varied_check(const std::string& name, const std::string& rule, std::size_t index)
    {
        if (timeouts_ >= timeouts_allowed)
            return not_run(name, rule,
                           std::to_string(timeouts_) + " checks already ran out of time (" +
                               seconds(timeout_) + " s each)");
        CheckResult r{name,
                      Result::Passed,
                      std::to_string(varied_activations) + " activations, each returned 0",
                      rule,
                      {}};
        for (int i = 0; i < varied_activations && r.result == Result::Passed; ++i) {
            std::uint64_t seed = seed_ + static_cast<std::uint64_t>(i);
            CheckResult one = run_isolated(name, timeout_, [&] { return varied(index, seed); });
            if (one.result != Result::Passed) {
                r.result = one.result;
                r.reason = "seed " + std::to_string(seed) + ": " + one.reason;
                r.fault = one.fault;
            }
        }
        timeouts_ += r.result == Result::TimedOut ? 1 : 0;
        results_.push_back(std::move(r));
    }

    Verdict varied(std::size_t index, std::uint64_t seed) const
    {
        return with_server(path_, index, [seed](ActivateFn activate) {
            if (auto problem = activate_on(
                    activate, {}, [seed](testkit::HostDouble& h) { h.vary_answers(seed); }))
                return fail(problem->reason, problem->fault);
            return pass({});
        });
    }

    Verdict repeat(std::size_t index) const
    {
        return with_server(path_, index, [](ActivateFn activate) {
            std::string said;
            for (int i = 0; i < repeated_activations; ++i)
                if (auto problem = activate_on(activate, {}, {}, &said))
                    return fail("activation " + std::to_string(i + 1) + ": " + problem->reason,
                                problem->fault);
            return pass("every activation returned 0; the last " + said);
        });
    }

    Verdict cycles() const
    {
        for (int cycle = 0; cycle < load_cycles; ++cycle) {
            for (const Server& server : servers_) {
                Verdict v = with_server(path_, server.index, [](ActivateFn activate) {
                    if (auto problem = activate_on(activate, {}))
                        return fail(problem->reason, problem->fault);
                    return pass({});
                });
                if (!v.passed)
                    return fail("cycle " + std::to_string(cycle + 1) + ", " + server.name + ": " +
                                    v.reason,
                                v.fault);
            }
        }
        return pass(std::to_string(load_cycles) +
                    " cycles of load, start-up, activation, shutdown and unload");
    }

    std::string path_;
    double timeout_;
    std::uint64_t seed_;
    int timeouts_ = 0;
    std::string first_activation_failed_;
    std::vector<CheckResult> results_;
    std::vector<Server> servers_;
};

} // namespace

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
        return 2;
    }
    if (!(options.timeout_seconds > 0)) {
        err << "modhost check: the timeout must be a positive number of seconds\n";
        return 2;
    }
    if (access(options.module.c_str(), R_OK) != 0) {
        err << "modhost check: cannot read module file '" << options.module
            << "': " << std::strerror(errno) << "\n";
        return 4;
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
    return passed == results.size() && !results.empty() ? 0 : 1;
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
