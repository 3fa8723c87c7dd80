/* Strip: a command sequence over selections. It removes every polygon that has
 * fewer than three points (lines and stray points among them), then reverses
 * the winding of every face that is left, and puts the user's selection mode
 * back. Each step is one library wrapper, that is one host command. */
#include <halvane/halvane.h>
#include <modeler_library.h>

/* A box larger than any mesh: VOLINCL takes every polygon inside it. */
static const double FAR_LOW[3] = {-1e30, -1e30, -1e30};
static const double FAR_HIGH[3] = {1e30, 1e30, 1e30};

/* The number of selected polygons, counted in a short mesh-edit session: in
 * the reference host, which 3 is the selected ones and layers 1 the foreground
 * layer. 0 when the host opens no session. */
static int32_t selected_polygons(void)
{
    int32_t count = 0;
    if (mod_edit_begin(0, 0, OPSEL_DIRECT)) {
        count = mod_slot_word(me_polygon_count(3, 1));
        mod_edit_done(0, 0);
    }
    return count;
}

static void strip_run(int mode)
{
    /* Start from no selected polygon, then select the short ones. */
    cmd_sel_polygon_volume("CLEAR", "VOLINCL", FAR_LOW, FAR_HIGH);
    if (!cmd_sel_polygon_count("SET", "NVLT", 3))
        return; /* the host refused; mod_state()->status holds its word */

    /* DELETE under OPSEL_USER acts on the selection, or on everything when
     * nothing is selected: count first. */
    if (selected_polygons() != 0)
        cmd_delete();

    /* FLIP under OPSEL_DIRECT acts on every visible polygon, selected or not. */
    mod_state()->opsel = OPSEL_DIRECT;
    cmd_flip();
    mod_state()->opsel = OPSEL_USER;

    /* Selecting polygons switched the host to polygon mode; a user who was in
     * point mode gets it back. */
    if (mode == 0)
        cmd_sel_point_volume("CLEAR", FAR_LOW, FAR_HIGH);
}

static int strip_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    const StateQueryIface* query;
    int mode = 1;
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    /* The selection mode, asked before the sequence changes it: 0 is points. */
    query = global ? (const StateQueryIface*)global(SVC_STATE_QUERY, 0) : NULL;
    if (query != NULL)
        mode = query->mode(0);
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    strip_run(mode);
    mod_end();
    return ACTIVATE_OK;
}

static void* strip_startup(void) { return HALVANE_STARTUP_OK; }
static void strip_shutdown(void) {}

HALVANE_MODULE(strip_startup, strip_shutdown, HALVANE_COMMAND_SERVER("Strip", strip_activate));
