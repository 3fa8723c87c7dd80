// A module with two command servers, Alpha and Beta, and a server of another
// class, so that a host has to be told which command to run.
#include "test_module.h"

namespace {

int alpha(int, HostLookupFn global, ModCommandIface*)
{
    test_module::say(global, "Alpha ran");
    return ACTIVATE_OK;
}

int beta(int, HostLookupFn global, ModCommandIface*)
{
    test_module::say(global, "Beta ran");
    return ACTIVATE_OK;
}

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Alpha", alpha},
    {"MeshDataEdit", "Gamma", alpha},
    {MOD_CLASS_COMMAND_SEQUENCE, "Beta", beta},
    {nullptr, nullptr, nullptr},
};

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       servers};
