#include "check.h"

#include <host_double.h>
#include <module_file.h>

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
#include <safe_read.h>

namespace modhost::check {

namespace {

// How far the validator reads before it calls a table or a text unterminated.
constexpr std::size_t table_bound = 64; // entries
constexpr std::size_t name_bound = 256; // bytes, NUL included

constexpr int repeated_activations = 1000;
constexpr int load_cycles = 100;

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

Verdict pass(std::string reason) { return {true, std::move(reason), {}}; }
Verdict fail(std::string reason) { return {false, std::move(reason), {}}; }

// ---- Reading the module, inside a check's child ---------------------------------

struct Module {
    testkit::ModuleFile file;
    ModDescriptor descriptor{};
    explicit Module(const std::string& path) : file(path) {}
};

// Loads the module and copies its descriptor; nothing when either fails.
std::optional<Verdict> open_module(Module& module)
{
    if (!module.file.ok())
        return fail("cannot load the module: " + module.file.error());
    const void* at = module.file.symbol(MOD_DESCRIPTOR_SYMBOL);
    if (at == nullptr)
        return fail("the module exports no " MOD_DESCRIPTOR_SYMBOL);
    if (!sandbox::read_memory(at, &module.descriptor, sizeof module.descriptor))
        return fail(MOD_DESCRIPTOR_SYMBOL " is not six readable words");
    return std::nullopt;
}

struct Table {
    std::vector<ServerEntry> entries; // before the terminating zero words
    std::string problem;              // empty when the table is well formed
};

Table read_table(const ServerEntry* at)
{
    Table table;
    if (at == nullptr) {
        table.problem = "the descriptor's server table address is null";
        return table;
    }
    for (std::size_t i = 0; i < table_bound; ++i) {
        ServerEntry entry{};
        if (!sandbox::read_memory(at + i, &entry, sizeof entry)) {
            table.problem = "entry " + std::to_string(i) + " is not readable";
            return table;
        }
        bool has_class = entry.class_name != nullptr;
        bool has_name = entry.server_name != nullptr;
        bool has_activate = entry.activate != nullptr;
        if (!has_class && !has_name && !has_activate)
            return table;
        if (!has_class || !has_name || !has_activate) {
            table.problem = "entry " + std::to_string(i) + " is neither complete nor zero words";
            return table;
        }
        table.entries.push_back(entry);
    }
    table.problem = "no terminating zero words within " + std::to_string(table_bound) + " entries";
    return table;
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- A host for one activation ---------------------------------------------------

using Setup = std::function<void(testkit::HostDouble&)>;

bool is_command_call(const std::string& call)
{
    for (const char* prefix : {"find_command(", "run_command(", "command_line(", "begin_edit("})
        if (call.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::size_t command_calls(const testkit::HostDouble& host)
{
    std::size_t n = 0;
    for (const auto& call : host.calls())
        n += is_command_call(call) ? 1 : 0;
    return n;
}

// What every activation must leave behind, whatever the host answered.
std::optional<std::string> contract_problem(const testkit::HostDouble& host)
{
    if (!host.fault().empty())
        return "contract fault: " + host.fault();
    if (host.commands_run_while_session_open() > 0)
        return plural(static_cast<std::size_t>(host.commands_run_while_session_open()), "command",
                      "commands") +
               " sent while a mesh-edit session was open";
    if (host.session_open())
        return std::string("a mesh-edit session was left open");
    return std::nullopt;
}

enum class Expect { Any, NoHostCall, NoCommand };

struct Activation {
    int version = MOD_INTERFACE_VERSION;
    Setup setup;
    int expected = ACTIVATE_OK;
    Expect expect = Expect::Any;
};

// Judges one activation against a prepared host; empty when it met its case.
std::optional<std::string> judge(const Activation& a, int result, const testkit::HostDouble& host)
{
    if (result != a.expected)
        return "returned " + std::to_string(result) + ", expected " + std::to_string(a.expected);
    if (a.expect == Expect::NoHostCall && !host.calls().empty())
        return "called the host " + plural(host.calls().size(), "time", "times") + " (first " +
               host.calls().front() + "), expected no call";
    if (a.expect == Expect::NoCommand && command_calls(host) > 0)
        for (const auto& call : host.calls())
            if (is_command_call(call))
                return "sent " + call + ", expected no command";
    return contract_problem(host);
}

std::string summary(int result, const testkit::HostDouble& host)
{
    return "returned " + std::to_string(result) + " after " +
           plural(host.calls().size(), "host call", "host calls") + ", " +
           plural(command_calls(host), "command", "commands");
}

// Runs `body` between the start-up and shutdown hooks of a freshly loaded module,
// with the activation of server `index`.
Verdict with_server(const std::string& path, std::size_t index,
                    const std::function<Verdict(ActivateFn)>& body)
{
    Module module(path);
    if (auto problem = open_module(module))
        return *problem;
    Table table = read_table(module.descriptor.servers);
    if (index >= table.entries.size())
        return fail("server " + std::to_string(index) + " is not in the table");
    if (module.descriptor.startup && module.descriptor.startup() == nullptr)
        return fail("the start-up hook returned null");
    Verdict verdict = body(table.entries[index].activate);
    if (module.descriptor.shutdown)
        module.descriptor.shutdown();
    return verdict;
}

Verdict activate_once(const std::string& path, std::size_t index, const Activation& a)
{
    return with_server(path, index, [&](ActivateFn activate) {
        testkit::HostDouble host;
        if (a.setup)
            a.setup(host);
        int result = activate(a.version, host.lookup(), host.iface());
        if (auto problem = judge(a, result, host))
            return fail(*problem);
        return pass(summary(result, host));
    });
}

// ---- The checks -------------------------------------------------------------------

struct Server {
    std::size_t index;
    std::string name;
};

class Validator {
  public:
    Validator(std::string path, double timeout) : path_(std::move(path)), timeout_(timeout) {}

    std::vector<CheckResult> run()
    {
        if (!check("load", [this] { return load(); }))
            return std::move(results_);
        check("descriptor.fixed-words", [this] { return fixed_words(); });
        check("descriptor.pointers", [this] { return pointers(); });
        bool table_ok = check("table.terminator", [this] { return terminator(); });
        check("table.names", [this] { return names(); });
        std::string found;
        bool servers_ok =
            table_ok && check(
                            "table.command-sequence", [this] { return classes(); }, &found);
        check("hooks.startup", [this] { return startup(); });
        check("hooks.shutdown", [this] { return shutdown(); });
        if (!servers_ok)
            return std::move(results_);
        parse_servers(found);
        for (const Server& server : servers_)
            activation_checks(server);
        check("load-unload-cycles", [this] { return cycles(); });
        return std::move(results_);
    }

  private:
    bool check(const std::string& name, const std::function<Verdict()>& body,
               std::string* payload = nullptr)
    {
        results_.push_back(run_isolated(name, timeout_, body, payload));
        return results_.back().result == Result::Passed;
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
        std::string wrong;
        auto word = [&](const char* field, std::uintptr_t value, std::uintptr_t expected) {
            if (value != expected)
                wrong += std::string(wrong.empty() ? "" : "; ") + field + " is " + hex(value) +
                         ", expected " + hex(expected);
        };
        word("magic", d.magic, MOD_MAGIC);
        word("format_version", d.format_version, MOD_FORMAT_VERSION);
        word("format_code", d.format_code, MOD_FORMAT_CODE);
        if (!wrong.empty())
            return fail(wrong);
        return pass("magic " + hex(d.magic) + ", format_version " +
                    std::to_string(d.format_version) + ", format_code " + hex(d.format_code));
    }

    Verdict pointers() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        const ModDescriptor& d = module.descriptor;
        std::string missing;
        if (!d.startup)
            missing += " startup";
        if (!d.shutdown)
            missing += " shutdown";
        if (!d.servers)
            missing += " servers";
        if (!missing.empty())
            return fail("null in the descriptor:" + missing);
        return pass("start-up hook, shutdown hook and server table are set");
    }

    Verdict terminator() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        Table table = read_table(module.descriptor.servers);
        if (!table.problem.empty())
            return fail(table.problem);
        return pass(plural(table.entries.size(), "entry", "entries") + ", then zero words");
    }

    Verdict names() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        Table table = read_table(module.descriptor.servers);
        std::string seen;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            const ServerEntry& e = table.entries[i];
            for (auto [what, text] :
                 {std::pair{"class name", e.class_name}, std::pair{"server name", e.server_name}}) {
                std::string why;
                auto value = sandbox::read_text(text, name_bound, &why);
                std::string where = "entry " + std::to_string(i) + " " + what;
                if (!value)
                    return fail(where + ": " + why);
                if (value->empty())
                    return fail(where + " is empty");
                for (std::size_t k = 0; k < value->size(); ++k) {
                    auto c = static_cast<unsigned char>((*value)[k]);
                    if (c < 0x20 || c > 0x7E) {
                        char byte[8];
                        std::snprintf(byte, sizeof byte, "0x%02x", c);
                        return fail(where + ": byte " + std::to_string(k) + " is " + byte +
                                    ", not printable");
                    }
                }
                seen += (seen.empty() ? "\"" : ", \"") + *value + "\"";
            }
        }
        if (table.entries.empty())
            return pass("the table has no entry");
        return pass("printable, NUL-terminated: " + seen);
    }

