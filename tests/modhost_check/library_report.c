/* A module that keeps the host contract but breaks the library's: it never
 * sets opsel, so MERGEPOLS is reported by the library on standard error. */
#include <halvane/halvane.h>
#include <modeler_library.h>

static int activate(int version, HostLookupFn global, ModCommandIface* local)
{
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    if (mod_begin(global, local) == NULL)
        return ACTIVATE_OK;
    cmd_merge_pols();
    mod_end();
    return ACTIVATE_OK;
}

static void* startup(void) { return HALVANE_STARTUP_OK; }
static void shutdown(void) {}

HALVANE_MODULE(startup, shutdown, HALVANE_COMMAND_SERVER("Report", activate));
