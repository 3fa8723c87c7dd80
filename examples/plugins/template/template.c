/* Template: the smallest complete plug-in, written to be copied. It registers
 * one command, "Template", which merges the points that sit at the same place.
 * Rename the command, replace the body of template_run, and keep the rest. */
#include <halvane/halvane.h>
#include <modeler_library.h>

/* The command's work, with the library started and opsel set. */
static void template_run(void) { cmd_merge_points(0.0); }

/* One activation: the host runs the command. The library's functions may be
 * called only between mod_begin and mod_end, on this thread. */
static int template_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK; /* a host without the services the library needs */
    md->opsel = OPSEL_USER; /* mod_begin leaves opsel at 0: say how commands act */
    template_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* template_startup(void) { return HALVANE_STARTUP_OK; }
static void template_shutdown(void) {}

/* The descriptor `_mod_descrip` and a server table that ends in its terminator. */
HALVANE_MODULE(template_startup, template_shutdown,
               HALVANE_COMMAND_SERVER("Template", template_activate));