    Verdict classes() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        Table table = read_table(module.descriptor.servers);
        Verdict v = fail("no entry of class \"" MOD_CLASS_COMMAND_SEQUENCE "\"");
        std::size_t count = 0;
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            std::string why;
            auto cls = sandbox::read_text(table.entries[i].class_name, name_bound, &why);
            if (!cls || *cls != MOD_CLASS_COMMAND_SEQUENCE)
                continue;
            auto name = sandbox::read_text(table.entries[i].server_name, name_bound, &why);
            std::string shown = name ? *name : "#" + std::to_string(i);
            for (char& c : shown) // one line per server, whatever the name holds
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    c = '?';
            v.payload += std::to_string(i) + "\t" + shown + "\n";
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
            return fail("no start-up hook");
        void* word = module.descriptor.startup();
        if (word == nullptr)
            return fail("the start-up hook returned null");
        return pass("returned " + hex(reinterpret_cast<std::uintptr_t>(word)));
    }

    Verdict shutdown() const
    {
        Module module(path_);
        if (auto problem = open_module(module))
            return *problem;
        if (!module.descriptor.startup || !module.descriptor.shutdown)
            return fail("a hook is missing");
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

    void activation_checks(const Server& server)
    {
        std::string prefix = servers_.size() > 1 ? server.name + ": activate" : "activate";
        auto activation = [&](const std::string& name, Activation a) {
            check(prefix + name, [&] { return activate_once(path_, server.index, a); });
        };

        activation(".complete-host", {});
        for (int version : {0, 1, 2, 4, -1, INT_MAX})
            activation(".version " + std::to_string(version),
                       {version, nullptr, ACTIVATE_BAD_VERSION, Expect::NoHostCall});
        // The activation itself needs two services (result 2); the start of the
        // command needs the others (result 0 and no command), except "System ID"
        // and "Locale Info", which a host may answer with 0 (result 0).
        for (const char* service : services) {
            std::string s = service;
            bool needed = s == SVC_STATE_QUERY || s == SVC_INFO_MESSAGES;
            bool optional = s == SVC_SYSTEM_ID || s == SVC_LOCALE_INFO;
            activation(".without \"" + s + "\"",
                       {MOD_INTERFACE_VERSION, [s](testkit::HostDouble& h) { h.withhold(s); },
                        needed ? ACTIVATE_NO_SERVICE : ACTIVATE_OK,
                        optional ? Expect::Any : Expect::NoCommand});
        }
        activation(".product-info 0",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.product_info(0); },
                    ACTIVATE_OK, Expect::NoCommand});
        activation(".commands-fail",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.command_status(1); }});
        activation(".unknown-commands",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.unknown_commands(); }});
        activation(".no-session",
                   {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.refuse_sessions(); }});
        for (int mode : {0, 1, 2, -1})
            activation(
                ".mode " + std::to_string(mode),
                {MOD_INTERFACE_VERSION, [mode](testkit::HostDouble& h) { h.mode_answer(mode); }});
        check(prefix + ".repeat " + std::to_string(repeated_activations),
              [&] { return repeat(server.index); });
    }

    Verdict repeat(std::size_t index) const
    {
        return with_server(path_, index, [](ActivateFn activate) {
            Activation a;
            std::size_t calls = 0;
            for (int i = 0; i < repeated_activations; ++i) {
                testkit::HostDouble host;
                int result = activate(a.version, host.lookup(), host.iface());
                if (auto problem = judge(a, result, host))
                    return fail("activation " + std::to_string(i + 1) + ": " + *problem);
                calls = host.calls().size();
            }
            return pass("every activation returned 0; the last made " +
                        plural(calls, "host call", "host calls"));
        });
    }

    Verdict cycles() const
    {
        for (int cycle = 0; cycle < load_cycles; ++cycle) {
            for (const Server& server : servers_) {
                Verdict v = with_server(path_, server.index, [](ActivateFn activate) {
                    testkit::HostDouble host;
                    Activation a;
                    int result = activate(a.version, host.lookup(), host.iface());
                    if (auto problem = judge(a, result, host))
                        return fail(*problem);
                    return pass({});
                });
                if (!v.passed)
                    return fail("cycle " + std::to_string(cycle + 1) + ", " + server.name + ": " +
                                v.reason);
            }
        }
        return pass(std::to_string(load_cycles) +
                    " cycles of load, start-up, activation, shutdown and unload");
    }

    std::string path_;
    double timeout_;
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
    }
    return "?";
}

