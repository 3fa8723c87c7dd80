// Harness 1: the activation of the built ferrow.p, loaded as the host loads it,
// against a host whose every answer comes from the fuzz input. Beyond the
// sanitizers, each run is held to the contract: the data words, the session
// rules, the result code for the services the host offered, no command when
// the library cannot start, and the closing line the mode asks for.
#include <ferrow_module.h>
#include <module_file.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_host.h"

namespace {

const char point_line[] = "SEL_POINT SET VOLUME <0 0 0> <0 0 0>";
const char polygon_line[] = "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>";

const char* const required[] = {SVC_DYNAMIC_MONITOR, SVC_STATE_QUERY,   SVC_SURFACE_FUNCS,
                                SVC_FONT_LIST,       SVC_DISPLAY_INFO,  SVC_FILE_REQUEST,
                                SVC_INFO_MESSAGES,   SVC_DIRECTORY_INFO};

// Loaded once, as the host keeps a module loaded across activations: the
// library's state and its cached command codes carry from one input to the next.
ActivateFn load_activation()
{
    static std::unique_ptr<testkit::ModuleFile> module;
    static ActivateFn activate = nullptr;
    if (activate)
        return activate;
    module = std::make_unique<testkit::ModuleFile>(testkit::ferrow_module_path());
    const ModDescriptor* d = module->ok() ? module->descriptor() : nullptr;
    if (d == nullptr || d->servers == nullptr || d->servers[0].activate == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", testkit::ferrow_module_path().c_str(),
                     module->error().c_str());
        std::abort();
    }
    if (d->startup() == nullptr)
        fuzz::finding("the start-up hook returned null");
    activate = d->servers[0].activate;
    return activate;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ActivateFn activate = load_activation();
    fuzz::Input input(data, size);
    // Mostly the supported version; any other now and then.
    int version = input.flag() ? input.i32() : MOD_INTERFACE_VERSION;
    fuzz::host_begin(input, true);
    int result = activate(version, fuzz::host_lookup(), fuzz::host_iface());
    const fuzz::HostLog& log = fuzz::host_log();

    if (log.session_open)
        fuzz::finding("a mesh-edit session was left open");
    if (version != MOD_INTERFACE_VERSION) {
        if (result != ACTIVATE_BAD_VERSION || log.host_calls != 0)
            fuzz::finding("version " + std::to_string(version) + ": result " +
                          std::to_string(result) + " after " + std::to_string(log.host_calls) +
                          " host calls");
        return 0;
    }
    bool has_query = log.lookups.size() >= 1 && log.lookups[0] == SVC_STATE_QUERY;
    if (!has_query)
        fuzz::finding("the first lookup is not the state query");
    if (result == ACTIVATE_NO_SERVICE) {
        // Only for a missing state query or info messages, and before mode is asked.
        bool missing = log.lookups.size() <= 2 && !log.last_present.at(log.lookups.back());
        if (!missing || log.mode_calls != 0 || log.commands != 0)
            fuzz::finding("result 2 with both services offered");
        return 0;
    }
    if (result != ACTIVATE_OK)
        fuzz::finding("result " + std::to_string(result));
    if (log.mode_calls != 1)
        fuzz::finding("mode asked " + std::to_string(log.mode_calls) + " times");

    bool started = log.last_product_info != 0 && log.lookups.size() == 13;
    for (const char* name : required)
        started = started && log.last_present.at(name);
    if (!started) {
        if (log.commands != 0)
            fuzz::finding("commands sent although the library could not start");
        return 0;
    }
    if (log.command_lines.size() != 3 || log.command_lines[0] != point_line ||
        log.command_lines[1] != polygon_line)
        fuzz::finding("the opening command lines are not the two selection lines");
    const std::string& closing = log.command_lines.back();
    if (closing != (log.mode_answer != 0 ? polygon_line : point_line))
        fuzz::finding("mode " + std::to_string(log.mode_answer) + " closed with " + closing);
    return 0;
}
