/* Thin: a mesh-edit session with a scan. It selects every second visible
 * polygon by a scan over the polygons, in a session opened for selection
 * changes, and then deletes what it selected. */
#include <halvane/halvane.h>
#include <modeler_library.h>

/* What the scan carries from one polygon to the next: its own record, handed
 * to the host as the scan's user word and back to the callback unchanged. */
typedef struct ThinScan {
    int32_t seen;     /* visible polygons met so far */
    int32_t selected; /* polygons the scan selected */
} ThinScan;

/* The reference host's flag bit of a hidden element (see the scan's contract
 * in halvane/mesh_edit.h); another host may give flags other meanings. */
#define THIN_FLAG_HIDDEN 2

/* Called by the host once per polygon, in index order, inside the session.
 * A non-zero return stops the scan. */
static ModValue thin_visit(ModValue user, ModValue index, ModValue flags)
{
    ThinScan* scan = (ThinScan*)user;
    if (mod_slot_word(flags) & THIN_FLAG_HIDDEN)
        return 0;
    if (scan->seen++ % 2 == 1 && mod_slot_word(sel_edit_polygon(index, 1)) == 0)
        ++scan->selected;
    return 0;
}

static void thin_run(void)
{
    ThinScan scan = {0, 0};
    MeshScanFn visit = thin_visit;

    /* Start from no selected polygon; the scan then opens its own session
     * (OPSEL_MODIFY), runs over every polygon (which 0) and closes it. */
    cmd_sel_polygon_count("CLEAR", "NVGT", -1);
    if (!sel_polygons_by_scan((ModValue)visit, (ModValue)&scan, 0))
        return; /* no session, or the scan was stopped */
    if (scan.selected != 0)
        cmd_delete();
}

static int thin_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    thin_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* thin_startup(void) { return HALVANE_STARTUP_OK; }
static void thin_shutdown(void) {}

HALVANE_MODULE(thin_startup, thin_shutdown, HALVANE_COMMAND_SERVER("Thin", thin_activate));