std::vector<CheckResult> validate_module(const std::string& path, double timeout_seconds)
{
    // The loader searches the library path for a bare file name; the module
    // meant is the file named, wherever the validator runs.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    return Validator(ec ? path : file.string(), timeout_seconds).run();
}

std::string results_json(const std::string& module, const std::vector<CheckResult>& results)
{
    // In the order a reader wants: the module, the verdict, then each check.
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    bool all = !results.empty();
    for (const auto& r : results) {
        checks.push_back(
            {{"name", r.name}, {"result", result_name(r.result)}, {"reason", r.reason}});
        all = all && r.result == Result::Passed;
    }
    nlohmann::ordered_json out = {{"module", module}, {"passed", all}, {"checks", checks}};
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
    std::vector<CheckResult> results = validate_module(options.module, options.timeout_seconds);
    std::size_t passed = 0;
    for (const auto& r : results)
        passed += r.result == Result::Passed ? 1 : 0;
    if (options.json) {
        out << results_json(options.module, results) << "\n";
    } else {
        for (const auto& r : results)
            out << std::left << std::setw(10) << result_name(r.result) << " " << std::setw(40)
                << r.name << " " << r.reason << "\n";
        out << passed << " of " << results.size() << " checks passed\n";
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
    return sub;
}

} // namespace modhost::check
