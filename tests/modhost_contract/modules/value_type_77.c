/* A module that merges points with a distance whose DynValue type code (77)
 * the contract does not define. */
#include <halvane/halvane.h>

static int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    DynValue distance = {0}, result = {0};
    (void)global;
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    distance.type = 77;
    distance.float_value = 0.0;
    local->run_command(local->data, local->find_command(local->data, "MERGEPOINTS"), 1, &distance,
                       OPSEL_USER, &result);
    return ACTIVATE_OK;
}

static void* startup(void) { return HALVANE_STARTUP_OK; }
static void shutdown(void) {}

HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("ValueType77", activate));
