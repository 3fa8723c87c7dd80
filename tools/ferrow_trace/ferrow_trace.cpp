// ferrow_trace: loads a module file, activates its "Ferrow" command against the
// recording host double and prints every host call the activation made, one per
// line, then the activation's result by name. The quickest way to see what the
// module sends a host, without a host.
//
//   ferrow_trace [--mode N] [--counts A,B] [MODULE]
#include <ferrow_module.h>
#include <halvane/halvane.h>
#include <host_double.h>
#include <module_file.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

const char* result_name(int code)
{
    switch (code) {
    case ACTIVATE_OK: return "ACTIVATE_OK";
    case ACTIVATE_BAD_VERSION: return "ACTIVATE_BAD_VERSION";
    case ACTIVATE_NO_SERVICE: return "ACTIVATE_NO_SERVICE";
    default: return "unknown result";
    }
}

int fail(const std::string& message)
{
    std::cerr << "ferrow_trace: " << message << "\n";
    return 1;
}

// The format words a host checks before it trusts the rest of the descriptor.
std::string bad_format_word(const ModDescriptor& d)
{
    auto word = [](const char* name, std::uintptr_t got, std::uintptr_t want) {
        return name + std::string(" is ") + std::to_string(got) + ", not " + std::to_string(want);
    };
    if (d.magic != MOD_MAGIC)
        return word("magic", d.magic, MOD_MAGIC);
    if (d.format_version != MOD_FORMAT_VERSION)
        return word("format version", d.format_version, MOD_FORMAT_VERSION);
    if (d.format_code != MOD_FORMAT_CODE)
        return word("format code", d.format_code, MOD_FORMAT_CODE);
    return "";
}

// The "CommandSequence" server named "Ferrow"; the table ends at a zero entry.
const ServerEntry* find_ferrow(const ModDescriptor& d, std::string& servers_seen)
{
    for (const ServerEntry* e = d.servers; e && e->class_name; ++e) {
        const std::string name = e->server_name ? e->server_name : "";
        servers_seen +=
            (servers_seen.empty() ? "" : ", ") + std::string(e->class_name) + " " + name;
        if (std::string(e->class_name) == MOD_CLASS_COMMAND_SEQUENCE && name == "Ferrow" &&
            e->activate)
            return e;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Activates the Ferrow command of a module file in a recording host and prints "
                 "every host call it makes, then the activation's result."};
    int mode = 1;
    std::vector<ModValue> counts;
    std::string module = testkit::ferrow_module_path();
    app.add_option("--mode", mode,
                   "What the state query's mode answers (0: point selection, else polygons)")
        ->capture_default_str();
    app.add_option("--counts", counts,
                   "What the two polygon counts answer, A,B (default: 0,0; with 0 the clean-up "
                   "leaves out DELETE or TRIPLE)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->expected(2)
        // The slot's result is one 32-bit word on the module's platform.
        ->check(CLI::Range(std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()));
    app.add_option("MODULE", module, "The module file")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    testkit::ModuleFile file(module);
    if (!file.ok())
        return fail("cannot load the module: " + file.error());
    const ModDescriptor* d = file.descriptor();
    if (!d)
        return fail(module + " exports no " MOD_DESCRIPTOR_SYMBOL);
    if (std::string bad = bad_format_word(*d); !bad.empty())
        return fail(module + ": " MOD_DESCRIPTOR_SYMBOL " " + bad);
    std::string servers;
    const ServerEntry* ferrow = find_ferrow(*d, servers);
    if (!ferrow)
        return fail(module + " has no CommandSequence server named Ferrow (it has: " +
                    (servers.empty() ? "none" : servers) + ")");

    testkit::HostDouble host;
    host.mode_answer(mode);
    if (!counts.empty())
        host.polygon_counts(counts);

    if (d->startup && !d->startup())
        return fail(module + ": the start-up hook failed");
    const int result = ferrow->activate(MOD_INTERFACE_VERSION, host.lookup(), host.iface());
    if (d->shutdown)
        d->shutdown();

    for (const std::string& call : host.calls())
        std::cout << call << "\n";
    std::cout << "result: " << result_name(result) << " (" << result << ")\n";

    if (!host.fault().empty())
        return fail("the module broke the host contract: " + host.fault());
    if (host.commands_run_while_session_open() != 0)
        return fail("the module sent commands while a mesh-edit session was open");
    return result == ACTIVATE_OK ? 0 : 1;
}
