// A module whose command takes 2 seconds, stepping its progress monitor as
// it goes: what a long clean-up looks like to the terminal. It runs a host
// command before and after, and shows an information line when 14 of its 20
// steps are done, so that the progress line is drawn before and after it.
#include "test_module.h"

#include <time.h>

namespace {

void pause_ms(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0) {
    }
}

int slow(int, HostLookupFn global, ModCommandIface* local)
{
    auto* monitors = static_cast<const MonitorFuncs*>(global(SVC_DYNAMIC_MONITOR, 0));
    if (!monitors)
        return ACTIVATE_NO_SERVICE;
    local->run_command_line(local->data, "MERGEPOINTS");
    MonitorInstance* monitor = monitors->create(0, 0);
    monitor->start(monitor->data, 20);
    for (int i = 0; i < 20; ++i) {
        pause_ms(100);
        monitor->step(monitor->data, 1);
        if (i == 13)
            test_module::say(global, "slow", "most done");
    }
    monitor->finish(monitor->data);
    monitors->destroy(monitor);
    local->run_command_line(local->data, "UNIFYPOLS");
    return ACTIVATE_OK;
}

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Slow", slow},
    {nullptr, nullptr, nullptr},
};

void* startup() { return test_module::startup_ok(); }

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, startup, test_module::shutdown_quiet, servers};
