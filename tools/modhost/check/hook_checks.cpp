// The module's hooks: start-up and shutdown.
#include "checks.h"
#include "probe.h"

namespace modhost::check {

namespace {

// The word itself is not interpreted, only tested for null and shown. The hook pointer is tested
// first, so that a missing hook is reported as its own fault and not as a crash of the child.
Verdict startup(const Subject& s)
{
    Module module(s.path);
    if (auto problem = open_module(module))
        return *problem;
    if (!module.descriptor.startup)
        return found({contract::Fault::NoStartupHook, {}, {}});
    void* word = module.descriptor.startup();
    if (word == nullptr)
        return found({contract::Fault::StartupRefused, {}, {}});
    return pass("returned " + hex(reinterpret_cast<std::uintptr_t>(word)));
}

// Both pointers are tested before either hook is called, so a module without a shutdown hook is
// never started here.
Verdict shutdown(const Subject& s)
{
    Module module(s.path);
    if (auto problem = open_module(module))
        return *problem;
    if (!module.descriptor.startup)
        return found({contract::Fault::NoStartupHook, {}, {}});
    if (!module.descriptor.shutdown)
        return found({contract::Fault::NoShutdownHook, {}, {}});
    // The returned word is ignored, since a null one is for hooks.startup to report. Reaching the
    // next lines is the whole test.
    module.descriptor.startup();
    module.descriptor.shutdown();
    return pass("start-up then shutdown returned");
}

} // namespace

std::vector<Check> hook_checks()
{
    return {
        {"hooks.startup", "the start-up hook returns a non-null word", Needs::File, startup},
        {"hooks.shutdown", "after start-up, the shutdown hook returns", Needs::File, shutdown},
    };
}

} // namespace modhost::check
