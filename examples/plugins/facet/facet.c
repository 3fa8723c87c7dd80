/* Facet: makes a mesh of triangles, as a file for a tool that takes only
 * triangles wants it. It splits every visible face of more than three points
 * into triangles, merges the points that sit together, deletes the polygons
 * left with fewer than three points (a selection, then DELETE on it) and
 * tells the user the three counts: triangles made, points merged, polygons
 * deleted. Hidden polygons and points stay as they are. A step the host
 * refuses is named, and the steps after it are left out. */
#include <halvane/halvane.h>
#include <modeler_library.h>

#include <stdio.h>

/* A box larger than any mesh: deselecting the polygons inside it clears them all. */
static const double FAR_LOW[3] = {-1e30, -1e30, -1e30};
static const double FAR_HIGH[3] = {1e30, 1e30, 1e30};

/* Texts handed to the host must outlive the call. */
static char message[160];

static void tell(int selector, const char* text)
{
    msg_show(selector, (ModValue) "Facet", (ModValue)text);
}

/* What the step changed: the host's result record, when it gave a count. */
static long changed(void)
{
    const DynValue* result = &mod_state()->result;
    return result->type == DVT_INTEGER ? (long)result->int_value : 0;
}

/* The selected polygons, counted in a short session (3: the selected ones,
 * 1: the foreground layer). 0 when the host opens no session. */
static int32_t selected_polygons(void)
{
    int32_t count = 0;
    if (mod_edit_begin(0, 0, OPSEL_DIRECT)) {
        count = mod_slot_word(me_polygon_count(3, 1));
        mod_edit_done(0, 0);
    }
    return count;
}

/* The steps, each one host command; the name of the one the host refused,
 * or NULL when all ran. made, merged and deleted are their counts. */
static const char* facet_steps(long* made, long* merged, long* deleted)
{
    /* TRIPLE and MERGEPOINTS on every visible element, whatever is selected. */
    mod_state()->opsel = OPSEL_DIRECT;
    if (!cmd_triple())
        return "TRIPLE";
    *made = changed();
    if (!cmd_merge_points(0.0))
        return "MERGEPOINTS";
    *merged = changed();
    mod_state()->opsel = OPSEL_USER;

    /* The polygons of fewer than three points, selected from none. DELETE
     * under OPSEL_USER acts on them, or on everything when none is selected:
     * count first. */
    if (!cmd_sel_polygon_volume("CLEAR", "VOLINCL", FAR_LOW, FAR_HIGH))
        return "SEL_POLYGON CLEAR";
    if (!cmd_sel_polygon_count("SET", "NVLT", 3))
        return "SEL_POLYGON SET NVLT";
    if (selected_polygons() != 0) {
        if (!cmd_delete())
            return "DELETE";
        *deleted = changed();
    }
    return NULL;
}

static void facet_run(void)
{
    long made = 0, merged = 0, deleted = 0;
    const char* refused = facet_steps(&made, &merged, &deleted);
    if (refused != NULL) {
        snprintf(message, sizeof message, "%s failed (status %d); nothing after it ran", refused,
                 mod_state()->status);
        tell(1, message); /* selector 1: message_3 */
        return;
    }
    snprintf(message, sizeof message,
             "triangles made: %ld, points merged: %ld, polygons deleted: %ld", made, merged,
             deleted);
    tell(0, message); /* selector 0: message_1, an information line */
}

static int facet_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;
    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    facet_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* facet_startup(void) { return HALVANE_STARTUP_OK; }
static void facet_shutdown(void) {}

HALVANE_MODULE(facet_startup, facet_shutdown, HALVANE_COMMAND_SERVER("Facet", facet_activate));
