/* Tidy: a small command module of someone else's, built on the modeler library.
 * It deletes the selected polygons when there are any. */
#include <halvane/halvane.h>
#include <modeler_library.h>

#include <stdint.h>

static int tidy_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;
    ModValue selected = 0;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    if (mod_edit_begin(0, 0, OPSEL_DIRECT)) {
        selected = me_polygon_count(3, 1);
        mod_edit_done(0, 0);
    }
    if (selected != 0)
        cmd_delete();
    mod_end();
    return ACTIVATE_OK;
}

static void* tidy_startup(void) { return (void*)(uintptr_t)1; }
static void tidy_shutdown(void) {}

static const ServerEntry tidy_servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Tidy", tidy_activate},
    {NULL, NULL, NULL},
};

#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    const ModDescriptor _mod_descrip = {
        MOD_MAGIC, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, tidy_startup, tidy_shutdown, tidy_servers,
};
