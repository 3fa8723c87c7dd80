/* A module with one fault, the same source built as a native module and as a
 * Windows DLL, so that each is judged against its twin. FAULT is one of:
 *   FAULT_CRASH          the command writes through a null pointer
 *   FAULT_HANG           the command never returns
 *   FAULT_EXIT           the command ends the process with status 3
 *   FAULT_WRONG_EXPORT   the descriptor is exported under another name */
#include <halvane/halvane.h>
#include <modeler_library.h>

#include <stdlib.h>

#define FAULT_CRASH 1
#define FAULT_HANG 2
#define FAULT_EXIT 3
#define FAULT_WRONG_EXPORT 4

static void faulty_run(void)
{
#if FAULT == FAULT_CRASH
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
#elif FAULT == FAULT_HANG
    volatile int forever = 1;
    while (forever) {
    }
#elif FAULT == FAULT_EXIT
    exit(3);
#endif
    cmd_merge_points(0.0);
}

static int faulty_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    faulty_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* faulty_startup(void) { return HALVANE_STARTUP_OK; }
static void faulty_shutdown(void) {}

#if FAULT == FAULT_WRONG_EXPORT
/* The export's name, not its content, is the fault: a host finds no
 * `_mod_descrip` and loads nothing. */
#define _mod_descrip mod_descriptor
#endif
HALVANE_MODULE(faulty_startup, faulty_shutdown, HALVANE_COMMAND_SERVER("Faulty", faulty_activate));
