/* A module that cleans up as a module may, then writes into the command
 * interface record the host handed it: a word the host keeps for itself. */
#include <halvane/halvane.h>

static int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    DynValue result = {0};
    (void)global;
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    local->run_command(local->data, local->find_command(local->data, "UNIFYPOLS"), 0, NULL,
                       OPSEL_USER, &result);
    local->reserved_4 = local; /* the record is the host's */
    return ACTIVATE_OK;
}

static void* startup(void) { return HALVANE_STARTUP_OK; }
static void shutdown(void) {}

HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("WritesCommandRecord", activate));
