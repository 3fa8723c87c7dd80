/* Survey: the host services. It counts the polygons under a progress monitor,
 * tells the user the count in a message, and asks through the file requester
 * where to save the scene, which it then saves there. */
#include <stdio.h>

#include <halvane/halvane.h>
#include <modeler_library.h>

/* The monitor steps once per polygon; a non-zero step asks to stop. */
static ModValue survey_visit(ModValue user, ModValue index, ModValue flags)
{
    int32_t* polygons = (int32_t*)user;
    (void)index;
    (void)flags;
    ++*polygons;
    return monitor_step(1) != 0 ? 1 : 0;
}

static void survey_run(void)
{
    /* Texts handed to the host travel by address and must outlive the call:
     * static storage keeps them for the whole activation. */
    static char message[64];
    static char file[256];
    int32_t polygons = 0;
    int32_t total = 0;
    MeshScanFn visit = survey_visit;

    if (mod_edit_begin(0, 0, OPSEL_DIRECT)) {
        total = mod_slot_word(me_polygon_count(0, 1)); /* every polygon, foreground layer */
        monitor_begin((ModValue) "Survey", (ModValue) "counting polygons", total);
        me_polygon_scan((ModValue)visit, (ModValue)&polygons, 0);
        monitor_done();
        mod_edit_done(0, 0);
    }

    /* Selector 0 is the host's first message slot (an information line in
     * the reference host). */
    snprintf(message, sizeof message, "%ld polygons", (long)polygons);
    msg_show(0, (ModValue) "Survey", (ModValue)message);

    /* The requester works on a copy and writes its answer back into `file`;
     * the reference host answers 1 and a path, or 0 when nothing was chosen. */
    snprintf(file, sizeof file, "survey.obj");
    if (file_request_out((ModValue) "Save the surveyed scene", file, 0, 0, (int)sizeof file) != 0)
        cmd_save(file);
}

static int survey_activate(int version, HostLookupFn global, ModCommandIface* local)
{
    ModState* md;

    if (version != MOD_INTERFACE_VERSION)
        return ACTIVATE_BAD_VERSION;
    md = mod_begin(global, local);
    if (md == NULL)
        return ACTIVATE_OK;
    md->opsel = OPSEL_USER;
    survey_run();
    mod_end();
    return ACTIVATE_OK;
}

static void* survey_startup(void) { return HALVANE_STARTUP_OK; }
static void survey_shutdown(void) {}

HALVANE_MODULE(survey_startup, survey_shutdown, HALVANE_COMMAND_SERVER("Survey", survey_activate));
