// A module whose commands fail: MissingService answers ACTIVATE_NO_SERVICE at
// once, NoService after deleting every polygon (a host must not keep that
// result), Strange answers a code no host knows. Built with REFUSE_STARTUP,
// its start-up hook refuses.
#include "test_module.h"

namespace {

int no_service(int, HostLookupFn, ModCommandIface* local)
{
    // Nothing is selected, so DELETE removes every polygon.
    int code = local->find_command(local->data, "DELETE");
    DynValue result{};
    local->run_command(local->data, code, 0, nullptr, OPSEL_USER, &result);
    return ACTIVATE_NO_SERVICE;
}

int missing_service(int, HostLookupFn, ModCommandIface*) { return ACTIVATE_NO_SERVICE; }

int strange(int, HostLookupFn, ModCommandIface*) { return 7; }

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "NoService", no_service},
    {MOD_CLASS_COMMAND_SEQUENCE, "MissingService", missing_service},
    {MOD_CLASS_COMMAND_SEQUENCE, "Strange", strange},
    {nullptr, nullptr, nullptr},
};

#if defined(REFUSE_STARTUP)
void* startup() { return nullptr; }
#else
void* startup() { return test_module::startup_ok(); }
#endif

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {
    MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, startup, test_module::shutdown_quiet, servers};
